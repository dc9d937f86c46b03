#pragma once
// The controls that forms hold as named fields. Each is created at its designed place inside its
// container; a control created later stands in front of one created earlier.

#include <memory>
#include <string>

#include "platform/component.h"

namespace pellarn {

class TControl : public TObject
{
  public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetBounds(int left, int top, int width, int height);

    // The control's own visibility, whether or not its form is shown.
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    bool Enabled() const;
    void SetEnabled(bool enabled);

    // A progress bar shows no caption: it is the bar's name for assistive technology. A drop-down
    // list has none.
    std::string Caption() const;
    void SetCaption(const std::string& caption);

    int TabOrder() const;
    TForm& OwnerForm() const;

    struct Impl;

  protected:
    explicit TControl(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;

    friend struct FormsBackend;
};

// A label that sizes itself to its text.
class TLabel : public TControl
{
  public:
    TLabel(TContainer& parent, Design design, const std::string& caption);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // The control that the label is the prompt of: assistive technology names that control (for a
    // radio button, its whole group) by the label's text.
    TControl* FocusControl = nullptr;
};

enum class ButtonKind
{
    Normal,
    OK,    // the form's default button (Enter); closes a modal form with the result OK
    Cancel // the form's cancel button (Escape); closes a modal form with the result Cancel
};

class TButton : public TControl
{
  public:
    TButton(TContainer& parent, Design design, const std::string& caption,
            ButtonKind kind = ButtonKind::Normal);

    ButtonKind Kind() const;
    // What a press of the button does: the modal result of its kind, then OnClick.
    void Click();

    TNotifyEvent OnClick;
};

class TCheckBox : public TControl
{
  public:
    TCheckBox(TContainer& parent, Design design, const std::string& caption);

    bool Checked() const;
    // Raises no OnClick: only the user's click does.
    void SetChecked(bool checked);

    TNotifyEvent OnClick;
};

// Radio buttons in the same container form one group: selecting one clears the others.
class TRadioButton : public TControl
{
  public:
    TRadioButton(TContainer& parent, Design design, const std::string& caption);

    bool Checked() const;
    void SetChecked(bool checked);
};

class TGroupBox : public TControl, public TContainer
{
  public:
    TGroupBox(TContainer& parent, Design design, const std::string& caption);
    ~TGroupBox() override;

    using TControl::OwnerForm;
};

// A drop-down list to choose from, without typing.
class TComboBox : public TControl
{
  public:
    TComboBox(TContainer& parent, Design design);

    void SetFont(const FontSpec& font);
    void SetItemHeight(int height);

    void AddItem(const std::string& text);
    void ClearItems();
    int ItemCount() const;
    std::string Item(int index) const;

    // -1 when nothing is selected. Setting it raises no OnChange: only the user's choice does.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The selected item's text, empty when nothing is selected.
    std::string Text() const;

    TNotifyEvent OnChange;
};

class TProgressBar : public TControl
{
  public:
    TProgressBar(TContainer& parent, Design design);

    int Min() const;
    int Max() const;
    int Position() const;
    void SetMin(int min);
    void SetMax(int max);
    // Kept within Min and Max; the bar is drawn anew at once.
    void SetPosition(int position);
};

// A timer of the event loop, owned by its form; it has no window of its own.
class TTimer : public TObject
{
  public:
    explicit TTimer(TForm& owner, int interval = 1000);
    ~TTimer() override;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval() const;
    void SetInterval(int milliseconds);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pellarn
