#pragma once
// The form: a top-level window at its designed client size, shown normally or modally.

#include <memory>
#include <string>

#include "platform/component.h"

namespace pellarn {

enum class TModalResult
{
    None = 0,
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7
};

enum class BorderStyle
{
    Single,    // fixed size; system menu, minimise and maximise buttons
    Dialog,    // fixed size; close box only
    ToolWindow // thin caption; close box only
};

enum class FormPosition
{
    Default,       // where the system puts it
    MainFormCenter // centred over the main window when shown
};

class TForm : public TObject, public TContainer
{
  public:
    TForm();
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int width);
    void SetClientHeight(int height);

    void SetBorderStyle(BorderStyle style);
    void SetPosition(FormPosition position);
    // The form's font, which its controls take unless they have their own. Sizes are pixels as
    // designed: nothing is scaled with the screen's density. A form starts with the platform's
    // user-interface font at the size whose text widths fit the layouts designed at 96 dpi.
    void SetFont(const FontSpec& font);

    // Shows the form; nothing is shown after a terminate request.
    void Show();
    void Hide();
    bool Visible() const;
    // Closes the form as its close box does: a modal form with the result Cancel; the main form ends
    // the program.
    void Close();

    // Shows the form modally and returns once its modal result is anything but None. After a terminate
    // request it returns Cancel at once.
    TModalResult ShowModal();
    bool Modal() const;
    TModalResult ModalResult() const;
    void SetModalResult(TModalResult result);

    // Draws the form anew at once, without handling any user input.
    void Repaint();
    // Moves the keyboard focus off a control that the user cannot see (hidden, disabled, covered by a
    // control in front of it, outside the client area) onto the first one that can be seen, so that a
    // key never changes what nobody sees. A focus that can be seen stays where it is.
    void KeepFocusInSight();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;

    friend struct FormsBackend;
};

} // namespace pellarn
