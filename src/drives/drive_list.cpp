/*
 * Turns drive roots into entries for a selection list and works out which entry is selected.
 * ListDrive filters a root by type, then volume, then folder, and records in HoldsInstallation
 * whether the version file is there. PreselectedIndex reads only that flag, and FollowChoice falls
 * back on it when the user's drive is gone. InstalledVersion goes to the drive again instead of
 * relying on a listed entry.
 */
#include "drives/drive_list.h"

#include "drives/drive_dialog.h"
#include "drives/drive_probe.h"
#include "platform/file_system.h"

namespace pellarn {
namespace {

bool FolderExists(const std::string& path)
{
    const AttributesResult found = ReadPathAttributes(path);
    return found.Error == ErrorSuccess && (found.Attributes & FileAttributeFolder) != 0;
}

bool FileExists(const std::string& path)
{
    const AttributesResult found = ReadPathAttributes(path);
    return found.Error == ErrorSuccess && (found.Attributes & FileAttributeFolder) == 0;
}

// The code in the first four bytes, little-endian. A file shorter than that holds code 0, and so does
// one that cannot be opened (another program holds it) or read: the drive then counts as holding an
// unknown version, and the scan goes on without an error.
uint32_t ReadVersionCode(const std::string& path)
{
    FileStream file;
    if (file.Open(path, FileOpenMode::Read, FileShare::Exclusive) != ErrorSuccess)
        return 0;
    int64_t size = 0;
    if (file.Size(size) != ErrorSuccess || size < 4)
        return 0;
    unsigned char bytes[4] = {};
    size_t transferred = 0;
    if (file.Read(bytes, sizeof bytes, transferred) != ErrorSuccess || transferred != sizeof bytes)
        return 0;
    // Each byte is widened before its shift, since a plain byte of 0x80 or more moved up by 24
    // would not fit a signed int. Bytes 01 02 00 00 give 0x0201, which is 513.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

std::optional<ListedDrive> ListDrive(const std::string& root)
{
    // The type is asked first, so a network or CD-ROM drive is dropped without a volume query.
    if (!IsInstallableDrive(root))
        return std::nullopt;
    TDriveInfo info;
    GetDriveInfo(root, info);
    if (!info.Valid || !FolderExists(root))
        return std::nullopt;
    const std::string drive = root.substr(0, 2);
    // A volume without a label ends in "[]".
    return ListedDrive{drive, root + " " + DriveTypeName(root) + " [" + info.VolumeName + "]",
                       FileExists(drive + "\\pellarn2\\version.dat")};
}

int PreselectedIndex(const std::vector<ListedDrive>& drives)
{
    int index = -1;
    // There is no early exit, so a later holder replaces an earlier one: of four drives where 0
    // and 2 hold one, the result is 2, and with no holder it is 3.
    for (size_t i = 0; i < drives.size(); ++i)
        if (drives[i].HoldsInstallation)
            index = static_cast<int>(i);
    return index == -1 ? static_cast<int>(drives.size()) - 1 : index;
}

int FollowChoice(const std::vector<ListedDrive>& drives, const std::string& chosen, ChoiceOrigin origin)
{
    // A user's drive that is no longer listed leaves the loop without a match and ends at the
    // preselection.
    if (origin == ChoiceOrigin::User)
        for (size_t i = 0; i < drives.size(); ++i)
            if (drives[i].Drive == chosen)
                return static_cast<int>(i);
    return PreselectedIndex(drives);
}

std::optional<std::string> InstalledVersion(const std::string& drive)
{
    const std::string versionFile = drive + "\\pellarn2\\version.dat";
    // ReadVersionCode gives 0 for a missing file too, so only this test keeps "no installation"
    // apart from "unknown version".
    if (!FileExists(versionFile))
        return std::nullopt;
    std::string version;
    VersionCodeToText(ReadVersionCode(versionFile), version);
    return version;
}

} // namespace pellarn
