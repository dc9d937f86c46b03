/*
 * Adds up, in whole blocks, what an installation would write and what the card offers, and finds
 * the first file too large for the card's file system. MeasureSpace takes the free bytes, block
 * size and file system from one ReadDriveSpace call, sizes the files, and hands the name sets of
 * FoldersMade to FolderSpace. Without a backup it also credits the old images and, through
 * MeasureTreeSpace, the old folder. The functions share no state; two of them turn the results
 * into messages.
 */
#include "install/space_check.h"

#include "fileops/file_operations.h"
#include "install/install_request.h"
#include "platform/drive_space.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"
#include "platform/number_format.h"
#include "text/split_ml.h"

namespace pellarn {

namespace {

std::string WithoutFinalSeparator(const std::string& folder)
{
    // A root such as "E:\" has three characters and keeps its separator, since "E:" alone means
    // the drive's current folder. "E:\pellarn2\" becomes "E:\pellarn2".
    return folder.size() > 3 && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
}

// Whether something other than a link to elsewhere stands at the path: removing a link frees nothing
// of what it leads to.
bool IsLinkOrMissing(const std::string& path)
{
    // With a final separator Windows would follow a link and report its target. The result is true
    // for a link and for a path whose attributes cannot be read, so callers skip both.
    const AttributesResult found = ReadPathAttributes(WithoutFinalSeparator(path));
    return found.Error != ErrorSuccess || (found.Attributes & FileAttributeReparsePoint) != 0;
}

// Works depth first: each call adds its files, the totals of its sub-folders and, last, its own
// folder space. The path must end in a separator, because names are appended to it directly.
uint64_t MeasureFolder(const std::string& folder, const std::string& fileSystem, uint64_t blockSize,
                       uint64_t volume)
{
    // A volume mounted on a folder of the card is not removed with it.
    const IdentityResult identity = ReadFileIdentity(folder);
    if (identity.Error != ErrorSuccess || identity.Identity.Volume != volume)
        return 0;
    uint64_t taken = 0;
    std::vector<std::string> names;
    FolderSearch search;
    SearchEntry entry;
    // Any result but ErrorSuccess ends the loop, so an error midway leaves the sum of what was
    // read until then.
    for (uint32_t found = search.FindFirst(folder + "*.*", SearchEverything, entry); found == ErrorSuccess;
         found = search.FindNext(entry)) {
        if (entry.Name == "." || entry.Name == "..")
            continue;
        // The name is kept before links are skipped, because a link still takes an entry in this
        // folder although its target counts as nothing.
        names.push_back(entry.Name);
        if ((entry.Attributes & FileAttributeReparsePoint) != 0)
            continue;
        if ((entry.Attributes & FileAttributeFolder) != 0)
            taken += MeasureFolder(folder + entry.Name + "\\", fileSystem, blockSize, volume);
        else if ((entry.Attributes & FileAttributeDevice) == 0)
            taken += RoundUpToBlocks(static_cast<uint64_t>(entry.Size), blockSize);
    }
    return taken + FolderSpace(names, fileSystem, blockSize);
}

} // namespace

uint64_t MeasureTreeSpace(const std::string& folder, const std::string& fileSystem, uint64_t blockSize)
{
    // The length test comes first so that the first three characters can serve as the root, "E:\"
    // for "E:\pellarn2\".
    if (folder.size() < 3 || IsLinkOrMissing(folder) || !FolderExists(folder))
        return 0;
    // The card's volume is its root's; where a root cannot be opened for its identity, the folder's own.
    IdentityResult root = ReadFileIdentity(folder.substr(0, 3));
    if (root.Error != ErrorSuccess)
        root = ReadFileIdentity(folder);
    if (root.Error != ErrorSuccess)
        return 0;
    return MeasureFolder(folder, fileSystem, blockSize, root.Identity.Volume);
}

std::map<std::string, std::set<std::string>> FoldersMade(const std::vector<std::string>& installList)
{
    std::map<std::string, std::set<std::string>> folders;
    for (const char* folder : AlwaysMadeFolders) {
        folders[""].insert(folder);
        // Indexing alone creates the key with an empty set, so the folder is counted even when no
        // listed file lies in it.
        folders[std::string(folder) + "\\"];
    }
    for (const std::string& entry : installList) {
        // Each folder on the way holds the next name of the path.
        size_t start = 0;
        // For "big\sounds\a.wav" the first cut, at 3, puts "big" into "" and the second, at 10,
        // puts "sounds" into "big\". The line after the loop puts "a.wav" into "big\sounds\". The
        // sets merge names that several entries share.
        for (size_t cut = entry.find('\\'); cut != std::string::npos; cut = entry.find('\\', start)) {
            folders[entry.substr(0, start)].insert(entry.substr(start, cut - start));
            start = cut + 1;
        }
        folders[entry.substr(0, start)].insert(entry.substr(start));
    }
    return folders;
}

std::optional<SpaceFigures> MeasureSpace(const std::string& sourceDir,
                                         const std::vector<std::string>& installList,
                                         const std::string& programFolder, const std::string& driveRoot,
                                         const std::string& targetDir, bool backup,
                                         const std::string& memoFolder)
{
    const DriveSpace space = ReadDriveSpace(driveRoot);
    if (space.Error != ErrorSuccess)
        return std::nullopt;
    SpaceFigures figures{space.FreeBytes, 0};
    for (const std::string& entry : installList)
        figures.Needed +=
            RoundUpToBlocks(static_cast<uint64_t>(FileSizeOf(sourceDir + entry)), space.BlockSize);
    // On FAT a folder takes a cluster at least, which a payload of many small folders feels.
    for (const auto& [folder, names] : FoldersMade(installList))
        figures.Needed += FolderSpace({names.begin(), names.end()}, space.FileSystem, space.BlockSize);
    // A new memo folder is counted as an empty one.
    if (!memoFolder.empty() && !FolderExists(memoFolder))
        figures.Needed += FolderSpace({}, space.FileSystem, space.BlockSize);
    for (const char* image : ImageNames) {
        const uint64_t size = static_cast<uint64_t>(FileSizeOf(programFolder + image));
        // The old image is credited only when the new one has a size above 0. The credit is
        // rounded to blocks like the need, so both sides compare alike.
        figures.Needed += RoundUpToBlocks(size, space.BlockSize);
        // Without backup the new image replaces the old one in place; with backup the old one moves.
        if (!backup && size > 0 && !IsLinkOrMissing(driveRoot + image))
            figures.Free +=
                RoundUpToBlocks(static_cast<uint64_t>(FileSizeOf(driveRoot + image)), space.BlockSize);
    }
    // targetDir must end in a separator here, as MeasureFolder needs it.
    if (!backup)
        figures.Free += MeasureTreeSpace(targetDir, space.FileSystem, space.BlockSize);
    return figures;
}

std::optional<OversizedFile> FindOversizedFile(const std::string& sourceDir,
                                               const std::vector<std::string>& installList,
                                               const std::string& programFolder, const std::string& driveRoot)
{
    const DriveSpace space = ReadDriveSpace(driveRoot);
    if (space.Error != ErrorSuccess)
        return std::nullopt;
    const std::optional<uint64_t> limit = LargestFileSize(space.FileSystem);
    if (!limit)
        return std::nullopt;
    std::vector<std::string> sources;
    for (const std::string& entry : installList)
        sources.push_back(sourceDir + entry);
    for (const char* image : ImageNames)
        sources.push_back(programFolder + image);
    for (const std::string& source : sources) {
        const uint64_t size = static_cast<uint64_t>(FileSizeOf(source));
        // A file of exactly the limit passes.
        if (size > *limit)
            return OversizedFile{source, size, *limit, space.FileSystem};
    }
    return std::nullopt;
}

// The English text stands before the "|" and the Japanese after it. A Windows file name cannot
// contain that character, so the path adds no second one.
std::string OversizedFileText(const OversizedFile& file)
{
    const std::string size = std::to_string(file.Size);
    const std::string limit = std::to_string(file.Limit);
    return GetMLStr("The file " + file.Path + " is too large for the card: its file system, " +
                    file.FileSystem + ", holds files of at most " + limit + " bytes, and this one has " +
                    size + " bytes." + CRLF + "Nothing on the card was changed.|ファイル " + file.Path +
                    " はカードには大きすぎます。カードのファイルシステム (" + file.FileSystem +
                    ") に保存できるファイルは " + limit + " バイトまでですが、このファイルは " + size +
                    " バイトです。" + CRLF + "カードには何も変更を加えていません。");
}

std::string FormatMegabytesRounded(uint64_t bytes, Rounding rounding, const std::string& decimalSeparator)
{
    constexpr uint64_t megabyte = 1048576;
    // Whole megabytes and the remainder are multiplied by 10 apart, so a huge byte count cannot
    // overflow. 1,572,865 bytes give 10 + 5 = 15 tenths with a rest, so Down shows 1.5 and Up 1.6.
    const uint64_t scaled = bytes / megabyte * 10 + (bytes % megabyte) * 10 / megabyte;
    const bool exact = (bytes % megabyte) * 10 % megabyte == 0;
    // The extra tenth is added before the digits are split, so 19 tenths with a rest become 20 and
    // show as 2.0.
    const uint64_t tenths = rounding == Rounding::Up && !exact ? scaled + 1 : scaled;
    return std::to_string(tenths / 10) + decimalSeparator + static_cast<char>('0' + tenths % 10);
}

// Rounding the two figures apart keeps the shown need above the shown free space whenever Needed
// exceeds Free. With 10,485,760 bytes free and one byte more needed, the text says 10.0 and 10.1.
std::string FreeSpaceQuestion(const SpaceFigures& figures)
{
    const std::string separator = UserDecimalSeparator();
    const std::string free = FormatMegabytesRounded(figures.Free, Rounding::Down, separator);
    const std::string needed = FormatMegabytesRounded(figures.Needed, Rounding::Up, separator);
    return GetMLStr("The card has " + free + " MB free, the installation needs " + needed +
                    " MB. Install anyway?|カードの空き容量は " + free + " MB ですが、" + CRLF +
                    "インストールには " + needed + " MB 必要です。" + CRLF +
                    "このままインストールしますか？");
}

} // namespace pellarn
