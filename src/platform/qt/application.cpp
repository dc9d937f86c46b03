#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/posix/stop_requests.h"
#include "platform/program_file.h"
#include "platform/qt/backend.h"
#include "platform/qt/focus_stops.h"

namespace pellarn {
namespace {

QMessageBox::Icon IconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A window manager writes the title into the box's frame, beside the buttons of its title bar, and
// cuts it where the box is too narrow: the box takes the width of the title in a bold face, as title
// bars draw it, and room for the window's icon, three buttons and the space between them, within the
// screen.
void WidenForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() * 3 / 4);
    const QMargins margins = grid->contentsMargins();
    grid->addItem(
        new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QString ToQt(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text)
{
    return text.toStdString();
}

TApplication::TApplication() : impl_(std::make_unique<Impl>())
{
    if (QApplication::instance() == nullptr) {
        // Positions and sizes are pixels as designed, whatever the screen's density or the desktop's
        // font resolution; only a desktop scale factor (QT_SCREEN_SCALE_FACTORS, QT_SCALE_FACTOR)
        // grows them. The styles size their markers, arrows and frames by the font resolution, which
        // under a scale factor is 96 divided by it: at 96 they grow with the text and the windows.
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
        impl_->OwnedApplication = std::make_unique<QApplication>(impl_->Argc, impl_->Argv);
    }
    // Our own loops decide when the program ends, not the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    SetApplicationFont();
    InstallAccessibility();
    // The filter installed last sees the input first: the busy mode discards the Tab key before the
    // tab stops take it.
    qApp->installEventFilter(MakeFocusStopFilter(&impl_->Context));
    impl_->InputFilter = MakeBusyInputFilter(*impl_);
    qApp->installEventFilter(impl_->InputFilter.get());
    // The end of the session would cut a busy handler short: it is refused while one runs.
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &impl_->Context,
        [impl = impl_.get()](QSessionManager& manager) {
            if (impl->Busy() && manager.allowsInteraction())
                manager.cancel();
        },
        Qt::DirectConnection);
    // A stop request (SIGTERM at a desktop's logout) ends the program from its event loop, also while
    // it waits for the user; a run under way stops at its next safe point, and no window opens again.
    if (const int wake = host::StopRequestWakeDescriptor(); wake >= 0) {
        auto* notifier = new QSocketNotifier(wake, QSocketNotifier::Read, &impl_->Context);
        QObject::connect(notifier, &QSocketNotifier::activated, &impl_->Context, [this, notifier] {
            notifier->setEnabled(false);
            Terminate();
        });
    }
    AdoptApplication(*this);
}

TApplication::~TApplication()
{
    while (!forms_.empty())
        forms_.pop_back();
    ReleaseApplication(*this);
}

void TApplication::Run()
{
    if (impl_->Terminated)
        return;
    if (impl_->MainForm != nullptr)
        impl_->MainForm->Show();
    QEventLoop loop;
    impl_->MainLoop = &loop;
    while (!impl_->Terminated)
        loop.exec();
    impl_->MainLoop = nullptr;
}

FormCore& Core()
{
    return FormsBackend::App();
}

class QtModalLoop : public ModalLoop
{
  public:
    void Wait() override { loop_.exec(); }
    void Quit() override { loop_.quit(); }

  private:
    QEventLoop loop_;
};

std::unique_ptr<ModalLoop> NewModalLoop()
{
    return std::make_unique<QtModalLoop>();
}

void TApplication::Impl::PostCall(std::function<void()> call)
{
    QMetaObject::invokeMethod(&Context, std::move(call), Qt::QueuedConnection);
}

void TApplication::Impl::QuitMainLoop()
{
    if (MainLoop != nullptr)
        MainLoop->quit();
}

TModalResult TApplication::Impl::RunMessageBox(const MessagePlan& plan)
{
    QMessageBox box(IconOf(plan.Icon), ToQt(plan.Title), ToQt(LinesOf(plan.Text)));
    box.setTextFormat(Qt::PlainText);
    std::map<QAbstractButton*, TModalResult> results;
    for (const MessageButton& choice : plan.Buttons) {
        QPushButton* button = box.addButton(ToQt(choice.Caption), QMessageBox::AcceptRole);
        results[button] = choice.Result;
        if (choice.Result == plan.EscapeResult)
            box.setEscapeButton(button);
        if (plan.DefaultResult == TModalResult::None ? results.size() == 1
                                                     : choice.Result == plan.DefaultResult)
            box.setDefaultButton(button);
    }
    WidenForTitle(box);

    QtModalLoop loop;
    TModalResult answer = TModalResult::None;
    bool closed = false;
    QObject::connect(&box, &QDialog::finished, &box, [&] {
        QAbstractButton* clicked = box.clickedButton();
        answer = results.count(clicked) != 0 ? results[clicked] : plan.EscapeResult;
        closed = true;
        loop.Quit();
    });

    ModalEntry entry;
    entry.Loop = &loop;
    entry.Serial = NextSerial++;
    entry.Cancel = [&] {
        if (closed)
            return;
        answer = TModalResult::Cancel;
        closed = true;
        box.hide();
    };
    ModalStack.push_back(&entry);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();

    Announce(nullptr, &plan, entry.Serial);

    while (!closed)
        loop.Wait();
    ModalStack.pop_back();
    box.hide();
    return answer;
}

} // namespace pellarn
