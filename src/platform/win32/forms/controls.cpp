/*
 * Wraps the system's label, button, combo box and progress bar windows, and its timers, for the
 * portable form layer. NewControl makes a bare window of zero size, then the TControl constructor
 * joins it to its container, places it and shows it. After that a setter changes the stored data
 * first and carries it to the window, mostly through PlaceControl or ApplyVisibility. Positions
 * are kept in designed pixels and scaled on the way out, while check marks, items and selections
 * live in the windows alone. User input comes back through the form's window procedure, and timer
 * ticks through TimerTick.
 */
#include <algorithm>
#include <set>

#include "platform/win32/forms/backend.h"

#include <commctrl.h>

namespace pellarn {
namespace {

struct WindowKind
{
    const wchar_t* ClassName;
    DWORD Style;
};

// BS_NOTIFY makes the buttons report gaining and losing the focus, on which the form moves the
// default button mark.
WindowKind WindowKindOf(ControlKind kind, ButtonKind button)
{
    switch (kind) {
    case ControlKind::Label:
        // Without SS_NOTIFY a static window sends no clicks, and SS_NOPREFIX shows an ampersand as
        // it stands, which is also how SizeLabel measures it.
        return {L"STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY};
    case ControlKind::Button:
        return {L"BUTTON", static_cast<DWORD>((button == ButtonKind::OK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                                              BS_NOTIFY | WS_TABSTOP)};
    case ControlKind::CheckBox:
        return {L"BUTTON", BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP};
    case ControlKind::RadioButton:
        // Not the automatic style: that one clears other buttons by window order and WS_GROUP, and
        // here the buttons of different boxes are all windows of one form. The form answers a
        // click with SetChecked(true), which goes by container.
        return {L"BUTTON", BS_RADIOBUTTON | BS_NOTIFY | WS_TABSTOP};
    case ControlKind::GroupBox:
        return {L"BUTTON", BS_GROUPBOX};
    case ControlKind::ComboBox:
        // Drawn by the form, so that its items have the designed height whatever the font's.
        return {L"COMBOBOX",
                CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::ProgressBar:
        return {PROGRESS_CLASSW, PBS_SMOOTH};
    }
    return {L"STATIC", 0};
}

// The designed place relative to the form's client area: a group box's controls are windows of the
// form too, so that their notifications reach it, placed over the box.
POINT FormOrigin(const TControl::Impl& impl)
{
    POINT origin{impl.Place.Left, impl.Place.Top};
    // Walks outwards until the container is the form itself, whose Box is null. A control at 10,20
    // in a box at 100,50 lands at 110,70.
    for (const ContainerData* container = impl.Parent; container->Box != nullptr;) {
        const TControl::Impl& box = FormsBackend::Control(*container->Box);
        origin.x += box.Place.Left;
        origin.y += box.Place.Top;
        container = box.Parent;
    }
    return origin;
}

// Needs only Parent, which NewControl sets before anything asks for the form.
TForm::Impl& FormDataOf(const TControl::Impl& impl)
{
    return FormsBackend::Form(*impl.Parent->Form);
}

// A label's size is its text's in its font, in designed pixels.
void SizeLabel(TControl::Impl& impl)
{
    const TForm::Impl& form = FormDataOf(impl);
    HDC context = ::GetDC(impl.Window);
    HGDIOBJ before = ::SelectObject(context, form.ScaledFont.Get());
    const std::wstring text = Wide(impl.Caption);
    SIZE size{0, 0};
    // An empty label gets no width but keeps the height of one line of the font.
    if (!text.empty())
        ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    else {
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(context, &metrics);
        size.cy = metrics.tmHeight;
    }
    ::SelectObject(context, before);
    ::ReleaseDC(impl.Window, context);
    // Measured in device pixels and stored as designed ones: at 144 dpi a text 60 wide is kept as
    // 40, which PlaceControl scales up again.
    impl.Place.Width = Unscaled(size.cx, form.Dpi);
    impl.Place.Height = Unscaled(size.cy, form.Dpi);
}

template <class Control> Control& Self(const TControl::Impl& impl)
{
    return *static_cast<Control*>(impl.Self);
}

LRESULT Send(const TControl::Impl& impl, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return ::SendMessageW(impl.Window, message, wParam, lParam);
}

// The window starts hidden and without a place; the TControl constructor gives it both. The form's
// window must exist already, as it becomes the parent even for a control inside a group box.
std::unique_ptr<TControl::Impl> NewControl(TContainer& parent, ControlKind kind, Design design,
                                           const std::string& caption)
{
    auto impl = std::make_unique<TControl::Impl>();
    ContainerData& container = FormsBackend::Container(parent);
    impl->Kind = kind;
    impl->Parent = &container;
    impl->Place = design;
    impl->TabOrder = design.TabOrder;
    impl->Caption = caption;
    const WindowKind window = WindowKindOf(kind, ButtonKind::Normal);
    HWND form = FormsBackend::Form(*container.Form).Window;
    impl->Window = ::CreateWindowExW(0, window.ClassName, Wide(caption).c_str(),
                                     window.Style | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, form, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
    // A control created later stands in front of one created earlier.
    ::SetWindowPos(impl->Window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return impl;
}

// The address of a timer's data is also its id with the system. This set tells whether such an
// address still belongs to a living timer before it is followed.
std::set<TTimer::Impl*>& LiveTimers()
{
    static std::set<TTimer::Impl*> timers;
    return timers;
}

} // namespace

TControl::Impl::~Impl()
{
    // Runs before the members go, so the window is gone before the font it may be using is
    // deleted.
    if (Window != nullptr)
        ::DestroyWindow(Window);
}

// Brings the window in line with the stored data. It can be called again at any time, and must be
// after a change of place, font, caption of a label, or density.
void PlaceControl(TControl& control)
{
    TControl::Impl& impl = FormsBackend::Control(control);
    const TForm::Impl& form = FormDataOf(impl);
    HFONT font = impl.HasOwnFont ? impl.Font.Get() : form.ScaledFont.Get();
    Send(impl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Must come before the height is read below. It overwrites the label's width and height, so a
    // size given by the design or by SetBounds does not last.
    if (impl.Kind == ControlKind::Label)
        SizeLabel(impl);
    const POINT origin = FormOrigin(impl);
    int height = Scaled(impl.Place.Height, form.Dpi);
    // With a designed height of 20, no item height and 96 dpi, an item is 12 high, the selection
    // field 14, and the window 20 + 12 * 8 + 2 = 118, room for eight items.
    if (impl.Kind == ControlKind::ComboBox) {
        // The box keeps its designed height; its window's height is the box's and the open list's.
        const int item = Scaled(impl.ItemHeight > 0 ? impl.ItemHeight : impl.Place.Height - 8, form.Dpi);
        // Index -1 means the selection field and 0 the items of the list. The field is held to at
        // least one pixel for very low boxes.
        Send(impl, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, height - 6));
        Send(impl, CB_SETITEMHEIGHT, 0, item);
        height += item * 8 + 2;
    }
    ::SetWindowPos(impl.Window, nullptr, Scaled(origin.x, form.Dpi), Scaled(origin.y, form.Dpi),
                   Scaled(impl.Place.Width, form.Dpi), height, SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(impl.Window, nullptr, TRUE);
}

// A control shows only if it and every box around it are set visible. The own flags stay
// untouched, so showing a box again brings back just those of its controls that were not hidden
// themselves.
void ApplyVisibility(TControl& control)
{
    TControl::Impl& impl = FormsBackend::Control(control);
    bool visible = true;
    for (const TControl* inner = &control; inner != nullptr; inner = BoxOf(ParentOf(*inner)))
        visible = visible && FormsBackend::Control(*inner).OwnVisible;
    ::ShowWindow(impl.Window, visible ? SW_SHOWNA : SW_HIDE);
    ::EnableWindow(impl.Window, impl.OwnEnabled);
    // The system does not hide these with the box, since their windows are its siblings and not
    // its children.
    if (impl.OwnContainer)
        for (TControl* inner : impl.OwnContainer->Children)
            ApplyVisibility(*inner);
}

// The form's window counts too: while a dialog runs modally the other forms' windows are disabled,
// and so their controls take no input.
bool AcceptsInput(const TControl& control)
{
    HWND form = FormsBackend::Form(control.OwnerForm()).Window;
    return ShownAndEnabled(control) && ::IsWindowVisible(form) && ::IsWindowEnabled(form);
}

ControlState& StateOf(const TControl& control)
{
    return FormsBackend::Control(control);
}

// The derived constructor has not run yet, so this first placing works with the defaults: no own
// font and an item height of 0.
TControl::TControl(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
    JoinContainer(*this);
    PlaceControl(*this);
    ApplyVisibility(*this);
}

// Leaves the container while the data is still whole; the window is destroyed afterwards, with
// impl_.
TControl::~TControl()
{
    LeaveContainer(*this);
}

// These getters answer from the stored design, in designed pixels relative to the container, so
// rounding at another density never reaches the program. For a label, width and height are the
// measured ones.
int TControl::Left() const
{
    return impl_->Place.Left;
}
int TControl::Top() const
{
    return impl_->Place.Top;
}
int TControl::Width() const
{
    return impl_->Place.Width;
}
int TControl::Height() const
{
    return impl_->Place.Height;
}
void TControl::SetLeft(int left)
{
    SetBounds(left, impl_->Place.Top, impl_->Place.Width, impl_->Place.Height);
}
void TControl::SetTop(int top)
{
    SetBounds(impl_->Place.Left, top, impl_->Place.Width, impl_->Place.Height);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    impl_->Place.Left = left;
    impl_->Place.Top = top;
    impl_->Place.Width = width;
    impl_->Place.Height = height;
    PlaceControl(*this);
    // A box's controls do not move with its window, so they are placed again from the new origin.
    if (impl_->OwnContainer)
        for (TControl* inner : impl_->OwnContainer->Children)
            PlaceControl(*inner);
}

// The control's own setting; it can be true while a hidden box or form keeps the control out of
// sight.
bool TControl::Visible() const
{
    return impl_->OwnVisible;
}

void TControl::SetVisible(bool visible)
{
    impl_->OwnVisible = visible;
    ApplyVisibility(*this);
    if (!visible)
        return;
    // A control shown into a window whose focus is nowhere the user can see takes it, if it is the first;
    // in a window that is not active, the focus it will come back to.
    TForm& form = OwnerForm();
    TForm::Impl& state = FormsBackend::Form(form);
    if (state.Window == nullptr)
        return;
    // SetFocus would activate the window, so for an inactive one the choice is only noted in
    // LastFocus, which the form takes up on its next activation.
    const bool active = ::GetActiveWindow() == state.Window;
    if (TControl* next = FocusOnShow(form, ControlOf(form, active ? ::GetFocus() : state.LastFocus))) {
        if (active)
            ::SetFocus(FormsBackend::Control(*next).Window);
        else
            state.LastFocus = FormsBackend::Control(*next).Window;
    }
}

bool TControl::Enabled() const
{
    return impl_->OwnEnabled;
}

void TControl::SetEnabled(bool enabled)
{
    impl_->OwnEnabled = enabled;
    ApplyVisibility(*this);
}

std::string TControl::Caption() const
{
    return impl_->Kind == ControlKind::ComboBox ? std::string() : impl_->Caption;
}

void TControl::SetCaption(const std::string& caption)
{
    // A progress bar draws no text: its window text is its name for Active Accessibility.
    if (impl_->Kind == ControlKind::ComboBox)
        return;
    impl_->Caption = caption;
    ::SetWindowTextW(impl_->Window, Wide(caption).c_str());
    // The new text has a new size, so the label is measured and placed again.
    if (impl_->Kind == ControlKind::Label)
        PlaceControl(*this);
}

TLabel::TLabel(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, ControlKind::Label, design, caption))
{
}

TButton::TButton(TContainer& parent, Design design, const std::string& caption, ButtonKind kind)
    : TControl(NewControl(parent, ControlKind::Button, design, caption))
{
    // NewControl made a plain push button, as it is not told the kind. The OK button gets its
    // default look here, and MarkDefaultButton moves it later as the focus changes.
    impl_->Button = kind;
    if (kind == ButtonKind::OK)
        Send(*impl_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

TCheckBox::TCheckBox(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, ControlKind::CheckBox, design, caption))
{
}

// Asked of the window, which flips its own mark on a click; a copy kept here would go stale.
bool TCheckBox::Checked() const
{
    return Send(*impl_, BM_GETCHECK) == BST_CHECKED;
}

// BM_SETCHECK sends no click notice, so OnClick does not run when the program sets the mark.
void TCheckBox::SetChecked(bool checked)
{
    Send(*impl_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

TRadioButton::TRadioButton(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, ControlKind::RadioButton, design, caption))
{
}

bool TRadioButton::Checked() const
{
    return Send(*impl_, BM_GETCHECK) == BST_CHECKED;
}

void TRadioButton::SetChecked(bool checked)
{
    // The radio buttons of one container form a group, and choosing one clears the rest. Clearing
    // one chooses no other, so a group may be left without a choice.
    if (checked)
        for (TControl* sibling : impl_->Parent->Children)
            if (auto* radio = dynamic_cast<TRadioButton*>(sibling); radio != nullptr && radio != this)
                Send(FormsBackend::Control(*radio), BM_SETCHECK, BST_UNCHECKED);
    Send(*impl_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

TGroupBox::TGroupBox(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, ControlKind::GroupBox, design, caption))
{
    OpenBoxContainer(*this);
}

TGroupBox::~TGroupBox() = default;

TComboBox::TComboBox(TContainer& parent, Design design)
    : TControl(NewControl(parent, ControlKind::ComboBox, design, ""))
{
}

void TComboBox::SetFont(const FontSpec& font)
{
    impl_->HasOwnFont = true;
    impl_->OwnFont = font;
    // Reset deletes the old font while the window still refers to it, so PlaceControl has to
    // follow at once and hand over the new one.
    impl_->Font.Reset(CreateScaledFont(font, FormDataOf(*impl_).Dpi));
    PlaceControl(*this);
}

// In designed pixels; zero or less goes back to the designed height of the box less 8.
void TComboBox::SetItemHeight(int height)
{
    impl_->ItemHeight = height;
    PlaceControl(*this);
}

void TComboBox::AddItem(const std::string& text)
{
    // The converted text lives until the end of this statement, which is enough: the call returns
    // only after the list has stored its own copy. The list is unsorted, so the item goes to the
    // end.
    Send(*impl_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void TComboBox::ClearItems()
{
    // Takes the selection away too, so ItemIndex is -1 afterwards.
    Send(*impl_, CB_RESETCONTENT);
}

int TComboBox::ItemCount() const
{
    return static_cast<int>(Send(*impl_, CB_GETCOUNT));
}

std::string TComboBox::Item(int index) const
{
    const LRESULT length = Send(*impl_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    // An index outside the list gives an empty text.
    if (length == CB_ERR)
        return "";
    // One character more for the terminating zero that the list writes: a text of 3 needs 4, and
    // is cut back to 3 below.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    Send(*impl_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return Utf8(text);
}

int TComboBox::ItemIndex() const
{
    // -1 when nothing is selected, which is the value of CB_ERR.
    return static_cast<int>(Send(*impl_, CB_GETCURSEL));
}

void TComboBox::SetItemIndex(int index)
{
    // The list raises no change when the program selects.
    Send(*impl_, CB_SETCURSEL, static_cast<WPARAM>(index));
}

std::string TComboBox::Text() const
{
    const int index = ItemIndex();
    return index < 0 ? std::string() : Item(index);
}

TProgressBar::TProgressBar(TContainer& parent, Design design)
    : TControl(NewControl(parent, ControlKind::ProgressBar, design, ""))
{
    NameByWindowText(impl_->Window);
    // The same range and position that the data starts with, so the two agree from the beginning.
    Send(*impl_, PBM_SETRANGE32, 0, 100);
    Send(*impl_, PBM_SETPOS, 0);
}

int TProgressBar::Min() const
{
    return impl_->Min;
}
int TProgressBar::Max() const
{
    return impl_->Max;
}
int TProgressBar::Position() const
{
    return impl_->Position;
}

void TProgressBar::SetMin(int min)
{
    impl_->Min = min;
    // The maximum is raised first, because std::clamp needs a lower bound no greater than the
    // upper. SetMin(150) on 0 to 100 gives the range 150 to 150 and the position 150.
    impl_->Max = std::max(min, impl_->Max);
    impl_->Position = std::clamp(impl_->Position, impl_->Min, impl_->Max);
    Send(*impl_, PBM_SETRANGE32, static_cast<WPARAM>(impl_->Min), impl_->Max);
}

void TProgressBar::SetMax(int max)
{
    impl_->Max = max;
    // The mirror of SetMin: a maximum below the minimum pulls the minimum down with it. SetMax(40)
    // with the position at 70 moves the position to 40.
    impl_->Min = std::min(max, impl_->Min);
    impl_->Position = std::clamp(impl_->Position, impl_->Min, impl_->Max);
    Send(*impl_, PBM_SETRANGE32, static_cast<WPARAM>(impl_->Min), impl_->Max);
}

void TProgressBar::SetPosition(int position)
{
    // A position out of range is taken to the nearer end, not refused.
    impl_->Position = std::clamp(position, impl_->Min, impl_->Max);
    Send(*impl_, PBM_SETPOS, static_cast<WPARAM>(impl_->Position));
    // A long run in the busy mode is painted at the pace of its KeepResponsive calls, not at each file.
    if (!Application().Busy())
        ::UpdateWindow(impl_->Window);
}

struct TTimer::Impl
{
    TTimer* Self = nullptr;
    int Interval = 1000;
    bool Enabled = false;
};

namespace {

void CALLBACK TimerTick(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/)
{
    // Only a number until LiveTimers has confirmed it: a tick already queued can arrive after its
    // timer was destroyed.
    auto* impl = reinterpret_cast<TTimer::Impl*>(id);
    // A tick that arrives while a busy handler runs is dropped: the timer ticks again once it is done.
    if (LiveTimers().count(impl) == 0 || !impl->Enabled || Core().Busy())
        return;
    TTimer* timer = impl->Self;
    Application().HandleEvent([timer] {
        if (timer->OnTimer)
            timer->OnTimer(timer);
    });
}

// Every change of a timer goes through here. Setting a timer under an id in use replaces it, so
// the period starts anew, and stopping one that does not run does nothing. An interval of zero or
// less counts as 1 ms.
void Arm(TTimer::Impl& impl)
{
    HWND window = FormsBackend::App().MessageWindow;
    if (impl.Enabled)
        ::SetTimer(window, reinterpret_cast<UINT_PTR>(&impl), static_cast<UINT>(std::max(1, impl.Interval)),
                   &TimerTick);
    else
        ::KillTimer(window, reinterpret_cast<UINT_PTR>(&impl));
}

} // namespace

// Starts disabled: nothing ticks until SetEnabled(true).
TTimer::TTimer(TForm& /*owner*/, int interval) : impl_(std::make_unique<Impl>())
{
    impl_->Self = this;
    impl_->Interval = interval;
    LiveTimers().insert(impl_.get());
}

TTimer::~TTimer()
{
    // Stopped before its address leaves the set, so the system holds no timer under an address
    // that may be used again.
    impl_->Enabled = false;
    Arm(*impl_);
    LiveTimers().erase(impl_.get());
}

int TTimer::Interval() const
{
    return impl_->Interval;
}

void TTimer::SetInterval(int milliseconds)
{
    impl_->Interval = milliseconds;
    // A running timer starts a full new period; a disabled one just keeps the value for later.
    Arm(*impl_);
}

bool TTimer::Enabled() const
{
    return impl_->Enabled;
}

void TTimer::SetEnabled(bool enabled)
{
    impl_->Enabled = enabled;
    Arm(*impl_);
}

} // namespace pellarn
