/*
 * Works out from the control tree which control may have the focus, where Tab, the arrow keys and
 * showing a control lead it, and which button Enter and Escape press. Nothing is cached: each call
 * reads the tree afresh, so the answers follow the current visibility, choice and geometry. The
 * tests build on one another: IsFocusStop needs ShownAndEnabled, InSight adds clipping and
 * covering, and NextFocusStop looks for the first control in the flattened tab chain that passes
 * InSight. PressEnter and PressEscape act on the form, while the focus functions return a control
 * and leave moving the focus to their caller.
 */
#include <algorithm>

#include "platform/forms/form_core.h"

namespace pellarn {
namespace {

// Tab orders are compared within one container only. With A (order 1) and a box B (order 0) that
// holds C (order 5), the chain is B, C, A. A box with a negative order drops out together with all
// it holds, since the recursion runs over the kept stops.
void CollectTabChain(const TContainer& container, std::vector<TControl*>& chain)
{
    std::vector<TControl*> stops;
    for (TControl* control : ControlsOf(container))
        if (control->TabOrder() >= 0)
            stops.push_back(control);
    // Stable, so that controls with equal tab orders stay in creation order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* control : stops) {
        // The box itself goes into the chain too; NextFocusStop passes over it because IsFocusStop
        // accepts no group box.
        chain.push_back(control);
        if (const TContainer* inner = InnerOf(*control))
            CollectTabChain(*inner, chain);
    }
}

struct Rect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool Empty() const { return Right <= Left || Bottom <= Top; }
};

Rect Intersect(Rect a, Rect b)
{
    return Rect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
}

// In the coordinates of the control's own container, so two results compare directly only between
// siblings.
Rect BoundsOf(const TControl& control)
{
    return Rect{control.Left(), control.Top(), control.Left() + control.Width(),
                control.Top() + control.Height()};
}

// The first shown and enabled button of the kind, in creation order, a group box's own controls in its
// place.
TButton* FindButton(const TContainer& container, ButtonKind kind)
{
    for (TControl* control : ControlsOf(container)) {
        if (auto* button = dynamic_cast<TButton*>(control);
            button != nullptr && button->Kind() == kind && ShownAndEnabled(*button))
            return button;
        // Depth first: a button in an earlier box wins over a later one beside that box. A hidden
        // or disabled box yields nothing, since ShownAndEnabled also checks the boxes around a
        // button.
        if (const TContainer* inner = InnerOf(*control))
            if (TButton* found = FindButton(*inner, kind))
                return found;
    }
    return nullptr;
}

// The radio buttons of the container that may take the choice, in tab order.
std::vector<TRadioButton*> RadioGroupOf(const TContainer& container)
{
    // Radio buttons in a nested group box are not looked at: each container is a group of its own.
    std::vector<TRadioButton*> group;
    for (TControl* control : ControlsOf(container))
        if (auto* radio = dynamic_cast<TRadioButton*>(control); radio != nullptr && radio->TabOrder() >= 0 &&
                                                                ShownAndEnabled(*radio) &&
                                                                ShowsInClientArea(*radio))
            group.push_back(radio);
    std::stable_sort(group.begin(), group.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return group;
}

void CollectPrompts(const TContainer& container, const TControl& control, std::vector<const TLabel*>& labels)
{
    const auto* radio = dynamic_cast<const TRadioButton*>(&control);
    for (TControl* inner : ControlsOf(container)) {
        if (const auto* label = dynamic_cast<const TLabel*>(inner); label != nullptr && label->FocusControl) {
            const TControl* target = label->FocusControl;
            // Containers are told apart by address. One label pointing at any radio button of a
            // group thus prompts for all of that group.
            if (target == &control ||
                (radio != nullptr && dynamic_cast<const TRadioButton*>(target) != nullptr &&
                 &ParentOf(*target) == &ParentOf(control)))
                labels.push_back(label);
        }
        if (const TContainer* box = InnerOf(*inner))
            CollectPrompts(*box, control, labels);
    }
}

} // namespace

std::string PromptOf(const TControl& control)
{
    std::vector<const TLabel*> labels;
    CollectPrompts(control.OwnerForm(), control, labels);
    // In reading order, top to bottom.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const TLabel* a, const TLabel* b) { return a->Top() < b->Top(); });
    std::string prompt;
    for (const TLabel* label : labels) {
        if (!prompt.empty())
            prompt += ' ';
        prompt += label->Caption();
    }
    return prompt;
}

std::vector<TControl*> TabChain(const TContainer& container)
{
    std::vector<TControl*> chain;
    CollectTabChain(container, chain);
    return chain;
}

bool ShownAndEnabled(const TControl& control)
{
    // BoxOf gives nullptr for the form, which ends the walk before the form's own state is asked.
    for (const TControl* inner = &control; inner != nullptr; inner = BoxOf(ParentOf(*inner)))
        if (!inner->Visible() || !inner->Enabled())
            return false;
    return true;
}

bool ShowsInClientArea(const TControl& control)
{
    // Walk outwards, keeping the part of the control that each container lets show, in that
    // container's coordinates.
    Rect shown = BoundsOf(control);
    const TContainer* container = &ParentOf(control);
    while (const TControl* box = BoxOf(*container)) {
        // The box clips in its own coordinates, then the rest is shifted into those of the
        // container around it. A control at 10..110 in a box 80 wide at Left 50 is cut to 10..80
        // and becomes 60..130. A part once empty stays empty through further steps, so no early
        // exit is needed.
        shown = Intersect(shown, Rect{0, 0, box->Width(), box->Height()});
        shown.Left += box->Left();
        shown.Right += box->Left();
        shown.Top += box->Top();
        shown.Bottom += box->Top();
        container = &ParentOf(*box);
    }
    const TForm& form = control.OwnerForm();
    return !Intersect(shown, Rect{0, 0, form.ClientWidth(), form.ClientHeight()}).Empty();
}

