/*
 * Answers two Windows volume queries from the table of drives that CurrentDrives returns. Both
 * reduce the root path to a drive letter with DesignatedLetter and look that letter up; a null
 * path stands for the drive of the current folder. They differ in the form they accept, since
 * GetVolumeInformationA insists on the separator after the colon. Failure shows in the result
 * alone, as DriveNoRootDir or 0.
 */
#include "platform/volume_queries.h"

#include "platform/posix/drive_table.h"
#include "platform/posix/paths.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pellarn {
namespace {

enum class RootForm
{
    WithOrWithoutBackslash,
    WithBackslash,
};

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The error_code overload keeps an unreadable current folder from throwing. That case, and a
// folder that no Windows path names, both give nullopt.
std::optional<char> CurrentFolderLetter()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    const std::optional<std::string> windows = WindowsPathOf(folder.string());
    if (!windows)
        return std::nullopt;
    return (*windows)[0];
}

// The letter of a drive designation: "E:\" always, "E:" where the form allows it.
std::optional<char> DesignatedLetter(const char* rootPathName, RootForm form)
{
    if (rootPathName == nullptr)
        return CurrentFolderLetter();
    const std::string_view path(rootPathName);
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != ':')
        return std::nullopt;
    // Only a bare root passes: "E:\" and "E:/" give 'E', while "E:\Games" falls through to
    // nullopt.
    if (path.size() == 3 && IsSeparator(path[2]))
        return path[0];
    if (path.size() == 2 && form == RootForm::WithOrWithoutBackslash)
        return path[0];
    return std::nullopt;
}

} // namespace

uint32_t GetDriveTypeA(const char* rootPathName)
{
    const std::optional<char> letter = DesignatedLetter(rootPathName, RootForm::WithOrWithoutBackslash);
    if (!letter)
        return DriveNoRootDir;
    const DriveEntry* drive = CurrentDrives().Find(*letter);
    return drive == nullptr ? static_cast<uint32_t>(DriveNoRootDir) : drive->Type;
}

int GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer, uint32_t volumeNameSize,
                          uint32_t* volumeSerialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemNameBuffer, uint32_t fileSystemNameSize)
{
    const std::optional<char> letter = DesignatedLetter(rootPathName, RootForm::WithBackslash);
    if (!letter)
        return 0;
    const DriveEntry* drive = CurrentDrives().Find(*letter);
    // A drive without a medium fails here, although GetDriveTypeA still reports its type.
    if (drive == nullptr || !drive->HasMedium || drive->Type == DriveNoRootDir)
        return 0;
    // The terminator needs a byte too, so a label of 8 bytes needs a size of 9 or more. The checks
    // stand before the first write so that a failing call leaves the caller's buffers untouched.
    if (volumeNameBuffer != nullptr && drive->Label.size() >= volumeNameSize)
        return 0;
    if (fileSystemNameBuffer != nullptr && fileSystemNameSize == 0)
        return 0;

    if (volumeNameBuffer != nullptr) {
        std::memcpy(volumeNameBuffer, drive->Label.data(), drive->Label.size());
        volumeNameBuffer[drive->Label.size()] = '\0';
    }
    if (volumeSerialNumber != nullptr)
        *volumeSerialNumber = drive->Serial;
    if (maximumComponentLength != nullptr)
        *maximumComponentLength = drive->MaxComponentLength;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = drive->FileSystemFlags;
    if (fileSystemNameBuffer != nullptr)
        fileSystemNameBuffer[0] = '\0';
    return 1;
}

} // namespace pellarn
