#pragma once
// The rules of the form layer that do not depend on the toolkit: the tab chain and the controls that
// may take the focus, Enter and Escape, the message boxes' buttons and their Escape answer, the
// modal loop with the terminate request, the deferred calls and the busy mode's bookkeeping. Each
// form backend (Qt, Win32) implements the few hooks at the end of this file (and the one of
// form_tree.h) and the toolkit's part of TApplication, TForm and the controls; everything else is
// shared. Only backends include it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/forms/form_tree.h"

namespace pellarn {

// Message boxes.

enum class MessageIcon
{
    None,
    Warning,
    Error,
    Information,
    Question
};

struct MessageButton
{
    std::string Caption;
    TModalResult Result = TModalResult::OK;
};

// A message box as the backend shows it: the button of DefaultResult (the first one when None) is the
// default one (Enter), and Escape or the close box answers EscapeResult.
struct MessagePlan
{
    DialogKind Kind = DialogKind::Message;
    std::string Title;
    std::string Text; // lines joined with CRLF, as the caller gave them
    MessageIcon Icon = MessageIcon::None;
    std::vector<MessageButton> Buttons;
    TModalResult EscapeResult = TModalResult::OK;
    TModalResult DefaultResult = TModalResult::None;
    // The captions are the program's own, which a backend shows in place of the system's.
    bool OwnCaptions = false;
};

// The plain message box: the text, no icon, one OK button.
MessagePlan PlanMessage(const std::string& title, const std::string& text);
// The message dialog: the platform's own title and button captions for the type and buttons; Escape
// answers Cancel where there is one, else No, else the first button.
MessagePlan PlanQuestion(const std::string& text, DialogType type, DialogButtons buttons);
// A question of the program's own: Yes and No under the given title, byDefault the default button;
// Escape answers No, as in the message dialog.
MessagePlan PlanYesNo(const std::string& title, const std::string& text, TModalResult byDefault,
                      const YesNoCaptions& captions);
// The default error box: ErrorBoxText of the error's text, an error icon, one OK button.
MessagePlan PlanErrorBox(const std::string& title, std::string_view message);
// The message's lines joined with bare line feeds, as the toolkits' labels want them.
std::string LinesOf(const std::string& text);

// Focus and keys.

// The controls of a form or group box in tab order, each group box followed by its own controls.
std::vector<TControl*> TabChain(const TContainer& container);
// Shown on its own and in every container up to the form (whether or not the form is), and enabled.
bool ShownAndEnabled(const TControl& control);
// Whether some of the control lies inside the form's client area, each group box clipping what it
// holds: the option panel of the collapsed main window does not.
bool ShowsInClientArea(const TControl& control);
// A control that may take the focus: a button, check box, selected radio button (an unselected one is
// no tab stop, as with the native controls, but for the first of a group with none selected) or
// drop-down list with a tab order, shown and enabled.
bool IsFocusStop(const TControl& control);
// The text of the labels that are the control's prompt (FocusControl), in creation order, joined with
// blanks; for a radio button, the prompt of any radio button of its container. Empty without one.
std::string PromptOf(const TControl& control);
// The first focus stop of the form's chain that is in sight (below), nullptr if none.
TControl* FirstFocusStop(const TForm& form);
// Whether a control in front of it (created later in the same container, shown, and no label, which is
// drawn see-through) covers all of it, as the install run's progress bar covers the backup check box.
bool HiddenBehindAnother(const TControl& control);
// A focus stop that shows in the client area and is not hidden behind another control.
bool InSight(const TControl& control);
// Where the focus belongs when the given control has it (nullptr: none has): that control when it is
// in sight, else the first focus stop in sight, else nullptr.
TControl* FocusInSight(const TForm& form, TControl* focused);
// The next focus stop after the given control in the form's chain (before it, backward), wrapping
// round, that is in sight: Space or an arrow key must never change a control the user
// cannot see. nullptr if there is none but the given one; from nullptr, the first or last.
TControl* NextFocusStop(const TForm& form, const TControl* from, bool forward);
// The radio button that an arrow key moves the choice to: the next one of the same form or group box
// in tab order (the one before, backward), wrapping round, among those shown in the client area and
// enabled; nullptr if there is no other.
TRadioButton* NextInRadioGroup(const TRadioButton& from, bool forward);

// Where the focus goes when a control of the form is shown: nowhere new (nullptr) while the focused
// control is a focus stop that shows in the client area, else to the first such stop. A window whose
// controls appear one by one thus has its focus on the first of them, never on one the user cannot see.
TControl* FocusOnShow(const TForm& form, const TControl* focused);

// The form's first button of that kind that is shown and enabled.
TButton* ButtonOfKind(const TForm& form, ButtonKind kind);
// Enter on the form: the focused push button takes it, else the form's OK button. False when neither
// exists, so that the control itself may have the key.
[[nodiscard]] bool PressEnter(TForm& form, TButton* focused);
// Escape on the form: its Cancel button, else a modal form closes with Cancel. False when neither.
[[nodiscard]] bool PressEscape(TForm& form);

// The application's shared state.

// A nested event loop of the backend: Wait runs it until Quit is called or the program's state
// changes; callers test their condition around it.
class ModalLoop
{
  public:
    virtual ~ModalLoop() = default;
    virtual void Wait() = 0;
    virtual void Quit() = 0;
};

// One modal window open, innermost last on the stack.
struct ModalEntry
{
    ModalLoop* Loop = nullptr;
    TForm* Form = nullptr;        // nullptr for a message box
    std::function<void()> Cancel; // closes it with Cancel after a terminate request
    uint64_t Serial = 0;
};

// What a form's data holds in every backend.
struct FormState
{
    BorderStyle Border = BorderStyle::Single;
    FormPosition Position = FormPosition::Default;
    TModalResult Result = TModalResult::None;
    bool Modal = false;
    int Width = 0;
    int Height = 0;
    ContainerData Container; // its controls
};

// KeepResponsive lets the windows catch up at most this often.
constexpr std::chrono::milliseconds BusyPumpInterval{30};

// The application object's state and rules; the backend's application data derives from it.
class FormCore
{
  public:
    virtual ~FormCore() = default;