bool IsFocusStop(const TControl& control)
{
    if (control.TabOrder() < 0 || !ShownAndEnabled(control))
        return false;
    if (const auto* radio = dynamic_cast<const TRadioButton*>(&control)) {
        if (radio->Checked())
            return true;
        // A group with no choice yet is entered at its first button.
        const std::vector<TRadioButton*> group = RadioGroupOf(ParentOf(control));
        // The group holds only radio buttons that are usable and show in the client area. A
        // checked one that is hidden or disabled does not count, and the first usable one then
        // becomes the stop.
        return !group.empty() && group.front() == radio &&
               std::none_of(group.begin(), group.end(), [](TRadioButton* other) { return other->Checked(); });
    }
    // Labels and group boxes end here as false. A new kind of control must be added to this list
    // before Tab can reach it.
    return dynamic_cast<const TButton*>(&control) != nullptr ||
           dynamic_cast<const TCheckBox*>(&control) != nullptr ||
           dynamic_cast<const TComboBox*>(&control) != nullptr;
}

bool HiddenBehindAnother(const TControl& control)
{
    const std::vector<TControl*>& siblings = ControlsOf(ParentOf(control));
    const auto at = std::find(siblings.begin(), siblings.end(), &control);
    // A control that its parent does not list, as before JoinContainer, has no place in the order
    // and counts as uncovered.
    if (at == siblings.end())
        return false;
    const Rect bounds = BoundsOf(control);
    // Children are kept in creation order, so those after the control lie in front of it. One of
    // them must cover the whole rectangle, shared edges included; two that cover half each do not
    // hide it.
    for (auto front = at + 1; front != siblings.end(); ++front) {
        if (!(*front)->Visible() || dynamic_cast<const TLabel*>(*front) != nullptr)
            continue;
        const Rect cover = BoundsOf(**front);
        if (cover.Left <= bounds.Left && cover.Top <= bounds.Top && cover.Right >= bounds.Right &&
            cover.Bottom >= bounds.Bottom)
            return true;
    }
    return false;
}

bool InSight(const TControl& control)
{
    return IsFocusStop(control) && ShowsInClientArea(control) && !HiddenBehindAnother(control);
}

TControl* FocusInSight(const TForm& form, TControl* focused)
{
    if (focused != nullptr && InSight(*focused))
        return focused;
    return FirstFocusStop(form);
}

TControl* FirstFocusStop(const TForm& form)
{
    // nullptr is never in the chain, so the search starts at its first entry.
    return NextFocusStop(form, nullptr, true);
}

TControl* NextFocusStop(const TForm& form, const TControl* from, bool forward)
{
    std::vector<TControl*> chain = TabChain(form);
    if (!forward)
        std::reverse(chain.begin(), chain.end());
    const auto at = std::find(chain.begin(), chain.end(), from);
    // In the chain A, B, C, going on from B starts at index 2 and tries C, then A, then meets B
    // and stops. A control outside the chain starts at 0. With an empty chain the loop does not
    // run, so the remainder is never taken by zero.
    const size_t start = at == chain.end() ? 0 : static_cast<size_t>(at - chain.begin()) + 1;
    for (size_t step = 0; step < chain.size(); ++step) {
        TControl* next = chain[(start + step) % chain.size()];
        if (next == from)
            break;
        if (InSight(*next))
            return next;
    }
    return nullptr;
}

TRadioButton* NextInRadioGroup(const TRadioButton& from, bool forward)
{
    std::vector<TRadioButton*> group = RadioGroupOf(ParentOf(from));
    if (!forward)
        std::reverse(group.begin(), group.end());
    // The group is filtered, so a radio button that is itself hidden, disabled or without a tab
    // order is not found and gets nullptr.
    const auto at = std::find(group.begin(), group.end(), &from);
    if (at == group.end() || group.size() < 2)
        return nullptr;
    return std::next(at) == group.end() ? group.front() : *std::next(at);
}

// Unlike FocusInSight, this keeps a focused control that another one covers. nullptr means either
// that the focus stays or that no stop was found, so the caller cannot tell the two apart.
TControl* FocusOnShow(const TForm& form, const TControl* focused)
{
    if (focused != nullptr && IsFocusStop(*focused) && ShowsInClientArea(*focused))
        return nullptr;
    return FirstFocusStop(form);
}

TButton* ButtonOfKind(const TForm& form, ButtonKind kind)
{
    return FindButton(form, kind);
}

bool PressEnter(TForm& form, TButton* focused)
{
    // A focused button that is hidden or disabled does not swallow the key; the OK button gets its
    // turn.
    if (focused != nullptr && ShownAndEnabled(*focused)) {
        focused->Click();
        return true;
    }
    if (TButton* button = ButtonOfKind(form, ButtonKind::OK)) {
        button->Click();
        return true;
    }
    return false;
}

bool PressEscape(TForm& form)
{
    // The Cancel button comes first: where there is a usable one, its click is all that happens
    // and no modal result is set here.
    if (TButton* button = ButtonOfKind(form, ButtonKind::Cancel)) {
        button->Click();
        return true;
    }
    if (form.Modal()) {
        form.SetModalResult(TModalResult::Cancel);
        return true;
    }
    return false;
}

} // namespace pellarn
