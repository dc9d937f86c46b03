#pragma once
// The application object: title, program file, event loop, terminate request, message boxes and the
// default error box. Every event handler runs through HandleEvent, which shows an escaping error in
// the default error box and lets the program go on.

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
};

// Called once a modal window is shown, from inside its modal loop, as the user's answer would come.
using DialogHook = std::function<void(const ShownDialog&)>;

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
    TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons, int helpContext);

    // The handler that asks for it runs on to its end; the program ends when control is back in the
    // event loop. Every modal window open then, or opened afterwards, closes at once with Cancel, and
    // no window is shown again.
    void Terminate() override;
    bool Terminated() const override;

    // The program file's path, Windows-style: ProgramFilePath() unless set here, as tests do to run the
    // program from a folder of their own.
    std::string ExeName() const override;
    void SetExeName(const std::string& path);

    // The default error box: the error's own text (see ErrorBoxText), an error icon, one OK button.
    void ShowException(const std::exception& error);
    // Runs an event handler; an error that escapes it ends it and goes to the default error box.
    void HandleEvent(const std::function<void()>& handler);

    void SetDialogHook(DialogHook hook);
    // Every modal window shown, message boxes included, in order.
    const std::vector<ShownDialog>& ShownDialogs() const;

    struct Impl;

  private:
    void AdoptForm(std::unique_ptr<TForm> form);
    friend struct FormsBackend;

    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

// The running application; one must exist.
TApplication& Application();

// The plain message box and the message dialog of the running application.
void ShowMessage(const std::string& text);
TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons, int helpContext);

// Pure: the text of the default error box for an error's text: a full stop is added when the text's
// last byte sorts above "." in byte order.
std::string ErrorBoxText(std::string_view message);

} // namespace pellarn
