#include "platform/drive_watch.h"

#include "platform/win32/forms/backend.h"

#include <dbt.h>
#include <shlobj.h>

namespace pellarn {
namespace {

const wchar_t* const watchWindowClass = L"PellarnSetupDriveWatch";

// The shell's notice of a medium put into a reader or taken out, or of a drive letter added or removed.
constexpr UINT ShellChangeMessage = WM_APP + 3;
constexpr UINT_PTR SettleTimer = 1;
// One change brings several notices (the volume's arrival, the shell's media notice): they are taken as
// one once this long has passed since the first.
constexpr UINT SettleMs = 250;

// A volume's arrival or removal; the other device events (a USB hub, a port) tell of no drive.
bool IsVolumeEvent(WPARAM event, LPARAM data)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

} // namespace

struct DriveChangeWatch::Impl
{
    std::function<void()> Changed;
    HWND Window = nullptr;
    ULONG ShellRegistration = 0;
    bool Settling = false;

    void Notice()
    {
        if (Settling)
            return;
        Settling = true;
        ::SetTimer(Window, SettleTimer, SettleMs, nullptr);
    }
};

namespace {

LRESULT CALLBACK WatchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* watch = reinterpret_cast<DriveChangeWatch::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (watch != nullptr) {
        if (message == WM_DEVICECHANGE) {
            if (IsVolumeEvent(wParam, lParam))
                watch->Notice();
            return TRUE;
        }
        if (message == ShellChangeMessage) {
            watch->Notice();
            return 0;
        }
        if (message == WM_TIMER && wParam == SettleTimer) {
            ::KillTimer(window, SettleTimer);
            watch->Settling = false;
            Application().HandleEvent(watch->Changed);
            return 0;
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

DriveChangeWatch::DriveChangeWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>())
{
    impl_->Changed = std::move(changed);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WatchWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = watchWindowClass;
    ::RegisterClassExW(&windowClass);
    // A top-level window that is never shown: the system broadcasts the volumes' arrival and removal
    // to top-level windows only, not to message-only ones.
    impl_->Window = ::CreateWindowExW(WS_EX_TOOLWINDOW, watchWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (impl_->Window == nullptr)
        return;
    ::SetWindowLongPtrW(impl_->Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) {
        SHChangeNotifyEntry entry{desktop, TRUE};
        impl_->ShellRegistration = ::SHChangeNotifyRegister(
            impl_->Window, SHCNRF_ShellLevel | SHCNRF_InterruptLevel,
            SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEADD | SHCNE_DRIVEREMOVED,
            ShellChangeMessage, 1, &entry);
        ::ILFree(desktop);
    }
}

DriveChangeWatch::~DriveChangeWatch()
{
    if (impl_->ShellRegistration != 0)
        ::SHChangeNotifyDeregister(impl_->ShellRegistration);
    if (impl_->Window != nullptr)
        ::DestroyWindow(impl_->Window);
}

} // namespace pellarn
