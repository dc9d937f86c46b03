#pragma once
// The two drive queries of the Windows API in their 8-bit forms, answered from the drive table
// (CurrentDrives). They take and fill buffers as the Windows functions do, so that callers above the
// platform layer are written as they would be against Windows.

#include <cstdint>

namespace pellarn {

// The drive type code (a DriveTypeCode, or whatever number the table gives) of "E:\" or "E:", the
// letter in either case. A letter without a drive, and any other designation, give DriveNoRootDir.
// nullptr stands for the drive of the current folder.
uint32_t GetDriveTypeA(const char* rootPathName);

// The volume facts of the drive whose root path ("E:\") is given; nullptr stands for the drive of the
// current folder. Non-zero on success. Fails, writing nothing, for a letter without a drive, a drive
// without a medium, another form of designation, and a label that does not fit volumeNameSize bytes
// with its ending zero. Every output may be nullptr. The table knows no file-system names: a name
// buffer, when given, receives the empty string.
[[nodiscard]] int GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer,
                                        uint32_t volumeNameSize, uint32_t* volumeSerialNumber,
                                        uint32_t* maximumComponentLength, uint32_t* fileSystemFlags,
                                        char* fileSystemNameBuffer, uint32_t fileSystemNameSize);

} // namespace pellarn
