#pragma once
// The user's input, synthesised on the real widgets: what a mouse or a keyboard would deliver. For
// tests, which script the user's side of a run. Input to a window behind a modal one, or to a hidden
// or disabled control, is dropped, as the real input would be.

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"

namespace pellarn {

// Press and release the left mouse button inside the control.
void UserClick(TControl& control);
// Two clicks in quick succession: press, release, double-click press, release.
void UserDoubleClick(TControl& control);
// A key pressed and released on the form's focused control.
void UserKey(TForm& form, Key key);
// Choose an item of the list with the arrow keys, as a user would.
void UserSelect(TComboBox& combo, int index);
// The form's close box.
void UserClose(TForm& form);

} // namespace pellarn
