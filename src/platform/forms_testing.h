#pragma once
// What tests see of the form layer and do to it, beside what the program uses (forms.h): the modal
// windows shown, answered as a user would, and the user's input synthesised on the real widgets. Only
// tests include this header, and only they link its library (pellarn_forms_testing), whose recorder
// watches every application from its start; the program records nothing. Input to a window behind a
// modal one, or to a hidden or disabled control, is dropped, as the real input would be.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"

namespace pellarn {

enum class Key
{
    Enter,
    Escape,
    Space,
    Tab,
    Up,
    Down
};

// A modal window as it was shown, for tests that answer it and check what the user saw.
struct ShownDialog
{
    DialogKind Kind = DialogKind::Form;
    std::string Title;
    std::string Text; // the message as given, CRLF kept; a form's caption
    TForm* Form = nullptr;
    bool ClosedByTerminate = false; // closed by itself after a terminate request, never waiting
    // Press the button of that result (a form: its button of the OK or Cancel kind) on the real widget.
    std::function<void(TModalResult)> Press;
    // Type a key into the window, to its focused control.
    std::function<void(Key)> Type;
    // A message box's button captions, in their order.
    std::vector<std::string> Buttons;
};

// Called once a modal window is shown, from inside its modal loop, as the user's answer would come.
using DialogHook = std::function<void(const ShownDialog&)>;

// The running application's hook; a new application starts with none.
void SetDialogHook(DialogHook hook);
// Every modal window that the running application showed, message boxes included, in order.
const std::vector<ShownDialog>& ShownDialogs();
// How often the running application's busy mode let the windows catch up.
uint64_t BusyPumps();
// The running application runs as if its program file were at that Windows-style path.
void SetExeName(const std::string& path);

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

struct MessagePlan;
// Each form backend's testing part: Press and Type of the message box of the plan, which has just been
// shown as the modal window of that serial; they do nothing once it has closed.
void AnswerMessageBox(ShownDialog& shown, const MessagePlan& plan, uint64_t serial);

} // namespace pellarn
