/*
 * Plays a user's clicks, keys, list choices and close requests on the forms by building window
 * messages and handing them over directly, without passing through the system's queue. Each entry
 * point first checks that its target takes input and otherwise does nothing. Mouse and key
 * messages go through Deliver to DispatchOne, while UserClose sends its command straight to the
 * window.
 */
#include "platform/form_input.h"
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
    // x goes in the low word and y in the high word: a client area of 80 by 24 gives (40, 12).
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
    // The second press of a double click arrives as WM_LBUTTONDBLCLK in place of another
    // WM_LBUTTONDOWN, and has its own release.
    Deliver(window, WM_LBUTTONDBLCLK, MK_LBUTTON, CentreOf(window));
    Deliver(window, WM_LBUTTONUP, 0, CentreOf(window));
}

void UserKey(TForm& form, Key key)
{
    HWND window = FormsBackend::Form(form).Window;
    if (!::IsWindowVisible(window) || !::IsWindowEnabled(window))
        return;
    HWND focused = ::GetFocus();
    // Keys go to the focused window only when it belongs to this form; with the focus elsewhere or
    // nowhere, the form's own window gets them.
    HWND target = focused != nullptr && ::GetAncestor(focused, GA_ROOT) == window ? focused : window;
    Deliver(target, WM_KEYDOWN, VirtualKeyOf(key), 1);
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
        // Going from item 1 to item 3 takes two VK_DOWN messages, with the index read again after
        // each.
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

} // namespace pellarn
