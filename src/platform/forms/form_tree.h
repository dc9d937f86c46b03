#pragma once
// The tree of a form's controls as every form backend keeps it: the data behind a form or group box
// (its controls in creation order), what a control's data holds of its place in the tree, the walks
// over the tree, the bookkeeping of forms and controls, and the backends' access to the data behind
// the form layer's objects. The toolkit's own data (widgets, windows) stays in each backend's
// TControl::Impl, which derives from ControlState. Only backends and the shared rules include it.

#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"

namespace pellarn {

// The data behind a form or a group box.
struct ContainerData
{
    TForm* Form = nullptr;
    TContainer* Self = nullptr;      // the form or group box whose container this is
    TControl* Box = nullptr;         // the group box, nullptr for a form
    std::vector<TControl*> Children; // in creation order
};

// What a control's data holds in every backend.
struct ControlState
{
    ContainerData* Parent = nullptr;
    TControl* Self = nullptr;
    int TabOrder = -1;
    ButtonKind Button = ButtonKind::Normal;      // a button's
    std::unique_ptr<ContainerData> OwnContainer; // a group box's
};

// The backends' access to the data behind forms, controls and the application, which each backend
// defines.
struct FormsBackend
{
    static ContainerData& Container(const TContainer& container) { return *container.container_; }
    static void SetContainer(TContainer& container, ContainerData* data) { container.container_ = data; }
    static TForm::Impl& Form(const TForm& form) { return *form.impl_; }
    static TControl::Impl& Control(const TControl& control) { return *control.impl_; }
    static TApplication::Impl& App() { return *Application().impl_; }
};

// The hook that each backend implements: the tree part of the control's data.
ControlState& StateOf(const TControl& control);

// The controls of a form or group box in creation order.
const std::vector<TControl*>& ControlsOf(const TContainer& container);
// The container that holds the control, and a group box's own container (nullptr for other controls).
const TContainer& ParentOf(const TControl& control);
const TContainer* InnerOf(const TControl& control);
// The group box that the container is, nullptr for a form.
const TControl* BoxOf(const TContainer& container);
// Every control of the form or group box in creation order, each group box followed by its own.
std::vector<TControl*> AllControls(const TContainer& container);

// A form's container, set up by its constructor.
void OpenFormContainer(TForm& form);
// A group box's own container, made by its constructor once the box has its data.
void OpenBoxContainer(TGroupBox& box);
// A control joins its container's controls once constructed, and leaves them when destroyed.
void JoinContainer(TControl& control);
void LeaveContainer(TControl& control);
// A form joins the application's forms once made, and leaves them (and its place as the main form)
// when destroyed.
void JoinForms(TForm& form);
void LeaveForms(TForm& form);

} // namespace pellarn
