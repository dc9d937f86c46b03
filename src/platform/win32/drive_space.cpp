#include "platform/drive_space.h"

#include "platform/win32/native_paths.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace pellarn {

DriveSpace ReadDriveSpace(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = win32::NativePathOf(path, wide))
        return {error, 0, 0, {}};
    if (wide.size() < 3 || wide[1] != L':')
        return {ErrorPathNotFound, 0, 0, {}};
    const std::wstring root = wide.substr(0, 3);
    // What the user's quota leaves, not the volume's free total.
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
        return {win32::LastError(), 0, 0, {}};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return {win32::LastError(), 0, 0, {}};
    // The file system's name only decides what fits; a volume that does not tell it sets no limit.
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                 MAX_PATH + 1))
        fileSystem[0] = L'\0';
    return {ErrorSuccess, available.QuadPart, uint64_t{sectorsPerCluster} * bytesPerSector,
            win32::Utf8FromWide(fileSystem).value_or(std::string())};
}

} // namespace pellarn
