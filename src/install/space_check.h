#pragma once
// Whether the payload fits on the card before the run touches it: what the run will write, each file
// rounded up to the card's block size and each folder it makes counted as its file system keeps it,
// against what the card offers; and whether the card's file system can hold each file at all.

#include "payload/payload_scan.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pellarn {

struct SpaceFigures
{
    uint64_t Free = 0;   // what the card offers, with what the run frees before it writes
    uint64_t Needed = 0; // what the run writes
    bool Fits() const { return Needed <= Free; }
};

// The figures for installing installList from sourceDir and the two images from programFolder onto
// the drive of driveRoot, with the installation folder targetDir and its folders, and the memo folder
// memoFolder unless it is empty or exists already. The earlier installation (targetDir and the root
// images that the new ones replace) counts as freed only when it is removed, not backed up, and only as
// far as it lies on the card itself. None when the card's space cannot be read: then nothing is asked
// and the copy tells.
[[nodiscard]] std::optional<SpaceFigures>
MeasureSpace(const std::string& sourceDir, const std::vector<std::string>& installList,
             const std::string& programFolder, const std::string& driveRoot, const std::string& targetDir,
             bool backup, const std::string& memoFolder);

// What removing the folder would free on a drive of that file system and block size: its files, its
// sub-folders and the folders themselves. A symbolic link (the folder itself or anything in it) is
// removed as a link and counts as nothing, and so does a folder of another volume mounted below it.
uint64_t MeasureTreeSpace(const std::string& folder, const std::string& fileSystem, uint64_t blockSize);

// The folders that the run makes below the installation folder whatever the payload holds.
inline constexpr std::array<const char*, 2> AlwaysMadeFolders{"extlink", "launch"};

// Pure: the folders that the run makes below the installation folder for installList, each by its path
// relative to that folder ("" for the folder itself, then "extlink\", "big\sounds\"...), with the names
// of the entries that each will hold. The AlwaysMadeFolders are always made.
std::map<std::string, std::set<std::string>> FoldersMade(const std::vector<std::string>& installList);

// A file that the card's file system cannot hold.
struct OversizedFile
{
    std::string Path;       // the source, as the run copies it
    uint64_t Size = 0;      // its size in bytes
    uint64_t Limit = 0;     // the largest file the card's file system holds
    std::string FileSystem; // "FAT32"
};

// The first of the files that the run would copy (the listed payload files in order, then the two
// images) that is larger than the card's file system can hold; none when each fits, or when the card's
// file system is not known.
[[nodiscard]] std::optional<OversizedFile> FindOversizedFile(const std::string& sourceDir,
                                                             const std::vector<std::string>& installList,
                                                             const std::string& programFolder,
                                                             const std::string& driveRoot);

// The message that names the file and the limit, in the current language.
std::string OversizedFileText(const OversizedFile& file);

enum class Rounding
{
    Down,
    Up,
};

// bytes in units of 1,048,576 with one digit after the separator, rounded as asked: a card's free
// space is never shown larger than it is, nor a need smaller.
std::string FormatMegabytesRounded(uint64_t bytes, Rounding rounding, const std::string& decimalSeparator);

// "The card has X MB free, the installation needs Y MB. Install anyway?" in the current language; the
// Japanese text breaks its lines at its phrases, since a message box would break it inside a word.
std::string FreeSpaceQuestion(const SpaceFigures& figures);

} // namespace pellarn
