/*
 * Keeps the tree of forms, group boxes and controls, linked by plain pointers both ways: a
 * container's data lists its children, and a control's state points to the data of its parent. A
 * control's Parent must be set before it joins, opens a box container or is asked for its form, as
 * these follow the pointer unchecked. The lists own nothing, so controls and forms have to leave
 * them when destroyed.
 */
#include "platform/forms/form_tree.h"

#include <algorithm>

#include "platform/forms/form_core.h"

namespace pellarn {
namespace {

void CollectControls(const ContainerData& container, std::vector<TControl*>& all)
{
    for (TControl* control : container.Children) {
        all.push_back(control);
        if (const auto& own = StateOf(*control).OwnContainer)
            CollectControls(*own, all);
    }
}

} // namespace

// The live list, not a copy: creating or destroying a control in this container while looping over
// it invalidates the loop.
const std::vector<TControl*>& ControlsOf(const TContainer& container)
{
    return FormsBackend::Container(container).Children;
}

const TContainer& ParentOf(const TControl& control)
{
    return *StateOf(control).Parent->Self;
}

const TContainer* InnerOf(const TControl& control)
{
    return dynamic_cast<const TGroupBox*>(&control);
}

const TControl* BoxOf(const TContainer& container)
{
    return FormsBackend::Container(container).Box;
}

std::vector<TControl*> AllControls(const TContainer& container)
{
    std::vector<TControl*> all;
    CollectControls(FormsBackend::Container(container), all);
    return all;
}

TForm& TContainer::OwnerForm() const
{
    return *container_->Form;
}

int TControl::TabOrder() const
{
    return StateOf(*this).TabOrder;
}

TForm& TControl::OwnerForm() const
{
    return *StateOf(*this).Parent->Form;
}

ButtonKind TButton::Kind() const
{
    return StateOf(*this).Button;
}

void OpenFormContainer(TForm& form)
{
    ContainerData& container = StateOf(form).Container;
    container.Form = &form;
    container.Self = &form;
    // The container is a member of the form's state, so that state must stay at its address as
    // long as the form is used.
    FormsBackend::SetContainer(form, &container);
}

void OpenBoxContainer(TGroupBox& box)
{
    ControlState& state = StateOf(box);
    state.OwnContainer = std::make_unique<ContainerData>();
    // Copied from the parent, so a control in nested boxes reaches its form in one step. The
    // parent's container must therefore be open already.
    state.OwnContainer->Form = state.Parent->Form;
    state.OwnContainer->Self = &box;
    state.OwnContainer->Box = &box;
    FormsBackend::SetContainer(box, state.OwnContainer.get());
}

void JoinContainer(TControl& control)
{
    ControlState& state = StateOf(control);
    state.Self = &control;
    // Appending keeps creation order, which the focus rules also read as front to back order, the
    // last in front.
    state.Parent->Children.push_back(&control);
}

void LeaveContainer(TControl& control)
{
    auto& siblings = StateOf(control).Parent->Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &control), siblings.end());
}

void JoinForms(TForm& form)
{
    Core().Forms.push_back(&form);
}

void LeaveForms(TForm& form)
{
    FormCore& core = Core();
    core.Forms.erase(std::remove(core.Forms.begin(), core.Forms.end(), &form), core.Forms.end());
    // Otherwise the application would keep a pointer to a destroyed main form.
    if (core.MainForm == &form)
        core.MainForm = nullptr;
}

} // namespace pellarn
