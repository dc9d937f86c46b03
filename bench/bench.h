#pragma once
// The pieces of the benchmark program: the payload it lays out, the setup runs it makes in child
// processes of its own, and the processes it starts and measures. Nothing here passes or fails on a
// speed: the program prints what it measured beside the peer tool of each figure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pellarn::bench {

struct PayloadFile
{
    std::string Relative; // below the payload folder, with "/"
    int64_t Size = 0;
};

// A payload as the setup ships it: 2,000 files over nested folders, 100 MiB in all, four files of
// 10 MiB, every folder and file name of the component filters among them.
std::vector<PayloadFile> RealisticPayload();

// Writes each file with bytes of its own, creating the folders.
void WritePayload(const std::filesystem::path& folder, const std::vector<PayloadFile>& files);

// A file whose whole length is allocated on the medium without being written (it reads as zeros).
void WriteAllocatedFile(const std::filesystem::path& path, int64_t size);

// The child side: the setup driven in-process (install, idle, refresh) or its file operations alone
// (copy, remove). argv[1] is "child"; returns the exit status.
int RunChild(int argc, char** argv);

struct ProcessOutcome
{
    int Status = -1;             // the exit status; -1 when it did not exit normally
    double Seconds = 0;          // from the start to the end of the process, as the caller saw it
    double ProcessorSeconds = 0; // its user and kernel time, with that of the children it waited for
    long MaxResidentKb = 0;      // its peak resident memory (ru_maxrss)
    std::string Output;          // what it wrote to its standard output
};

// Runs a program (looked up in PATH), its standard error appended to errorLog.
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& errorLog);

// The number of system calls that `strace -f -c` counted for the program and its children.
long CountSystemCalls(const std::vector<std::string>& argv, const std::filesystem::path& work);

double Median(std::vector<double> values);

} // namespace pellarn::bench
