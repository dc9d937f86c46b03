#include <algorithm>
#include <string>

#include "platform/win32/forms/backend.h"

#include <commctrl.h>

namespace pellarn {
namespace {

const wchar_t* const formClass = L"PellarnSetupForm";

DWORD StyleOf(BorderStyle border)
{
    switch (border) {
    case BorderStyle::Single:
        return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    case BorderStyle::Dialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    case BorderStyle::ToolWindow:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    }
    return WS_OVERLAPPEDWINDOW;
}

DWORD ExStyleOf(BorderStyle border)
{
    switch (border) {
    case BorderStyle::Single:
        return WS_EX_CONTROLPARENT;
    case BorderStyle::Dialog:
        return WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    case BorderStyle::ToolWindow:
        return WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    }
    return 0;
}

// The frame's size around a client area at the density, from the system where it can tell it for
// that density.
RECT FrameFor(HWND window, int width, int height, UINT dpi)
{
    RECT rect{0, 0, width, height};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<AdjustForDpi>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust != nullptr)
        adjust(&rect, style, FALSE, exStyle, dpi);
    else
        ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return rect;
}

void SizeToClient(TForm& form)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    const RECT frame =
        FrameFor(impl.Window, Scaled(impl.Width, impl.Dpi), Scaled(impl.Height, impl.Dpi), impl.Dpi);
    ::SetWindowPos(impl.Window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasDesignedSize(HWND window, const TForm::Impl& impl)
{
    RECT client{};
    ::GetClientRect(window, &client);
    return client.right == Scaled(impl.Width, impl.Dpi) && client.bottom == Scaled(impl.Height, impl.Dpi);
}

// Centres the form over the main form, or over the work area while the main form is not shown;
// never above or left of the work area, where the title bar could not be reached.
void PlaceForm(TForm& form)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    if (impl.Position != FormPosition::MainFormCenter)
        return;
    RECT over{};
    TForm* mainForm = Application().MainForm();
    HMONITOR monitor = nullptr;
    if (mainForm != nullptr && mainForm != &form && mainForm->Visible() &&
        !::IsIconic(FormsBackend::Form(*mainForm).Window)) {
        ::GetWindowRect(FormsBackend::Form(*mainForm).Window, &over);
        monitor = ::MonitorFromWindow(FormsBackend::Form(*mainForm).Window, MONITOR_DEFAULTTONEAREST);
    } else {
        monitor = ::MonitorFromWindow(impl.Window, MONITOR_DEFAULTTOPRIMARY);
    }
    MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
    ::GetMonitorInfoW(monitor, &info);
    if (over.right == over.left)
        over = info.rcWork;
    RECT own{};
    ::GetWindowRect(impl.Window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int left = std::max<int>(info.rcWork.left, over.left + (over.right - over.left - width) / 2);
    const int top = std::max<int>(info.rcWork.top, over.top + (over.bottom - over.top - height) / 2);
    ::SetWindowPos(impl.Window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Rescale(TForm& form, UINT dpi)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    impl.Dpi = dpi;
    impl.ScaledFont.Reset(CreateScaledFont(impl.Font, dpi));
    LayOut(form);
}

bool CloseRequested(TForm& form)
{
    FormCore& core = Core();
    // The busy mode discards the user's close requests, not the program's own.
    if (core.Busy() && core.ProgramCloses == 0)
        return false;
    if (form.Modal()) {
        form.SetModalResult(TModalResult::Cancel);
        return false;
    }
    form.Hide();
    if (Application().MainForm() == &form)
        Application().Terminate();
    return false;
}

void CommandOf(TForm& form, HWND control, WORD code)
{
    TControl* sender = ControlOf(form, control);
    if (sender == nullptr)
        return;
    TControl::Impl& impl = FormsBackend::Control(*sender);
    switch (impl.Kind) {
    case ControlKind::Button:
        if (code == BN_CLICKED)
            static_cast<TButton*>(sender)->Click();
        else if (code == BN_SETFOCUS || code == BN_KILLFOCUS)
            MarkDefaultButton(form);
        break;
    case ControlKind::CheckBox:
        if (code == BN_CLICKED) {
            auto* box = static_cast<TCheckBox*>(sender);
            Application().HandleEvent([box] {
                if (box->OnClick)
                    box->OnClick(box);
            });
        } else if (code == BN_SETFOCUS || code == BN_KILLFOCUS)
            MarkDefaultButton(form);
        break;
    case ControlKind::RadioButton:
        if (code == BN_CLICKED)
            static_cast<TRadioButton*>(sender)->SetChecked(true);
        else if (code == BN_SETFOCUS || code == BN_KILLFOCUS)
            MarkDefaultButton(form);
        break;
    case ControlKind::Label: {
        auto* label = static_cast<TLabel*>(sender);
        if (code == STN_CLICKED)
            Application().HandleEvent([label] {
                if (label->OnClick)
                    label->OnClick(label);
            });
        else if (code == STN_DBLCLK)
            Application().HandleEvent([label] {
                if (label->OnDblClick)
                    label->OnDblClick(label);
            });
        break;
    }
    case ControlKind::ComboBox:
        if (code == CBN_SELCHANGE) {
            auto* combo = static_cast<TComboBox*>(sender);
            Application().HandleEvent([combo] {
                if (combo->OnChange)
                    combo->OnChange(combo);
            });
        } else if (code == CBN_SETFOCUS || code == CBN_KILLFOCUS)
            MarkDefaultButton(form);
        break;
    default:
        break;
    }
}

// An item of a drop-down list, or its selection field: its text in the list's font, on the colours of
// a selected or a plain item.
void DrawListItem(const DRAWITEMSTRUCT& item)
{
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (item.itemID != static_cast<UINT>(-1)) {
        const LRESULT length = ::SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
        std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        if (length > 0)
            ::SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
        HGDIOBJ before = ::SelectObject(
            item.hDC, reinterpret_cast<HFONT>(::SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
        ::SetBkMode(item.hDC, TRANSPARENT);
        ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT place = item.rcItem;
        place.left += 2;
        ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &place,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectObject(item.hDC, before);
    }
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0)
        ::DrawFocusRect(item.hDC, &item.rcItem);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TForm* form = FormOf(window);
    if (form == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0)
            CommandOf(*form, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        return CloseRequested(*form);
    case WM_QUERYENDSESSION:
        // The end of the session would cut a busy handler short: it is refused while one runs.
        return Core().Busy() ? FALSE : TRUE;
    case WM_MEASUREITEM: {
        // Asked while the list is made, before its designed height is known; set again once it is.
        auto& measure = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure.itemHeight = static_cast<UINT>(Scaled(18, FormsBackend::Form(*form).Dpi));
        return TRUE;
    }
    case WM_DRAWITEM:
        DrawListItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC context = reinterpret_cast<HDC>(wParam);
        ::SetBkColor(context, ::GetSysColor(COLOR_BTNFACE));
        ::SetTextColor(context, ::GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
        Rescale(*form, HIWORD(wParam));
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        const RECT frame = FrameFor(window, Scaled(form->ClientWidth(), HIWORD(wParam)),
                                    Scaled(form->ClientHeight(), HIWORD(wParam)), HIWORD(wParam));
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, frame.right - frame.left,
                       frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        // Every border style is of fixed size, so a restored size that is not the designed one came from
        // outside: under Wine, a window manager that answers late reports the size that the window had
        // when it was shown, after the program has changed it. The designed size is taken again once
        // that report is through; a few times at most, so that a system that keeps its own size wins.
        TForm::Impl& impl = FormsBackend::Form(*form);
        if (wParam != SIZE_RESTORED)
            return 0;
        if (HasDesignedSize(window, impl))
            impl.SizeRestores = 0;
        else if (impl.SizeRestores < 3)
            ::PostMessageW(window, RestoreSizeMessage, 0, 0);
        return 0;
    }
    case RestoreSizeMessage: {
        TForm::Impl& impl = FormsBackend::Form(*form);
        if (::IsWindowVisible(window) && !::IsIconic(window) && !::IsZoomed(window) &&
            !HasDesignedSize(window, impl)) {
            ++impl.SizeRestores;
            SizeToClient(*form);
        }
        return 0;
    }
    case WM_ACTIVATE: {
        // The focus leaves with the window and comes back to the control that had it, else to the
        // first that may take it.
        TForm::Impl& impl = FormsBackend::Form(*form);
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (ControlOf(*form, ::GetFocus()) != nullptr)
                impl.LastFocus = ::GetFocus();
            return 0;
        }
        if (HIWORD(wParam) != 0) // activated while minimised: nothing to focus yet
            return 0;
        TControl* last = ControlOf(*form, impl.LastFocus);
        if (last == nullptr || !IsFocusStop(*last))
            last = FirstFocusStop(*form);
        if (last != nullptr)
            ::SetFocus(FormsBackend::Control(*last).Window);
        else
            ::SetFocus(window);
        return 0;
    }
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterFormClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &FormProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = formClass;
    ::RegisterClassExW(&windowClass);
}

int Scaled(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, static_cast<int>(dpi), 96);
}

int Unscaled(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, 96, static_cast<int>(dpi));
}

UINT DpiOf(HWND window)
{
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpi>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi != nullptr && window != nullptr)
        if (const UINT dpi = getDpi(window); dpi != 0)
            return dpi;
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

TForm* FormOf(HWND window)
{
    return reinterpret_cast<TForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

TControl* ControlOf(const TForm& form, HWND window)
{
    if (window == nullptr)
        return nullptr;
    for (TControl* control : AllControls(form))
        if (FormsBackend::Control(*control).Window == window ||
            ::IsChild(FormsBackend::Control(*control).Window, window))
            return control;
    return nullptr;
}

void LayOut(TForm& form)
{
    for (TControl* control : AllControls(form))
        PlaceControl(*control);
    SizeToClient(form);
}

void MarkDefaultButton(TForm& form)
{
    TControl* focused = ControlOf(form, ::GetFocus());
    auto* focusedButton = dynamic_cast<TButton*>(focused);
    for (TControl* control : AllControls(form)) {
        auto* button = dynamic_cast<TButton*>(control);
        if (button == nullptr)
            continue;
        const bool isDefault =
            focusedButton != nullptr ? button == focusedButton : button->Kind() == ButtonKind::OK;
        ::SendMessageW(FormsBackend::Control(*button).Window, BM_SETSTYLE,
                       isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

namespace {

// The focus rectangle shows from the first key that moves the focus on, as the system's dialog
// manager does; a window opened by the mouse may have started with it hidden.
void ShowFocusCues(HWND top)
{
    ::SendMessageW(top, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

} // namespace

bool HandleFormKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN)
        return false;
    HWND top = ::GetAncestor(message.hwnd, GA_ROOT);
    TForm* form = top != nullptr ? FormOf(top) : nullptr;
    if (form == nullptr || !::IsWindowEnabled(top))
        return false;
    TControl* focused = ControlOf(*form, message.hwnd);
    // An open drop-down list takes its own Enter and Escape.
    if (auto* combo = dynamic_cast<TComboBox*>(focused);
        combo != nullptr && ::SendMessageW(FormsBackend::Control(*combo).Window, CB_GETDROPPEDSTATE, 0, 0))
        return false;
    const bool modified = (::GetKeyState(VK_CONTROL) & 0x8000) != 0 || (::GetKeyState(VK_MENU) & 0x8000) != 0;
    switch (message.wParam) {
    case VK_RETURN:
        return PressEnter(*form, dynamic_cast<TButton*>(focused));
    case VK_ESCAPE:
        return PressEscape(*form);
    case VK_TAB: {
        const bool backward = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (modified)
            return false;
        ShowFocusCues(top);
        if (TControl* next = NextFocusStop(*form, focused, !backward))
            ::SetFocus(FormsBackend::Control(*next).Window);
        return true;
    }
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT: {
        // The arrow keys move the choice within a group of radio buttons, as in the system's dialogs;
        // other controls keep them (the drop-down list steps through its items).
        auto* radio = dynamic_cast<TRadioButton*>(focused);
        if (radio == nullptr || modified)
            return false;
        ShowFocusCues(top);
        const bool forward = message.wParam == VK_DOWN || message.wParam == VK_RIGHT;
        if (TRadioButton* next = NextInRadioGroup(*radio, forward)) {
            ::SetFocus(FormsBackend::Control(*next).Window);
            next->SetChecked(true);
        }
        return true;
    }
    default:
        return false;
    }
}

void DispatchOne(const MSG& message)
{
    if (HandleFormKey(message))
        return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

FormState& StateOf(const TForm& form)
{
    return FormsBackend::Form(form);
}

void OpenModalWindow(TForm& form)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    impl.Disabled.clear();
    // Every other window of the program, its owner the main window first, takes no input meanwhile.
    for (TForm* other : Core().Forms) {
        HWND window = FormsBackend::Form(*other).Window;
        if (other != &form && ::IsWindowEnabled(window)) {
            ::EnableWindow(window, FALSE);
            impl.Disabled.push_back(window);
        }
    }
    form.Show();
}

void CloseModalWindow(TForm& form)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    // Enabled before the dialog goes, so that the system gives the activation back to the owner.
    for (HWND window : impl.Disabled)
        ::EnableWindow(window, TRUE);
    impl.Disabled.clear();
    form.Hide();
}

TForm::TForm() : impl_(std::make_unique<Impl>())
{
    OpenFormContainer(*this);
    // Dialogs are owned by the main window, the first form: they stand over it and go with it.
    TForm* mainForm = Core().MainForm;
    if (mainForm == nullptr && !Core().Forms.empty())
        mainForm = Core().Forms.front();
    HWND owner = mainForm != nullptr ? FormsBackend::Form(*mainForm).Window : nullptr;
    impl_->Window =
        ::CreateWindowExW(ExStyleOf(impl_->Border), formClass, L"", StyleOf(impl_->Border), CW_USEDEFAULT,
                          CW_USEDEFAULT, 100, 100, owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(impl_->Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    impl_->Dpi = DpiOf(impl_->Window);
    impl_->ScaledFont.Reset(CreateScaledFont(impl_->Font, impl_->Dpi));
    JoinForms(*this);
}

TForm::~TForm()
{
    LeaveForms(*this);
    ::SetWindowLongPtrW(impl_->Window, GWLP_USERDATA, 0);
    ::DestroyWindow(impl_->Window);
}

std::string TForm::Caption() const
{
    return impl_->Caption;
}

void TForm::SetCaption(const std::string& caption)
{
    impl_->Caption = caption;
    ::SetWindowTextW(impl_->Window, Wide(caption).c_str());
}

void TForm::SetClientWidth(int width)
{
    impl_->Width = width;
    SizeToClient(*this);
}

void TForm::SetClientHeight(int height)
{
    impl_->Height = height;
    SizeToClient(*this);
}

void TForm::SetBorderStyle(BorderStyle style)
{
    impl_->Border = style;
    ::SetWindowLongPtrW(impl_->Window, GWL_STYLE,
                        static_cast<LONG_PTR>(StyleOf(style) | (Visible() ? WS_VISIBLE : 0)));
    ::SetWindowLongPtrW(impl_->Window, GWL_EXSTYLE, static_cast<LONG_PTR>(ExStyleOf(style)));
    ::SetWindowPos(impl_->Window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SizeToClient(*this);
}

void TForm::SetFont(const FontSpec& font)
{
    impl_->Font = font;
    impl_->ScaledFont.Reset(CreateScaledFont(font, impl_->Dpi));
    LayOut(*this);
}

void TForm::Show()
{
    if (Core().Terminated)
        return;
    HWND window = impl_->Window;
    if (!::IsWindowVisible(window)) {
        if (const UINT dpi = DpiOf(window); dpi != impl_->Dpi)
            Rescale(*this, dpi);
        PlaceForm(*this);
        // A dialog shown while the main window is minimised brings the main window back with it.
        TForm* mainForm = Core().MainForm;
        if (mainForm != nullptr && mainForm != this && ::IsIconic(FormsBackend::Form(*mainForm).Window))
            ::ShowWindow(FormsBackend::Form(*mainForm).Window, SW_RESTORE);
        ::ShowWindow(window, SW_SHOW);
        if (TControl* first = FirstFocusStop(*this))
            ::SetFocus(FormsBackend::Control(*first).Window);
        MarkDefaultButton(*this);
    }
    ::SetForegroundWindow(window);
}

void TForm::Hide()
{
    ::ShowWindow(impl_->Window, SW_HIDE);
}

bool TForm::Visible() const
{
    return ::IsWindowVisible(impl_->Window) != FALSE;
}

void TForm::Close()
{
    FormCore& core = Core();
    ++core.ProgramCloses;
    ::SendMessageW(impl_->Window, WM_CLOSE, 0, 0);
    --core.ProgramCloses;
}

void TForm::KeepFocusInSight()
{
    // While a box of the program is open the main window is inactive and its focus is the one it will
    // get back on activation.
    HWND window = impl_->Window;
    const bool active = ::GetActiveWindow() == window;
    TControl* focused = ControlOf(*this, active ? ::GetFocus() : impl_->LastFocus);
    TControl* target = FocusInSight(*this, focused);
    if (target == nullptr || target == focused)
        return;
    if (active)
        ::SetFocus(FormsBackend::Control(*target).Window);
    else
        impl_->LastFocus = FormsBackend::Control(*target).Window;
}

void TForm::Repaint()
{
    HWND window = impl_->Window;
    // A window that is minimised or hidden costs nothing: nothing of it can be seen.
    if (!::IsWindowVisible(window) || ::IsIconic(window))
        return;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

} // namespace pellarn
