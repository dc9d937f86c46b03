// Times the copy of a payload-like tree file by file with CopyFileTo, and its removal with
// DeleteFolderTree, against cp and rm on the same tree in the same run, and prints the ratios.
// Timings vary with the machine and its load; nothing here is a pass/fail check.

#include "fileops/file_operations.h"
#include "platform/drive_table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Payload
{
    std::vector<std::string> RelativeNames; // Windows-style, relative to the payload folder
};

// Writes folders × filesPerFolder files, all filled with the same byte, and records each name with
// a backslash for CopyFileTo while the disk path is built with the host's separator. The recorded
// list lets the timed copy go straight through the names without walking the tree.
Payload MakePayload(const fs::path& root, int folders, int filesPerFolder, size_t fileSize)
{
    Payload payload;
    std::string bytes(fileSize, 'p');
    for (int f = 0; f < folders; ++f) {
        const std::string folder = "folder" + std::to_string(f);
        fs::create_directories(root / folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            const std::string name = "file" + std::to_string(i) + ".dat";
            std::ofstream(root / folder / name, std::ios::binary) << bytes;
            payload.RelativeNames.push_back(folder + "\\" + name);
        }
    }
    return payload;
}

template <class Work> double SecondsOf(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Blocks until the shell has finished, so a time taken around it includes the shell's own start.
int Run(const std::string& command)
{
    return std::system(command.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The defaults give 20 × 50 = 1,000 files of 65,536 bytes, 62.5 MiB in all.
    const int folders = argc > 1 ? std::atoi(argv[1]) : 20;
    const int filesPerFolder = argc > 2 ? std::atoi(argv[2]) : 50;
    const size_t fileSize = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64 * 1024;

    // A writable array, because mkdtemp replaces the X characters in place and the result is read
    // back from it.
    char pattern[] = "/tmp/pellarn-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path work = pattern;
    fs::create_directories(work / "card");
    const Payload payload = MakePayload(work / "source", folders, filesPerFolder, fileSize);

    // The temporary stream closes at the end of this statement, so the table is complete on disk
    // before its path is published below.
    std::ofstream(work / "drives.ini") << "[S]\npath=" << (work / "source").string() << "\ntype=fixed\n"
                                       << "[E]\npath=" << (work / "card").string() << "\ntype=removable\n";
    setenv("PELLARN_DRIVES", (work / "drives.ini").c_str(), 1);
    pellarn::ResetCurrentDrives();

    const std::string source = (work / "source").string();
    const std::string peerTarget = (work / "card" / "peer").string();

    const double ours = SecondsOf([&] {
        for (const std::string& name : payload.RelativeNames)
            pellarn::CopyFileTo("S:\\", "E:\\pellarn2\\", name);
    });
    // The target must not exist yet: cp -r would otherwise put a "source" folder inside it, and
    // the two trees would differ in depth.
    const double peer = SecondsOf([&] { Run("cp -r '" + source + "' '" + peerTarget + "'"); });
    // Each removal takes the tree that its own side copied, so both copies must come first.
    const double oursDelete = SecondsOf([&] { pellarn::DeleteFolderTree("E:\\pellarn2\\"); });
    const double peerDelete = SecondsOf([&] { Run("rm -rf '" + peerTarget + "'"); });

    std::printf("tree: %d folders x %d files x %zu bytes\n", folders, filesPerFolder, fileSize);
    // A ratio above 1 means ours was slower: 0.6 s against 0.5 s prints 1.20.
    std::printf("copy    CopyFileTo %.3f s   cp -r  %.3f s   ratio %.2f\n", ours, peer, ours / peer);
    std::printf("remove  DeleteFolderTree %.3f s   rm -rf %.3f s   ratio %.2f\n", oursDelete, peerDelete,
                oursDelete / peerDelete);
    fs::remove_all(work);
    return 0;
}
