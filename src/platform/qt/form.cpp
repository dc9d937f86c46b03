#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

Qt::WindowFlags FlagsOf(BorderStyle style)
{
    const Qt::WindowFlags common = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    switch (style) {
    case BorderStyle::Single:
        return Qt::Window | common | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
               Qt::WindowMaximizeButtonHint;
    case BorderStyle::Dialog:
        return Qt::Dialog | common | Qt::WindowSystemMenuHint;
    case BorderStyle::ToolWindow:
        return Qt::Tool | common;
    }
    return Qt::Window;
}

void PrepareFocus(TForm& form)
{
    const std::vector<TControl*> chain = TabChain(form);
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(FormsBackend::Control(*chain[i - 1]).Widget,
                             FormsBackend::Control(*chain[i]).Widget);
    if (TControl* first = FirstFocusStop(form))
        FormsBackend::Control(*first).Widget->setFocus(Qt::TabFocusReason);
}

// The size of the form's frame: known once the window manager has framed the form; until then
// taken to be as much bigger than the client area as the main form's, which the same manager framed.
QSize FrameSize(const QWidget& widget, const QWidget* mainWidget)
{
    const QSize frame = widget.frameGeometry().size();
    if (frame != widget.size() || mainWidget == nullptr)
        return frame;
    return widget.size() + (mainWidget->frameGeometry().size() - mainWidget->size());
}

// Centres the form's frame over the main form's frame, or over the screen while the main form is not
// shown.
void PlaceForm(TForm& form)
{
    TForm::Impl& impl = FormsBackend::Form(form);
    if (impl.Position != FormPosition::MainFormCenter)
        return;
    QRect over;
    const QWidget* mainWidget = nullptr;
    TForm* mainForm = Application().MainForm();
    if (mainForm != nullptr && mainForm != &form && mainForm->Visible()) {
        mainWidget = FormsBackend::Form(*mainForm).Widget.get();
        over = mainWidget->frameGeometry();
    } else if (QScreen* screen = QApplication::primaryScreen())
        over = screen->availableGeometry();
    else
        return;
    const QSize size = FrameSize(*impl.Widget, mainWidget);
    QPoint place(over.x() + (over.width() - size.width()) / 2,
                 over.y() + (over.height() - size.height()) / 2);
    // Never above or left of the screen, where the title bar could not be reached.
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        place.setX(std::max(place.x(), desktop.left()));
        place.setY(std::max(place.y(), desktop.top()));
    }
    impl.Widget->move(place);
}

// A shown window that grows keeps its whole frame on its screen where the screen can hold it: it moves
// up or left as far as it runs off, but never above or left of the screen, where its title bar could
// not be reached.
void KeepOnScreen(QWidget& widget, const QRect& frame)
{
    const QScreen* screen = widget.screen();
    if (screen == nullptr)
        return;
    const QRect desktop = screen->availableGeometry();
    QPoint place = frame.topLeft();
    if (frame.bottom() > desktop.bottom())
        place.setY(std::max(desktop.top(), desktop.bottom() + 1 - frame.height()));
    if (frame.right() > desktop.right())
        place.setX(std::max(desktop.left(), desktop.right() + 1 - frame.width()));
    if (place != frame.topLeft())
        widget.move(place);
}

// A dialog stands over the main window as its transient: window managers keep it with the main
// window, minimise it with it and bring it back with it. The main window stays the dialog's owner in
// code. A dialog shown while the main window is minimised brings the main window back with it.
void KeepWithMainForm(TForm& form)
{
    TForm* mainForm = Application().MainForm();
    if (mainForm == nullptr || mainForm == &form)
        return;
    QWidget* mainWidget = FormsBackend::Form(*mainForm).Widget.get();
    QWidget* widget = FormsBackend::Form(form).Widget.get();
    if (!mainWidget->isVisible() || mainWidget->windowHandle() == nullptr)
        return;
    widget->winId();
    widget->windowHandle()->setTransientParent(mainWidget->windowHandle());
    if (mainWidget->isMinimized())
        mainWidget->showNormal();
}

} // namespace

void FormWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        auto* focused = dynamic_cast<TButton*>(ControlOf(form_, focusWidget()));
        if (focused != nullptr && !AcceptsInput(FormsBackend::Control(*focused).Widget))
            focused = nullptr;
        if (PressEnter(form_, focused))
            return;
    } else if (key == Qt::Key_Escape) {
        if (PressEscape(form_))
            return;
    }
    QWidget::keyPressEvent(event);
}

void FormWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A window manager frames the form after it is shown, and only then are its frame's size and the
    // main form's final place known: the form is centred again, once.
    TForm::Impl& impl = FormsBackend::Form(form_);
    if (impl.CentrePending && isVisible() && frameGeometry().size() != size()) {
        impl.CentrePending = false;
        PlaceForm(form_);
    }
}

void FormWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    TForm* mainForm = Application().MainForm();
    if (event->type() != QEvent::WindowStateChange || !isVisible() || mainForm == nullptr)
        return;
    QWidget* mainWidget = FormsBackend::Form(*mainForm).Widget.get();
    if (mainForm != &form_) {
        // A dialog goes where its main window goes: a dialog minimised alone would leave the main window
        // on screen with its input held by a window that cannot be seen.
        if (isMinimized() && mainWidget->isVisible() && !mainWidget->isMinimized())
            mainWidget->showMinimized();
        return;
    }
    if (isMinimized())
        return;
    // The main window restored brings back the dialogs that were minimised with it.
    for (TForm* form : FormsBackend::App().Forms) {
        QWidget* widget = FormsBackend::Form(*form).Widget.get();
        if (form != &form_ && widget->isVisible() && widget->isMinimized()) {
            widget->showNormal();
            widget->raise();
            widget->activateWindow();
        }
    }
}

