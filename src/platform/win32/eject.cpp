#include "platform/eject.h"

#include "platform/errors.h"
#include "platform/win32/handles.h"

#include <string>
#include <windows.h>
#include <winioctl.h>

namespace pellarn {
namespace {

using win32::FileHandle;

bool Control(HANDLE volume, DWORD code, void* input = nullptr, DWORD inputSize = 0)
{
    DWORD returned = 0;
    return ::DeviceIoControl(volume, code, input, inputSize, nullptr, 0, &returned, nullptr) != 0;
}

EjectResult Refused(EjectOutcome outcome, const std::string& what, DWORD code)
{
    return {outcome, what + ": " + SystemErrorMessage(code)};
}

} // namespace

EjectResult EjectDrive(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return {EjectOutcome::NotEjectable, "no drive letter"};
    const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
    if (::GetDriveTypeW(root.c_str()) != DRIVE_REMOVABLE)
        return {EjectOutcome::NotEjectable, std::string(1, letter) + ": is no removable drive"};

    const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
    FileHandle volume(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.IsValid())
        return Refused(EjectOutcome::Failed, "the volume cannot be opened", ::GetLastError());
    // The lock is refused while another program holds a file of the volume open: nothing is changed.
    if (!Control(volume.Get(), FSCTL_LOCK_VOLUME)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return Refused(EjectOutcome::Busy, "a program still uses the volume", error);
        return Refused(EjectOutcome::Failed, "the volume cannot be locked", error);
    }
    if (!Control(volume.Get(), FSCTL_DISMOUNT_VOLUME))
        return Refused(EjectOutcome::Failed, "the volume cannot be dismounted", ::GetLastError());
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    // A card reader without a media lock says so; the file system is gone all the same.
    static_cast<void>(Control(volume.Get(), IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow));
    if (!Control(volume.Get(), IOCTL_STORAGE_EJECT_MEDIA))
        return {EjectOutcome::Ejected, "the file system is dismounted; the reader does not eject the card: " +
                                           SystemErrorMessage(::GetLastError())};
    return {EjectOutcome::Ejected, ""};
}

} // namespace pellarn
