#include "platform/volume_queries.h"

#include "platform/win32/wide_text.h"

#include <cstring>
#include <optional>
#include <windows.h>

namespace pellarn {
namespace {

// The UTF-8 text when it fits a buffer of size bytes with its ending zero.
std::optional<std::string> FittedText(const wchar_t* wide, uint32_t size)
{
    std::optional<std::string> text = win32::Utf8FromWide(wide);
    if (!text || text->size() >= size)
        return std::nullopt;
    return text;
}

void PutText(const std::optional<std::string>& text, char* buffer)
{
    if (buffer != nullptr)
        std::memcpy(buffer, text->c_str(), text->size() + 1);
}

} // namespace

uint32_t GetDriveTypeA(const char* rootPathName)
{
    if (rootPathName == nullptr)
        return ::GetDriveTypeW(nullptr);
    const std::optional<std::wstring> root = win32::WideFromUtf8(rootPathName);
    return root ? ::GetDriveTypeW(root->c_str()) : static_cast<uint32_t>(DRIVE_NO_ROOT_DIR);
}

int GetVolumeInformationA(const char* rootPathName, char* volumeNameBuffer, uint32_t volumeNameSize,
                          uint32_t* volumeSerialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemNameBuffer, uint32_t fileSystemNameSize)
{
    std::optional<std::wstring> root;
    if (rootPathName != nullptr) {
        root = win32::WideFromUtf8(rootPathName);
        if (!root)
            return 0;
    }
    // The wide buffers take the longest texts that the system gives; the UTF-8 forms are then fitted
    // into the caller's buffers, which are sized in bytes.
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0, length = 0, flags = 0;
    if (!::GetVolumeInformationW(root ? root->c_str() : nullptr, label, MAX_PATH + 1, &serial, &length,
                                 &flags, fileSystem, MAX_PATH + 1))
        return 0;
    // Nothing is written unless everything fits.
    const std::optional<std::string> labelText =
        volumeNameBuffer != nullptr ? FittedText(label, volumeNameSize) : std::string();
    const std::optional<std::string> fileSystemText =
        fileSystemNameBuffer != nullptr ? FittedText(fileSystem, fileSystemNameSize) : std::string();
    if (!labelText || !fileSystemText)
        return 0;
    PutText(labelText, volumeNameBuffer);
    PutText(fileSystemText, fileSystemNameBuffer);
    if (volumeSerialNumber != nullptr)
        *volumeSerialNumber = serial;
    if (maximumComponentLength != nullptr)
        *maximumComponentLength = length;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = flags;
    return 1;
}

} // namespace pellarn
