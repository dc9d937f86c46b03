#pragma once
// The application object: title, program file, event loop, terminate request, message boxes and the
// default error box. Every event handler runs through HandleEvent, which shows an escaping error in
// the default error box and lets the program go on.
//
// A long synchronous handler (the install run) takes a BusyScope for its whole length and calls
// Application().KeepResponsive() between its steps, as often as once per copied file. Meanwhile the
// windows repaint and answer the window manager, so no "not responding" prompt comes up, but every
// input of the user is discarded for good: mouse, keys, the close box, Alt+F4 and a session's end
// request have no effect, neither during the run nor after it. A message box or modal form that the
// handler shows takes input as usual; the busy mode resumes once it is closed. The handler's own
// TForm::Close and Terminate work as usual, and the deferred work of a terminate request runs once the
// scope has ended. A raised error leaves the handler through the scope, so the default error box comes
// after the busy mode.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/application_services.h"
#include "platform/form.h"

namespace pellarn {

enum class DialogType
{
    Warning,
    Error,
    Information,
    Confirmation
};

enum DialogButton : unsigned
{
    ButtonYes = 1u << 0,
    ButtonNo = 1u << 1,
    ButtonOK = 1u << 2,
    ButtonCancel = 1u << 3
};
using DialogButtons = unsigned; // DialogButton values joined with |

enum class DialogKind
{
    Form,     // a form shown with ShowModal
    Message,  // the plain message box
    Question, // a message dialog with its own buttons
    Error     // the default error box
};

// The captions of a question's two buttons; by default the platform's own.
struct YesNoCaptions
{
    std::string Yes = "はい(&Y)";
    std::string No = "いいえ(&N)";
};

class TApplication : public ApplicationServices
{
  public:
    // Creates the platform's application object when there is none yet.
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const;
    void SetTitle(const std::string& title);

    // Creates a form owned by the application; the first one created is the main form, whose closing
    // ends the program.
    template <class Form, class... Args> Form& CreateForm(Args&&... args)
    {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        Form& created = *form;
        AdoptForm(std::move(form));
        return created;
    }
    TForm* MainForm() const;

    // Shows the main form and runs the event loop until the program is told to end or the main form
    // is closed.
    void Run();

    void ShowMessage(const std::string& text) override;
    [[nodiscard]] TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons,
                                          int helpContext);
    // A question of the program's own, beyond the message dialogs: Yes and No in a box titled with the
    // application title; byDefault (Yes or No) is the button that Enter presses; Escape answers No.
    [[nodiscard]] TModalResult AskYesNo(const std::string& text, TModalResult byDefault,
                                        const YesNoCaptions& captions = YesNoCaptions());

    // The handler that asks for it runs on to its end; the program ends when control is back in the
    // event loop. Every modal window open then, or opened afterwards, closes at once with Cancel, and
    // no window is shown again.
    void Terminate() override;
    bool Terminated() const override;

    // The program file's path, Windows-style: ProgramFilePath(), unless a test runs the program from a
    // folder of its own (SetExeName of forms_testing.h).
    std::string ExeName() const override;

    // The default error box: the error's own text (see ErrorBoxText), an error icon, one OK button.
    void ShowException(const std::exception& error);
    // Runs an event handler; an error that escapes it ends it and goes to the default error box.
    void HandleEvent(const std::function<void()>& handler);

    // Whether the busy mode of a BusyScope is in effect: a scope is alive and no modal window that was
    // shown after it is open.
    bool Busy() const;
    // Inside a BusyScope, between the steps of the handler: lets the windows repaint and answer the
    // window manager, and discards the user's input that came meanwhile. It does real work at most
    // every few tens of milliseconds, so it may be called as often as once per file. Runs no timer and
    // no deferred work of the program. Outside the busy mode it does nothing.
    void KeepResponsive();

    struct Impl;

  private:
    void AdoptForm(std::unique_ptr<TForm> form);
    friend struct FormsBackend;

    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

// The running application; one must exist.
TApplication& Application();

// The busy mode of the running application for the scope's lifetime (see the head of this file).
// Scopes may nest; each ends the busy mode it began.
class BusyScope
{
  public:
    BusyScope();
    // Discards the input that is still waiting before the busy mode ends.
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// The plain message box and the message dialog of the running application.
void ShowMessage(const std::string& text);
[[nodiscard]] TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons,
                                      int helpContext);
[[nodiscard]] TModalResult AskYesNo(const std::string& text, TModalResult byDefault,
                                    const YesNoCaptions& captions = YesNoCaptions());

// Pure: the text of the default error box for an error's text: a full stop is added when the text's
// last byte sorts above "." in byte order.
std::string ErrorBoxText(std::string_view message);

} // namespace pellarn
