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

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/forms/form_core.h"
#include "platform/forms/form_tree.h"

class QApplication;
class QMessageBox;

namespace pellarn {

struct TControl::Impl : ControlState
{
    ~Impl();

    QPointer<QWidget> Widget;
    bool ChangingByProgram = false; // a combo box's selection set by program
};

class FormWidget : public QWidget
{
  public:
    explicit FormWidget(TForm& form) : form_(form) {}
    TForm& Form() const { return form_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TForm& form_;
};

struct TForm::Impl : FormState
{
    std::unique_ptr<FormWidget> Widget;
    bool CentrePending = false; // centred over the main form, to be centred again once framed
    bool Watched = false;       // its native window's expose events reach the form
    bool ExposeAwaited = false; // exposed, or its first exposure awaited, since it was last shown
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

struct TApplication::Impl : FormCore
{
    std::unique_ptr<QApplication> OwnedApplication;
    int Argc = 1;
    char ProgramName[16] = "pellarn-setup";
    char* Argv[2] = {ProgramName, nullptr};

    QObject Context; // queued calls die with the application object
    QEventLoop* MainLoop = nullptr;
    std::unique_ptr<QObject> InputFilter;

  protected:
    void PostCall(std::function<void()> call) override;
    void PumpWindows() override;
    void QuitMainLoop() override;
    TModalResult RunMessageBox(const MessagePlan& plan) override;
    void BusyChanged() override;
};

// The application-wide filter that discards the user's input while the busy mode is in effect.
std::unique_ptr<QObject> MakeBusyInputFilter(TApplication::Impl& app);

// The host faces for a face that the forms name, in order of preference, and the font made of them.
QStringList HostFamilies(const std::string& face);
QFont HostFont(const FontSpec& font);
// Gives the application's own windows (message boxes) the faces of the forms.
void SetApplicationFont();

// The forms' presentation to assistive technology (AT-SPI): roles, names, states and actions.
void InstallAccessibility();
// Makes each label with a FocusControl the label of that control: AT-SPI clients name a drop-down list by
// its label, as its own name is the selected item.
void LinkPrompts(TForm& form);
// Tells assistive technology that the form's caption, and so the name of its progress bar, changed.
void AnnounceCaption(TForm& form);

// The control of the form whose widget that is, nullptr if none.
TControl* ControlOf(const TForm& form, const QWidget* widget);

// Whether input may reach the widget now: shown, enabled, and in the modal window if one is open.
bool AcceptsInput(QWidget* widget);

QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

} // namespace pellarn
