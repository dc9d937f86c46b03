/*
 * Delivers simulated mouse and key messages to forms and controls, and equips a shown message box
 * with callbacks that press its buttons or type keys. AnswerMessageBox only stores the callbacks;
 * each call then looks the box up again by serial through OpenBoxOf, so one made after the box has
 * closed does nothing. The lookup covers the calling thread's windows alone, so the callbacks have
 * to run on the thread that owns the box.
 */
#include "platform/forms_testing.h"
#include "platform/win32/forms/backend.h"

namespace pellarn {
namespace {

// A message as the system's input would post it, handled as the event loop handles it.
void Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG posted{window, message, wParam, lParam, ::GetTickCount(), {}};
    DispatchOne(posted);
}

LPARAM CentreOf(HWND window)
{
    RECT rect{};
    ::GetClientRect(window, &rect);
    return MAKELPARAM((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
}

WPARAM VirtualKeyOf(Key key)
{
    switch (key) {
    case Key::Enter:
        return VK_RETURN;
    case Key::Escape:
        return VK_ESCAPE;
    case Key::Space:
        return VK_SPACE;
    case Key::Tab:
        return VK_TAB;
    case Key::Up:
        return VK_UP;
    case Key::Down:
        return VK_DOWN;
    }
    return 0;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found)
{
    if (::GetPropW(window, MessageBoxProperty) == nullptr)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    // FALSE ends the enumeration, so the first window that carries the property is the one kept.
    return FALSE;
}

// The window of the message box of that serial while it is the innermost modal window; nullptr once
// it has closed. The thread's windows come topmost first, so an inner box comes before an outer one.
HWND OpenBoxOf(uint64_t serial)
{
    const FormCore& core = Core();
    // Without this check a callback meant for an outer box could act on an inner one, since
    // FindBox accepts any window with the property.
    if (core.ModalStack.empty() || core.ModalStack.back()->Serial != serial)
        return nullptr;
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

void UserClick(TControl& control)
{
    if (!AcceptsInput(control))
        return;
    HWND window = FormsBackend::Control(control).Window;
    Deliver(window, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(window));
    Deliver(window, WM_LBUTTONUP, 0, CentreOf(window));
}

void UserDoubleClick(TControl& control)
{
    if (!AcceptsInput(control))
        return;
    HWND window = FormsBackend::Control(control).Window;
    Deliver(window, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(window));
    Deliver(window, WM_LBUTTONUP, 0, CentreOf(window));
    Deliver(window, WM_LBUTTONDBLCLK, MK_LBUTTON, CentreOf(window));
    Deliver(window, WM_LBUTTONUP, 0, CentreOf(window));
}

void UserKey(TForm& form, Key key)
{
    HWND window = FormsBackend::Form(form).Window;
    if (!::IsWindowVisible(window) || !::IsWindowEnabled(window))
        return;
    HWND focused = ::GetFocus();
    HWND target = focused != nullptr && ::GetAncestor(focused, GA_ROOT) == window ? focused : window;
    Deliver(target, WM_KEYDOWN, VirtualKeyOf(key), 1);
    // Bits 30 and 31 mark a key that was down and is now released; the low bits hold a repeat
    // count of 1.
    Deliver(target, WM_KEYUP, VirtualKeyOf(key), static_cast<LPARAM>(0xC0000001u));
}

void UserSelect(TComboBox& combo, int index)
{
    if (!AcceptsInput(combo) || index < 0 || index >= combo.ItemCount())
        return;
    HWND window = FormsBackend::Control(combo).Window;
    ::SetFocus(window);
    while (combo.ItemIndex() != index) {
        const int before = combo.ItemIndex();
        Deliver(window, WM_KEYDOWN, before < index ? VK_DOWN : VK_UP, 1);
        if (combo.ItemIndex() == before)
            return; // the list took no step: stop rather than spin
    }
}

void UserClose(TForm& form)
{
    HWND window = FormsBackend::Form(form).Window;
    if (::IsWindowVisible(window) && ::IsWindowEnabled(window))
        ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void AnswerMessageBox(ShownDialog& shown, const MessagePlan& /*plan*/, uint64_t serial)
{
    // Only the serial is captured, by value, so the callback stays usable after this function
    // returns. A result with no matching button in the box presses nothing.
    shown.Press = [serial](TModalResult result) {
        if (HWND box = OpenBoxOf(serial))
            if (HWND button = ::GetDlgItem(box, IdOf(result)))
                ::SendMessageW(button, BM_CLICK, 0, 0);
    };
    // Escape is sent as the command IDCANCEL and Enter as the command of the default button; other
    // keys do nothing. DM_GETDEFID returns the button's identifier in the low word and a flag in
    // the high word, hence LOWORD.
    shown.Type = [serial](Key key) {
        HWND box = OpenBoxOf(serial);
        if (box == nullptr)
            return;
        if (key == Key::Escape)
            ::SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
        else if (key == Key::Enter)
            ::SendMessageW(box, WM_COMMAND, LOWORD(::SendMessageW(box, DM_GETDEFID, 0, 0)), 0);
    };
}

} // namespace pellarn
