/*
 * Plays the user's clicks, keys, selections and closes by sending Qt events straight to widgets.
 * Since such events bypass the window system, each action first asks AcceptsInput and does nothing
 * where a real user would be blocked. Events are handled before the sending call returns, so a
 * handler's effects are already in place when the next step runs.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <utility>
#include <vector>

#include "platform/forms_testing.h"
#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// Aims at the widget's centre. The buttons argument is the state after the event: the left button
// for a press, none for its release.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButtons buttons)
{
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void SendKeyTo(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The key's code and the text it types.
std::pair<int, QString> KeyStrokeOf(Key key)
{
    switch (key) {
    case Key::Enter:
        return {Qt::Key_Return, QStringLiteral("\r")};
    case Key::Escape:
        return {Qt::Key_Escape, QStringLiteral("\x1b")};
    case Key::Space:
        return {Qt::Key_Space, QStringLiteral(" ")};
    case Key::Tab:
        return {Qt::Key_Tab, QStringLiteral("\t")};
    case Key::Up:
        return {Qt::Key_Up, QString()};
    case Key::Down:
        return {Qt::Key_Down, QString()};
    }
    return {Qt::Key_unknown, QString()};
}

void SendClick(QWidget* widget)
{
    if (!AcceptsInput(widget))
        return;
    SendMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::NoButton);
}

void SendKey(QWidget* window, Key key)
{
    if (!AcceptsInput(window))
        return;
    // With no focused child the window itself gets the key, so a form's Enter and Escape handling
    // still works.
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    const auto [code, text] = KeyStrokeOf(key);
    SendKeyTo(target, code, text);
}

} // namespace

void UserClick(TControl& control)
{
    SendClick(FormsBackend::Control(control).Widget);
}

void UserDoubleClick(TControl& control)
{
    QWidget* widget = FormsBackend::Control(control).Widget;
    if (!AcceptsInput(widget))
        return;
    SendMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::NoButton);
    // The second press arrives as a double-click event, in the order Qt delivers: press, release,
    // double-click, release.
    SendMouse(widget, QEvent::MouseButtonDblClick, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::NoButton);
}

void UserKey(TForm& form, Key key)
{
    SendKey(FormsBackend::Form(form).Widget.get(), key);
}

void UserSelect(TComboBox& combo, int index)
{
    auto* widget = static_cast<QComboBox*>(FormsBackend::Control(combo).Widget.data());
    if (!AcceptsInput(widget) || index < 0 || index >= widget->count())
        return;
    widget->setFocus(Qt::MouseFocusReason);
    // Steps with the arrow keys as a user would, so each row passed is selected on the way: from
    // index 1 to 3 takes two Down presses.
    while (widget->currentIndex() != index) {
        const int before = widget->currentIndex();
        SendKeyTo(widget, before < index ? Qt::Key_Down : Qt::Key_Up, QString());
        if (widget->currentIndex() == before)
            return; // the list took no step: stop rather than spin
    }
}

void UserClose(TForm& form)
{
    QWidget* widget = FormsBackend::Form(form).Widget.get();
    if (AcceptsInput(widget))
        widget->close();
}

void AnswerMessageBox(ShownDialog& shown, const MessagePlan& plan, uint64_t /*serial*/)
{
    // The box has just been shown as the application's modal window.
    QPointer<QWidget> box = QApplication::activeModalWidget();
    std::vector<std::pair<QString, TModalResult>> buttons;
    for (const MessageButton& button : plan.Buttons)
        buttons.emplace_back(ToQt(button.Caption), button.Result);
    // The handlers outlive this call, so they hold the button list by copy and the box by
    // QPointer, which turns null once the box is destroyed.
    shown.Press = [box, buttons](TModalResult result) {
        if (!box)
            return;
        // The result is mapped back to its caption, and the button is found by comparing that
        // caption with the shown text, so the two must match exactly. A result the plan does not
        // offer clicks nothing.
        for (const auto& [caption, buttonResult] : buttons)
            if (buttonResult == result)
                for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                    if (button->text() == caption)
                        SendClick(button);
    };
    shown.Type = [box](Key key) {
        if (box)
            SendKey(box, key);
    };
}

} // namespace pellarn