    std::string Title;
    std::string ExeName; // empty: the running program file
    TForm* MainForm = nullptr;
    std::vector<TForm*> Forms; // every form alive
    bool Terminated = false;
    bool TerminateQueued = false;
    std::vector<ModalEntry*> ModalStack;
    uint64_t NextSerial = 1;

    // The application's own deferred calls, run in order from the event loop, never while busy.
    std::deque<std::function<void()>> Deferred;
    bool DeferredPosted = false;

    // The busy mode: the modal depth at which each live BusyScope was taken, innermost last.
    std::vector<size_t> BusyLevels;
    int ProgramCloses = 0; // inside TForm::Close, whose close the busy mode lets through
    bool Pumped = false;   // the windows caught up once in this busy mode
    std::chrono::steady_clock::time_point LastPump;

    // A BusyScope is alive and no modal window is shown over it.
    bool Busy() const;
    void NotifyBusyChanged() { BusyChanged(); }
    // Repaints, answers the window manager and discards the user's input that is waiting.
    void PumpBusy();
    void Defer(std::function<void()> call);
    void PostDeferred();
    void RunDeferred();

    // Ends the innermost modal loop when its form's result is no longer None.
    void CheckModal();
    void RequestTerminate();
    // A modal window about to open: the form, or else the message box of the plan. After a terminate
    // request true is returned: the caller answers Cancel without showing it. Input made during a busy
    // handler is discarded first, so that it cannot reach the window that the handler opens.
    [[nodiscard]] bool RefuseModal(TForm* form, const MessagePlan* plan);
    // The window is shown and its loop about to run: tells the watch, if there is one.
    void Announce(TForm* form, const MessagePlan* plan, uint64_t serial);
    // The message box of the plan, shown modally; Cancel at once after a terminate request.
    TModalResult ShowMessageBox(const MessagePlan& plan);

  protected:
    // The backend's part: queue a call to the event loop; let the windows repaint and answer the
    // window manager while discarding the user's input; end the main loop; show a message box.
    virtual void PostCall(std::function<void()> call) = 0;
    virtual void PumpWindows() = 0;
    virtual void QuitMainLoop() = 0;
    virtual TModalResult RunMessageBox(const MessagePlan& plan) = 0;
    // The busy mode has begun or ended: assistive technology may be told.
    virtual void BusyChanged() {}

  private:
    void TerminateNow();
};

// What tests watch of the form layer (forms_testing.h): the program has no watch. Each call names a
// modal window by its form, or else by the plan of its message box.
class FormWatch
{
  public:
    virtual ~FormWatch() = default;
    // An application has been adopted or released: what was watched of the one before is done with.
    virtual void ApplicationChanged() = 0;
    // Closed at once with Cancel, never shown, after a terminate request.
    virtual void Refused(TForm* form, const MessagePlan* plan) = 0;
    // Shown as the modal window of that serial, its loop about to run.
    virtual void Opened(TForm* form, const MessagePlan* plan, uint64_t serial) = 0;
    // The busy mode let the windows catch up.
    virtual void Pumped() = 0;
};

// The watch of every application from now on; nullptr for none.
void WatchForms(FormWatch* watch);

// The running application, which its backend's constructor makes the one that Application() and
// Services() give, and its destructor gives up.
void AdoptApplication(TApplication& app);
void ReleaseApplication(TApplication& app);

// The hooks that each backend implements.

FormCore& Core();
FormState& StateOf(const TForm& form);
std::unique_ptr<ModalLoop> NewModalLoop();
// The form's window as the modal loop wants it: shown over the others, which take no input, or back
// to normal and hidden.
void OpenModalWindow(TForm& form);
void CloseModalWindow(TForm& form);

} // namespace pellarn
