/*
 * Takes a removable drive out of use in a fixed order: open the volume, lock it, dismount it,
 * allow removal of the medium, then eject. One volume handle carries all the control codes,
 * because the lock belongs to that handle. A failure up to the dismount ends the run with the
 * system's reason in both languages; after it the result is Ejected, even if the reader keeps the
 * card.
 */
#include "platform/eject.h"

#include "platform/errors.h"
#include "platform/win32/handles.h"

#include <string>
#include <windows.h>
#include <winioctl.h>

namespace pellarn {
namespace {

using win32::FileHandle;

// On false the reason is in GetLastError, which the caller must read before any other system call.
bool Control(HANDLE volume, DWORD code, void* input = nullptr, DWORD inputSize = 0)
{
    DWORD returned = 0;
    return ::DeviceIoControl(volume, code, input, inputSize, nullptr, 0, &returned, nullptr) != 0;
}

EjectResult Refused(EjectOutcome outcome, const std::string& english, const std::string& japanese, DWORD code)
{
    const std::string why = SystemErrorMessage(code);
    return {outcome, BilingualText(english + ": " + why, japanese + ": " + why)};
}

} // namespace

EjectResult EjectDrive(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return {EjectOutcome::NotEjectable, BilingualText("no drive letter", "ドライブ文字ではありません")};
    const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
    if (::GetDriveTypeW(root.c_str()) != DRIVE_REMOVABLE)
        return {EjectOutcome::NotEjectable,
                BilingualText(std::string(1, letter) + ": is no removable drive",
                              std::string(1, letter) + ": はリムーバブルドライブではありません")};

    const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
    FileHandle volume(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.IsValid())
        return Refused(EjectOutcome::Failed, "the volume cannot be opened", "ボリュームを開けません",
                       ::GetLastError());
    // The lock is refused while another program holds a file of the volume open: nothing is changed.
    if (!Control(volume.Get(), FSCTL_LOCK_VOLUME)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return Refused(EjectOutcome::Busy, "a program still uses the volume",
                           "ボリュームをまだ使っているプログラムがあります", error);
        return Refused(EjectOutcome::Failed, "the volume cannot be locked", "ボリュームをロックできません",
                       error);
    }
    // Dismounting comes after the lock, since without it the handles that other programs hold on
    // the volume would become invalid.
    if (!Control(volume.Get(), FSCTL_DISMOUNT_VOLUME))
        return Refused(EjectOutcome::Failed, "the volume cannot be dismounted",
                       "ボリュームをマウント解除できません", ::GetLastError());
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    // A card reader without a media lock says so; the file system is gone all the same.
    static_cast<void>(Control(volume.Get(), IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow));
    // Still counts as Ejected, with the reason as text; a full success leaves the text empty.
    if (!Control(volume.Get(), IOCTL_STORAGE_EJECT_MEDIA)) {
        const std::string why = SystemErrorMessage(::GetLastError());
        return {EjectOutcome::Ejected,
                BilingualText(
                    "the file system is dismounted; the reader does not eject the card: " + why,
                    "ファイルシステムはマウント解除されましたが、カードリーダーはカードを取り出しません: " +
                        why)};
    }
    return {EjectOutcome::Ejected, ""};
}

} // namespace pellarn
