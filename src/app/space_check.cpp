/*
 * Adds up, in whole blocks of the target drive, what a run writes and what it gives back, and
 * words the question that sets the two figures side by side. MeasureSpace reads the drive's block
 * size once and uses it for every sum, leaving the earlier installation's folder to
 * MeasureTreeSpace. FreeSpaceQuestion then turns the finished figures into text through
 * FormatMegabytesRounded.
 */
#include "app/space_check.h"

#include "fileops/file_operations.h"
#include "platform/drive_space.h"
#include "platform/folder_search.h"
#include "platform/number_format.h"
#include "text/split_ml.h"

namespace pellarn {

// The folder must end in "\", since the pattern and the entry names are appended to it directly. A
// search that finds nothing gives 0.
uint64_t MeasureTreeSpace(const std::string& folder, uint64_t blockSize)
{
    uint64_t taken = 0;
    FolderSearch search;
    SearchEntry entry;
    for (uint32_t found = search.FindFirst(folder + "*.*", SearchEverything, entry); found == ErrorSuccess;
         found = search.FindNext(entry)) {
        // Following "." or ".." would lead the recursion back to this folder or its parent without
        // end.
        if (entry.Name == "." || entry.Name == ".." || (entry.Attributes & FileAttributeReparsePoint) != 0)
            continue;
        if ((entry.Attributes & FileAttributeFolder) != 0)
            taken += MeasureTreeSpace(folder + entry.Name + "\\", blockSize);
        else if ((entry.Attributes & FileAttributeDevice) == 0)
            taken += RoundUpToBlocks(static_cast<uint64_t>(entry.Size), blockSize);
    }
    return taken;
}

std::optional<SpaceFigures> MeasureSpace(const std::string& sourceDir,
                                         const std::vector<std::string>& installList,
                                         const std::string& programFolder, const std::string& driveRoot,
                                         const std::string& targetDir, bool backup)
{
    const DriveSpace space = ReadDriveSpace(driveRoot);
    if (space.Error != ErrorSuccess)
        return std::nullopt;
    SpaceFigures figures{space.FreeBytes, 0};
    for (const std::string& entry : installList)
        figures.Needed +=
            RoundUpToBlocks(static_cast<uint64_t>(FileSizeOf(sourceDir + entry)), space.BlockSize);
    for (const char* image : {"pellarn2.nds", "pellarn2_DirectBoot.nds"}) {
        // Size 0 leaves out the root's image as well: only an image that a new one replaces gives
        // its blocks back.
        const uint64_t size = static_cast<uint64_t>(FileSizeOf(programFolder + image));
        figures.Needed += RoundUpToBlocks(size, space.BlockSize);
        // Without backup the new image replaces the old one in place; with backup the old one moves.
        if (!backup && size > 0)
            figures.Free +=
                RoundUpToBlocks(static_cast<uint64_t>(FileSizeOf(driveRoot + image)), space.BlockSize);
    }
    if (!backup)
        figures.Free += MeasureTreeSpace(targetDir, space.BlockSize);
    return figures;
}

std::string FormatMegabytesRounded(uint64_t bytes, Rounding rounding, const std::string& decimalSeparator)
{
    constexpr uint64_t megabyte = 1048576;
    // Whole megabytes and the remainder are scaled apart, so that multiplying by 10 cannot
    // overflow for large counts. For 1,600,000 bytes this gives 10 + 5 = 15 tenths, with a rest:
    // Down shows 1.5, Up 1.6.
    const uint64_t scaled = bytes / megabyte * 10 + (bytes % megabyte) * 10 / megabyte;
    const bool exact = (bytes % megabyte) * 10 % megabyte == 0;
    const uint64_t tenths = rounding == Rounding::Up && !exact ? scaled + 1 : scaled;
    return std::to_string(tenths / 10) + decimalSeparator + static_cast<char>('0' + tenths % 10);
}

std::string FreeSpaceQuestion(const SpaceFigures& figures)
{
    const std::string separator = UserDecimalSeparator();
    // Rounding the two apart keeps a shortfall of a single byte visible: 1,600,000 free and
    // 1,600,001 needed read 1.5 and 1.6.
    const std::string free = FormatMegabytesRounded(figures.Free, Rounding::Down, separator);
    const std::string needed = FormatMegabytesRounded(figures.Needed, Rounding::Up, separator);
    return GetMLStr("The card has " + free + " MB free, the installation needs " + needed +
                    " MB. Install anyway?|カードの空き容量は " + free + " MB ですが、" + CRLF +
                    "インストールには " + needed + " MB 必要です。" + CRLF +
                    "このままインストールしますか？");
}

} // namespace pellarn
