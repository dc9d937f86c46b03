#pragma once
// The Qt side of the form layer: the data behind forms, controls and the application, and the widget
// classes that give them their behaviour. Only the files of this folder include it.

#include <QCheckBox>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"

class QApplication;
class QMessageBox;

namespace pellarn {

struct ContainerData
{
    QWidget* Widget = nullptr;
    TForm* Form = nullptr;
    std::vector<TControl*> Children; // in creation order
};

struct TControl::Impl
{
    ~Impl();

    QPointer<QWidget> Widget;
    ContainerData* Parent = nullptr;
    TControl* Self = nullptr;
    int TabOrder = -1;
    ButtonKind Kind = ButtonKind::Normal;
    std::unique_ptr<ContainerData> OwnContainer; // a group box's
    bool ChangingByProgram = false;              // a combo box's selection set by program
};

class FormWidget : public QWidget
{
  public:
    explicit FormWidget(TForm& form) : form_(form) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TForm& form_;
};

struct TForm::Impl
{
    std::unique_ptr<FormWidget> Widget;
    ContainerData Container;
    BorderStyle Border = BorderStyle::Single;
    FormPosition Position = FormPosition::Default;
    TModalResult Result = TModalResult::None;
    bool Modal = false;
    bool CentrePending = false; // centred over the main form, to be centred again once framed
    bool Watched = false;       // its native window's expose events reach the form
    bool ExposeAwaited = false; // exposed, or its first exposure awaited, since it was last shown
    int Width = 0;
    int Height = 0;
};

// A label that reports clicks as native labels do: a click on release inside it, and a double
// click on the second press, which is no click of its own. It keeps itself sized to its text in its
// current font, whether the text or the font (its form's or its own) changes.
class LabelWidget : public QLabel
{
  public:
    std::function<void()> Clicked;
    std::function<void()> DoubleClicked;
    void SetText(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

// Check boxes and radio buttons take a click anywhere inside their designed bounds, not only on the
// indicator and the text.
class CheckBoxWidget : public QCheckBox
{
  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

class RadioButtonWidget : public QRadioButton
{
  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

struct ModalEntry
{
    QEventLoop* Loop = nullptr;
    TForm* Form = nullptr;        // nullptr for a message box
    std::function<void()> Cancel; // closes it with Cancel after a terminate request
    uint64_t Serial = 0;
};

struct TApplication::Impl
{
    std::unique_ptr<QApplication> OwnedApplication;
    int Argc = 1;
    char ProgramName[16] = "pellarn-setup";
    char* Argv[2] = {ProgramName, nullptr};

    QObject Context; // queued calls die with the application object
    std::string Title;
    std::string ExeName; // empty: the running program file
    TForm* MainForm = nullptr;
    std::vector<TForm*> Forms; // every form alive
    bool Terminated = false;
    bool TerminateQueued = false;
    QEventLoop* MainLoop = nullptr;
    std::vector<ModalEntry*> ModalStack;
    uint64_t NextSerial = 1;
    DialogHook Hook;
    std::vector<ShownDialog> Shown;

    // The application's own deferred calls, run in order from the event loop, never while busy.
    std::deque<std::function<void()>> Deferred;
    bool DeferredPosted = false;

    // The busy mode: the modal depth at which each live BusyScope was taken, innermost last.
    std::vector<size_t> BusyLevels;
    std::unique_ptr<QObject> InputFilter;
    int ProgramCloses = 0; // inside TForm::Close, whose close event the busy mode lets through
    bool Pumped = false;   // KeepResponsive has let the windows catch up once in this busy mode
    std::chrono::steady_clock::time_point LastPump;
    uint64_t Pumps = 0; // times the busy mode let the windows catch up, for tests

    // A BusyScope is alive and no modal window is shown over it.
    bool Busy() const;
    // Repaints, answers the window manager and discards the user's input that is waiting.
    void PumpBusy();
    void Defer(std::function<void()> call);
    void PostDeferred();
    void RunDeferred();

    // Ends the innermost modal loop when its form's result is no longer None.
    void CheckModal();
    void TerminateNow();
    void Announce(ShownDialog shown, uint64_t serial);
    TModalResult RunMessageBox(DialogKind kind, const std::string& title, const std::string& text, int icon,
                               const std::vector<std::pair<std::string, TModalResult>>& buttons,
                               TModalResult escapeResult);
};

struct FormsBackend
{
    static ContainerData& Container(const TContainer& container) { return *container.container_; }
    static void SetContainer(TContainer& container, ContainerData* data) { container.container_ = data; }
    static TForm::Impl& Form(const TForm& form) { return *form.impl_; }
    static TControl::Impl& Control(const TControl& control) { return *control.impl_; }
    static TApplication::Impl& App() { return *Application().impl_; }
    static std::unique_ptr<TControl::Impl> NewControl(TContainer& parent, QWidget* widget, Design design);
};

// KeepResponsive lets the windows catch up at most this often.
constexpr std::chrono::milliseconds BusyPumpInterval{30};

// The application-wide filter that discards the user's input while the busy mode is in effect.
std::unique_ptr<QObject> MakeBusyInputFilter(TApplication::Impl& app);

// The host faces for a face that the forms name, in order of preference, and the font made of them.
QStringList HostFamilies(const std::string& face);
QFont HostFont(const FontSpec& font);
// Gives the application's own windows (message boxes) the faces of the forms.
void SetApplicationFont();

// Every button of the form's controls, group boxes included, in creation order.
std::vector<TButton*> ButtonsOf(TForm& form);
TButton* ButtonOfKind(TForm& form, ButtonKind kind);

// Synthetic input on a widget, dropped where real input would not arrive.
bool AcceptsInput(QWidget* widget);
void SendClick(QWidget* widget);
void SendKey(QWidget* window, Key key);

QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

} // namespace pellarn
