/*
 * Plans a synthetic payload and puts it on disk as two separate steps. RealisticPayload only
 * decides names and sizes: named files first, then numbered filler files, then a division of the
 * bytes that the fixed sizes leave over. WritePayload turns any such list into files, so it also
 * serves short lists made by a caller. Each step starts its own generator from a constant seed, so
 * a file's position in the list decides which size and bytes it gets. WriteAllocatedFile stands
 * apart and reserves space without generating data.
 */
#include "bench.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pellarn::bench {
namespace {

constexpr int64_t mebibyte = int64_t{1} << 20;
constexpr int64_t payloadBytes = 100 * mebibyte;
constexpr size_t payloadFiles = 2000;

// A fixed generator, so that every run of the benchmark lays out the same payload.
struct XorShift
{
    // Must not be 0: shifts and exclusive-ors of zero stay zero, and Next would return 0 for good.
    uint64_t State;
    uint64_t Next()
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return State;
    }
};

// The named files of the layout: the component files where the application keeps them, and the
// large ones. A size of 0 marks a file that takes its size from the rest of the payload.
std::vector<PayloadFile> NamedFiles()
{
    std::vector<PayloadFile> files = {
        {"pellarn2.ini", 0},
        {"version.dat", 4},
        {"sound/sc88proe.bin", 10 * mebibyte},
        {"extlink/TextEdit/_te.TextEdit.nds", 0},
        {"language/tfontchs/chrglyph.936", 10 * mebibyte},
        {"language/tfontkor/chrglyph.949", 10 * mebibyte},
        {"language/tfontcht/chrglyph.950", 10 * mebibyte},
        {"language/tfontjpn/chrglyph.932", 0},
        {"language/tfontjpn/chrglyph.933", 0},
        {"language/tfontjpn/messages.932", 0},
        {"language/tfontjpn/messages.933", 0},
        {"language/tfontfra/chrglyph.101", 0},
        {"language/tfontfra/messages.101", 0},
        {"language/tfontrus/chrglyph.866", 0},
        {"language/tfontrus/messages.866", 0},
        {"language/tfontchs/messages.936", 0},
        {"language/tfontkor/messages.949", 0},
        {"language/tfontcht/messages.950", 0},
        // The file filters apply at any depth, the folder filters too.
        {"docs/launch/readme.txt", 0},
        {"docs/TextEdit/readme.txt", 0},
        {"docs/sound/sc88proe.bin", 0},
    };
    // These seven bring the named files to 28, of which five have a fixed size.
    for (const char* code : {"101", "866", "932", "933", "936", "949", "950"})
        files.push_back({std::string("skins/default/def_") + code + ".skn", 0});
    return files;
}

// The folders that hold the other files, with how many each holds.
std::vector<std::pair<std::string, int>> FillerFolders()
{
    std::vector<std::pair<std::string, int>> folders = {
        {"", 3},
        {"system/", 40},
        {"system/fonts/", 30},
        {"skins/default/", 20},
        {"extlink/", 30},
        {"extlink/TextEdit/", 10},
        {"launch/", 10},
        {"sound/", 9},
        {"docs/en/", 20},
        {"docs/ja/deep/a/b/c/", 12},
    };
    for (const char* language : {"tfontfra", "tfontrus", "tfontjpn", "tfontchs", "tfontkor", "tfontcht"})
        folders.push_back({std::string("language/") + language + "/", 5});
    // Starts at 1 and stops at 19, as skins/default/ is already listed above with a count of its
    // own.
    for (int skin = 1; skin < 20; ++skin)
        folders.push_back({"skins/skin" + std::to_string(skin) + "/", 30});
    for (int plugin = 1; plugin <= 20; ++plugin)
        folders.push_back({"extlink/data/plugin" + std::to_string(plugin) + "/", 20});
    for (int app = 1; app <= 10; ++app)
        folders.push_back({"launch/app" + std::to_string(app) + "/", 25});
    return folders;
}

} // namespace

std::vector<PayloadFile> RealisticPayload()
{
    std::vector<PayloadFile> files = NamedFiles();
    const size_t named = files.size();
    std::vector<std::pair<std::string, int>> folders = FillerFolders();
    // The documents take what is left of the 2,000 files.
    size_t filler = 0;
    for (const auto& [folder, count] : folders)
        filler += static_cast<size_t>(count);
    // Added after the sum, so that it does not count itself: 2000 - 28 named - 1434 filler leaves
    // 538. A file added above is taken from this number, which must not fall below zero if the
    // total is to hold.
    folders.push_back({"docs/ja/", static_cast<int>(payloadFiles - named - filler)});
    for (const auto& [folder, count] : folders)
        for (int i = 0; i < count; ++i)
            files.push_back({folder + "file" + std::to_string(i) + ".dat", 0});

    // The unsized files share the rest of the bytes: most of them a few kilobytes, the largest some
    // hundreds of kilobytes.
    int64_t fixed = 0;
    // Stays parallel to files by index; a file of fixed size keeps weight 0 and draws no random
    // number, so fixing one more size shifts the draws of those after it.
    std::vector<double> weights(files.size(), 0);
    XorShift random{0x9e3779b97f4a7c15};
    double weightSum = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].Size != 0) {
            fixed += files[i].Size;
            continue;
        }
        const double uniform = static_cast<double>(random.Next() % 1000000) / 1000000.0;
        // The 12th power pushes most draws towards zero, and the constant keeps a floor under
        // them. A draw of 0.5 weighs about 0.0052 and one near 1 about 1.005, roughly 190 times as
        // much.
        weights[i] = 0.005 + std::pow(uniform, 12);
        weightSum += weights[i];
    }
    int64_t left = payloadBytes - fixed;
    size_t last = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].Size != 0)
            continue;
        // Multiplies by the full remainder, not by left, which shrinks in this loop and would
        // starve the later files.
        files[i].Size =
            static_cast<int64_t>(static_cast<double>(payloadBytes - fixed) * weights[i] / weightSum);
        left -= files[i].Size;
        last = i;
    }
    // The cast drops each fraction of a byte, so a little is left over; giving it to the last
    // unsized file makes the sum exactly 100 MiB.
    files[last].Size += left;
    return files;
}

void WritePayload(const fs::path& folder, const std::vector<PayloadFile>& files)
{
    // One reused buffer of 131,072 words, so memory use does not grow with the file size.
    std::vector<uint64_t> block(static_cast<size_t>(mebibyte) / sizeof(uint64_t));
    XorShift random{0x2545f4914f6cdd1d};
    for (const PayloadFile& file : files) {
        const fs::path path = folder / file.Relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int64_t left = file.Size; left > 0;) {
            // Refilled whole for each piece, even for a file of 4 bytes, so no block is written
            // twice within a call. A file of size 0 skips the loop and is created empty.
            for (uint64_t& word : block)
                word = random.Next();
            const int64_t piece = std::min<int64_t>(left, mebibyte);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
            left -= piece;
        }
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteAllocatedFile(const fs::path& path, int64_t size)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    // Returns the error number itself instead of setting errno, so it can be kept across the
    // close, which comes before the throw to release the descriptor on both paths. A size of 0 is
    // refused as invalid and ends in the exception.
    const int allocated = ::posix_fallocate(fd, 0, size);
    ::close(fd);
    if (allocated != 0)
        throw std::runtime_error("cannot allocate " + path.string());
}

} // namespace pellarn::bench
