#include <algorithm>
#include <utility>

#include "platform/win32/forms/backend.h"

#include <commctrl.h>

namespace pellarn {
namespace {

const wchar_t* const messageWindowClass = L"PellarnSetupMessages";

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* app = reinterpret_cast<TApplication::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == PostedCallMessage && app != nullptr) {
        auto& posted = app->Posted;
        if (!posted.empty()) {
            std::function<void()> call = std::move(posted.front());
            posted.pop_front();
            call();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// What the user does: the keyboard, the mouse inside a window and on its frame.
bool IsUserInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) ||
           (message >= WM_NCXBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK) || message == WM_MOUSEWHEEL ||
           message == WM_MOUSEHWHEEL || message == WM_CONTEXTMENU || message == WM_NCMOUSEHOVER ||
           message == WM_NCMOUSELEAVE;
}

class Win32ModalLoop : public ModalLoop
{
  public:
    void Wait() override
    {
        MSG message;
        while (!quit_) {
            if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
                // WM_QUIT belongs to the outermost loop.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            DispatchOne(message);
        }
        quit_ = false;
    }

    void Quit() override
    {
        quit_ = true;
        ::PostMessageW(nullptr, WM_NULL, 0, 0);
    }

  private:
    bool quit_ = false;
};

UINT IconFlag(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return 0;
    case MessageIcon::Warning:
        return MB_ICONWARNING;
    case MessageIcon::Error:
        return MB_ICONERROR;
    case MessageIcon::Information:
        return MB_ICONINFORMATION;
    case MessageIcon::Question:
        return MB_ICONQUESTION;
    }
    return 0;
}

bool HasButton(const MessagePlan& plan, TModalResult result)
{
    for (const MessageButton& button : plan.Buttons)
        if (button.Result == result)
            return true;
    return false;
}

// The system's box whose buttons are the plan's, in the system's order and with its own captions.
UINT ButtonFlags(const MessagePlan& plan)
{
    const bool yes = HasButton(plan, TModalResult::Yes);
    const bool no = HasButton(plan, TModalResult::No);
    const bool cancel = HasButton(plan, TModalResult::Cancel);
    if (yes && no)
        return cancel ? MB_YESNOCANCEL : MB_YESNO;
    if (cancel)
        return MB_OKCANCEL;
    return MB_OK;
}

// The system's boxes put Yes before No and OK before Cancel: a default other than the first is the second.
UINT DefaultButtonFlag(const MessagePlan& plan)
{
    const bool second = plan.DefaultResult == TModalResult::No || plan.DefaultResult == TModalResult::Cancel;
    return second && plan.Buttons.size() > 1 ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
}

} // namespace

int IdOf(TModalResult result)
{
    switch (result) {
    case TModalResult::Yes:
        return IDYES;
    case TModalResult::No:
        return IDNO;
    case TModalResult::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

namespace {

TModalResult ResultOf(int id)
{
    switch (id) {
    case IDYES:
        return TModalResult::Yes;
    case IDNO:
        return TModalResult::No;
    case IDCANCEL:
        return TModalResult::Cancel;
    case IDOK:
        return TModalResult::OK;
    default:
        return TModalResult::None;
    }
}

// The box that MessageBoxW is about to show, caught by a hook of this thread so that the terminate
// request can close it and Escape can answer where the system's box has no Cancel button.
struct OpenBox
{
    HWND Window = nullptr;
    WNDPROC SystemProc = nullptr;
    int EscapeId = IDCANCEL;
    std::vector<std::pair<int, std::wstring>> Captions; // the program's own, by button id
};

OpenBox* opening = nullptr;
HHOOK boxHook = nullptr;

// A title bar cuts a title that is wider than the box: the box, whose size the system takes from its
// text, is widened to the title in a bold face, as title bars draw it, with room for the icon, the
// buttons and the space between them, within three quarters of the work area. Its controls keep their
// place in the middle.
void WidenForTitle(HWND box)
{
    wchar_t title[512] = {};
    const int length = ::GetWindowTextW(box, title, 512);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (length == 0 || !::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return;
    metrics.lfCaptionFont.lfWeight = FW_BOLD;
    HFONT font = ::CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC context = ::GetDC(box);
    HGDIOBJ before = ::SelectObject(context, font);
    SIZE text{};
    ::GetTextExtentPoint32W(context, title, length, &text);
    TEXTMETRICW fontMetrics{};
    ::GetTextMetricsW(context, &fontMetrics);
    ::SelectObject(context, before);
    ::ReleaseDC(box, context);
    ::DeleteObject(font);

    RECT frame{};
    ::GetWindowRect(box, &frame);
    MONITORINFO monitor{sizeof(MONITORINFO), {}, {}, 0};
    ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    const int width = frame.right - frame.left;
    // A quarter more than the system's caption font takes: a window manager that draws the frame
    // instead (under Wine) writes the title in a face of its own, which is wider.
    const int wanted = std::min<int>(text.cx * 5 / 4 + 8 * fontMetrics.tmHeight,
                                     (monitor.rcWork.right - monitor.rcWork.left) * 3 / 4);
    if (wanted <= width)
        return;
    const int shift = (wanted - width) / 2;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT place{};
        ::GetWindowRect(child, &place);
        ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
        ::SetWindowPos(child, nullptr, place.left + shift, place.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::SetWindowPos(box, nullptr, frame.left - shift, frame.top, wanted, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* box = reinterpret_cast<OpenBox*>(::GetPropW(window, MessageBoxProperty));
    if (box == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    // A box of Yes and No ignores Escape; the program's rule answers No.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && box->EscapeId != IDCANCEL &&
        ::GetDlgItem(window, IDCANCEL) == nullptr) {
        ::EndDialog(window, box->EscapeId);
        return 0;
    }
    // The system lays the box out as it starts; it is widened for its title after that.
    if (message == WM_INITDIALOG) {
        const LRESULT result = ::CallWindowProcW(box->SystemProc, window, message, wParam, lParam);
        for (const auto& [id, caption] : box->Captions)
            ::SetDlgItemTextW(window, id, caption.c_str());
        WidenForTitle(window);
        return result;
    }
    if (message == WM_NCDESTROY) {
        const WNDPROC systemProc = box->SystemProc;
        ::RemovePropW(window, MessageBoxProperty);
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc));
        box->Window = nullptr;
        return ::CallWindowProcW(systemProc, window, message, wParam, lParam);
    }
    return ::CallWindowProcW(box->SystemProc, window, message, wParam, lParam);
}

LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && opening != nullptr && opening->Window == nullptr) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        ::GetClassNameW(window, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            opening->Window = window;
            opening->SystemProc = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxProc)));
            ::SetPropW(window, MessageBoxProperty, opening);
        }
    }
    return ::CallNextHookEx(boxHook, code, wParam, lParam);
}

