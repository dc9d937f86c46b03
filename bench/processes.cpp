/*
 * Runs a program as a child process and records its standard output, exit status, wall time,
 * processor time and peak memory. The system call count builds on this: it runs the program under
 * strace through RunProcess, then reads the summary strace wrote into the work folder. Median
 * stands apart and condenses repeated measurements into one figure.
 */
#include "bench.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pellarn::bench {

ProcessOutcome RunProcess(const std::vector<std::string>& argv, const fs::path& errorLog)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        if (log >= 0)
            ::dup2(log, STDERR_FILENO);
        ::execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    ::close(output[1]);
    if (log >= 0)
        ::close(log);
    ProcessOutcome outcome;
    char buffer[4096];
    // The parent has closed its own write end, without which read would never return 0. Draining
    // comes before wait4 because a child facing a full pipe would block and never exit.
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        outcome.Output.append(buffer, static_cast<size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    struct rusage usage = {};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal has no exit status and is reported as -1.
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.MaxResidentKb = usage.ru_maxrss;
    outcome.ProcessorSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

long CountSystemCalls(const std::vector<std::string>& argv, const fs::path& work)
{
    const fs::path table = work / "strace.txt";
    std::vector<std::string> traced = {"strace", "-f", "-c", "-o", table.string()};
    traced.insert(traced.end(), argv.begin(), argv.end());
    // strace exits with the traced program's status, so a failure of either ends here.
    if (RunProcess(traced, work / "errors.log").Status != 0)
        throw std::runtime_error("the traced program failed: " + argv[0]);
    // The summary's last line: "100.00  seconds  usecs/call  calls  [errors]  total".
    std::ifstream in(table);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find("total") != std::string::npos)
            last = line;
    std::istringstream fields(last);
    std::string percent, seconds, perCall;
    long calls = -1;
    fields >> percent >> seconds >> perCall >> calls;
    if (calls < 0)
        throw std::runtime_error("no strace summary in " + table.string());
    return calls;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // Sorts a copy, so the caller's order stays. {4, 1, 3, 2} becomes 1, 2, 3, 4 with middle 2,
    // giving (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace pellarn::bench