bool FormWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        FormsBackend::Form(form_).ExposeAwaited = true;
    return QWidget::eventFilter(watched, event);
}

void FormWidget::closeEvent(QCloseEvent* event)
{
    if (form_.Modal()) {
        event->ignore();
        form_.SetModalResult(TModalResult::Cancel);
        return;
    }
    event->accept();
    if (Application().MainForm() == &form_)
        Application().Terminate();
}

TForm::TForm() : impl_(std::make_unique<Impl>())
{
    impl_->Widget = std::make_unique<FormWidget>(*this);
    OpenFormContainer(*this);
    impl_->Widget->setWindowFlags(FlagsOf(impl_->Border));
    impl_->Widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // The platform's face at 11 pixels takes about the text widths of the 96-dpi layouts.
    SetFont(FontSpec{"", 11});
    JoinForms(*this);
}

TForm::~TForm()
{
    LeaveForms(*this);
}

std::string TForm::Caption() const
{
    return FromQt(impl_->Widget->windowTitle());
}

void TForm::SetCaption(const std::string& caption)
{
    const QString title = ToQt(caption);
    if (title == impl_->Widget->windowTitle())
        return;
    impl_->Widget->setWindowTitle(title);
    AnnounceCaption(*this);
}

void TForm::SetClientWidth(int width)
{
    impl_->Width = width;
    impl_->Widget->setFixedSize(impl_->Width, impl_->Height);
}

void TForm::SetClientHeight(int height)
{
    impl_->Height = height;
    QWidget& widget = *impl_->Widget;
    const QRect frame = widget.frameGeometry();
    const QSize decoration = frame.size() - widget.size();
    widget.setFixedSize(impl_->Width, impl_->Height);
    if (widget.isVisible())
        KeepOnScreen(widget, QRect(frame.topLeft(), widget.size() + decoration));
}

void TForm::SetBorderStyle(BorderStyle style)
{
    impl_->Border = style;
    const bool shown = impl_->Widget->isVisible();
    impl_->Widget->setWindowFlags(FlagsOf(style));
    if (shown)
        impl_->Widget->show();
}

void TForm::SetFont(const FontSpec& font)
{
    impl_->Widget->setFont(HostFont(font));
}

void TForm::Show()
{
    if (Application().Terminated())
        return;
    QWidget* widget = impl_->Widget.get();
    if (!widget->isVisible()) {
        PlaceForm(*this);
        impl_->CentrePending = impl_->Position == FormPosition::MainFormCenter;
        impl_->ExposeAwaited = false;
        PrepareFocus(*this);
        LinkPrompts(*this);
        KeepWithMainForm(*this);
    }
    if (!impl_->Watched) {
        widget->winId();
        widget->windowHandle()->installEventFilter(widget);
        impl_->Watched = true;
    }
    widget->show();
    // The offscreen platform of the tests has no stacking of windows.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        widget->raise();
        widget->activateWindow();
    }
}

void TForm::Hide()
{
    impl_->CentrePending = false;
    impl_->Widget->hide();
}

bool TForm::Visible() const
{
    return impl_->Widget->isVisible();
}

void TForm::Close()
{
    // The busy mode discards the user's close requests, not the program's own.
    TApplication::Impl& app = FormsBackend::App();
    ++app.ProgramCloses;
    impl_->Widget->close();
    --app.ProgramCloses;
}

FormState& StateOf(const TForm& form)
{
    return FormsBackend::Form(form);
}

void OpenModalWindow(TForm& form)
{
    FormsBackend::Form(form).Widget->setWindowModality(Qt::ApplicationModal);
    form.Show();
}

void CloseModalWindow(TForm& form)
{
    form.Hide();
    FormsBackend::Form(form).Widget->setWindowModality(Qt::NonModal);
}

void TForm::KeepFocusInSight()
{
    QWidget* widget = impl_->Widget.get();
    TControl* focused = ControlOf(*this, widget->focusWidget());
    TControl* target = FocusInSight(*this, focused);
    if (target != nullptr && target != focused)
        FormsBackend::Control(*target).Widget->setFocus(Qt::OtherFocusReason);
}

void TForm::Repaint()
{
    QWidget* widget = impl_->Widget.get();
    QWindow* window = widget->windowHandle();
    if (window == nullptr || !widget->isVisible())
        return;
    // A window just shown is on screen only once the display server has exposed it, and a paint
    // before that is lost: its first exposure is awaited, once for each showing, unless it is minimised.
    // Later, a window that is minimised or covered is simply not painted. Only the display's own
    // events are taken meanwhile, never the user's input.
    if (!impl_->ExposeAwaited) {
        QDeadlineTimer deadline(2000);
        while (!impl_->ExposeAwaited && widget->isVisible() && !widget->isMinimized() &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers,
                                            20);
        impl_->ExposeAwaited = true;
    }
    if (window->isExposed())
        widget->repaint();
}

} // namespace pellarn