// The window that owns a box: the innermost modal form, else the main form.
HWND BoxOwner()
{
    FormCore& core = Core();
    for (auto entry = core.ModalStack.rbegin(); entry != core.ModalStack.rend(); ++entry)
        if ((*entry)->Form != nullptr)
            return FormsBackend::Form(*(*entry)->Form).Window;
    if (core.MainForm != nullptr && core.MainForm->Visible())
        return FormsBackend::Form(*core.MainForm).Window;
    return nullptr;
}

} // namespace

FormCore& Core()
{
    return FormsBackend::App();
}

std::unique_ptr<ModalLoop> NewModalLoop()
{
    return std::make_unique<Win32ModalLoop>();
}

TApplication::TApplication() : impl_(std::make_unique<Impl>())
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    RegisterFormClass();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &MessageWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = messageWindowClass;
    ::RegisterClassExW(&windowClass);
    impl_->MessageWindow = ::CreateWindowExW(0, messageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                             ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(impl_->MessageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    AdoptApplication(*this);
}

TApplication::~TApplication()
{
    while (!forms_.empty())
        forms_.pop_back();
    if (impl_->MessageWindow != nullptr)
        ::DestroyWindow(impl_->MessageWindow);
    ReleaseApplication(*this);
}

void TApplication::Run()
{
    if (impl_->Terminated)
        return;
    if (impl_->MainForm != nullptr)
        impl_->MainForm->Show();
    MSG message;
    while (!impl_->Terminated && !impl_->MainLoopEnded) {
        if (::GetMessageW(&message, nullptr, 0, 0) <= 0)
            break;
        DispatchOne(message);
    }
    // The deferred end hides the windows; a loop that stopped for WM_QUIT runs it here.
    impl_->RunDeferred();
}

void TApplication::Impl::PostCall(std::function<void()> call)
{
    Posted.push_back(std::move(call));
    ::PostMessageW(MessageWindow, PostedCallMessage, 0, 0);
}

void TApplication::Impl::QuitMainLoop()
{
    MainLoopEnded = true;
    ::PostMessageW(nullptr, WM_NULL, 0, 0);
}

void TApplication::Impl::PumpWindows()
{
    // The windows repaint and answer the system, so that it shows no "not responding"; the user's
    // input is taken from the queue and dropped. The timers' ticks are left where they are.
    const DWORD start = ::GetTickCount();
    MSG message;
    while (::GetTickCount() - start < static_cast<DWORD>(BusyPumpInterval.count() / 3) &&
           ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (IsUserInput(message.message) || message.message == WM_TIMER)
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

TModalResult TApplication::Impl::RunMessageBox(const MessagePlan& plan)
{
    OpenBox box;
    if (HasButton(plan, plan.EscapeResult))
        box.EscapeId = IdOf(plan.EscapeResult);
    if (plan.OwnCaptions)
        for (const MessageButton& button : plan.Buttons)
            box.Captions.emplace_back(IdOf(button.Result), Wide(button.Caption));
    bool closed = false;
    TModalResult answer = TModalResult::None;

    Win32ModalLoop loop; // the system runs the box's loop; this one only stands in the stack
    ModalEntry entry;
    entry.Loop = &loop;
    entry.Serial = NextSerial++;
    entry.Cancel = [&] {
        if (closed)
            return;
        answer = TModalResult::Cancel;
        if (box.Window != nullptr)
            ::EndDialog(box.Window, IDCANCEL);
    };
    ModalStack.push_back(&entry);

    Announce(nullptr, &plan, entry.Serial);

    OpenBox* outer = std::exchange(opening, &box);
    HHOOK outerHook =
        std::exchange(boxHook, ::SetWindowsHookExW(WH_CBT, &CatchBox, nullptr, ::GetCurrentThreadId()));
    const int id =
        ::MessageBoxW(BoxOwner(), Wide(LinesOf(plan.Text)).c_str(), Wide(plan.Title).c_str(),
                      ButtonFlags(plan) | DefaultButtonFlag(plan) | IconFlag(plan.Icon) | MB_SETFOREGROUND);
    ::UnhookWindowsHookEx(boxHook);
    boxHook = outerHook;
    opening = outer;
    closed = true;

    ModalStack.pop_back();
    if (answer == TModalResult::None)
        answer = id == IDCANCEL && !HasButton(plan, TModalResult::Cancel) ? plan.EscapeResult : ResultOf(id);
    return answer;
}

std::wstring Wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                          nullptr, nullptr);
    return narrow;
}

} // namespace pellarn
