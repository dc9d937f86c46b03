#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/paths.h"
#include "platform/qt/backend.h"
#include "platform/qt/focus_stops.h"

namespace pellarn {
namespace {

TApplication* current = nullptr;

// The captions and titles of the message dialog are the platform's own texts.
std::string DialogTitle(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return "警告";
    case DialogType::Error:
        return "エラー";
    case DialogType::Information:
        return "情報";
    case DialogType::Confirmation:
        return "確認";
    }
    return "";
}

QMessageBox::Icon DialogIcon(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return QMessageBox::Warning;
    case DialogType::Error:
        return QMessageBox::Critical;
    case DialogType::Information:
        return QMessageBox::Information;
    case DialogType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Message texts join their lines with CRLF; the label wants bare line feeds.
QString DisplayText(const std::string& text)
{
    QString shown = ToQt(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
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

std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

TApplication::TApplication() : impl_(std::make_unique<Impl>())
{
    if (QApplication::instance() == nullptr) {
        // Positions and sizes are pixels as designed, whatever the screen's density.
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        impl_->OwnedApplication = std::make_unique<QApplication>(impl_->Argc, impl_->Argv);
    }
    // Our own loops decide when the program ends, not the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    SetApplicationFont();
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
    current = this;
    SetServices(this);
}

TApplication::~TApplication()
{
    while (!forms_.empty())
        forms_.pop_back();
    if (current == this) {
        current = nullptr;
        SetServices(nullptr);
    }
}

TApplication& Application()
{
    if (current == nullptr)
        std::abort(); // a form or message box without an application object is a programming error
    return *current;
}

const std::string& TApplication::Title() const
{
    return impl_->Title;
}

void TApplication::SetTitle(const std::string& title)
{
    // Kept here, not as Qt's display name, which Qt would append to every other window's title.
    impl_->Title = title;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (impl_->MainForm == nullptr)
        impl_->MainForm = form.get();
    forms_.push_back(std::move(form));
}

TForm* TApplication::MainForm() const
{
    return impl_->MainForm;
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

void TApplication::Terminate()
{
    impl_->Terminated = true;
    if (impl_->TerminateQueued)
        return;
    impl_->TerminateQueued = true;
    impl_->Defer([impl = impl_.get()] { impl->TerminateNow(); });
}

bool TApplication::Terminated() const
{
    return impl_->Terminated;
}

std::string TApplication::ExeName() const
{
    return impl_->ExeName.empty() ? ProgramFilePath() : impl_->ExeName;
}

void TApplication::SetExeName(const std::string& path)
{
    impl_->ExeName = path;
}

void TApplication::ShowMessage(const std::string& text)
{
    impl_->RunMessageBox(DialogKind::Message, impl_->Title, text, QMessageBox::NoIcon,
                         {{"OK", TModalResult::OK}}, TModalResult::OK);
}

TModalResult TApplication::MessageDlg(const std::string& text, DialogType type, DialogButtons buttons,
                                      int /*helpContext*/)
{
    std::vector<std::pair<std::string, TModalResult>> shown;
    if (buttons & ButtonYes)
        shown.emplace_back("はい(&Y)", TModalResult::Yes);
    if (buttons & ButtonNo)
        shown.emplace_back("いいえ(&N)", TModalResult::No);
    if (buttons & ButtonOK)
        shown.emplace_back("OK", TModalResult::OK);
    if (buttons & ButtonCancel)
        shown.emplace_back("キャンセル", TModalResult::Cancel);
    if (shown.empty())
        shown.emplace_back("OK", TModalResult::OK);
    // Escape answers Cancel where there is one, else No, else the only button.
    TModalResult escape = shown.front().second;
    if (buttons & ButtonCancel)
        escape = TModalResult::Cancel;
    else if (buttons & ButtonNo)
        escape = TModalResult::No;
    return impl_->RunMessageBox(DialogKind::Question, DialogTitle(type), text, DialogIcon(type), shown,
                                escape);
}

void TApplication::ShowException(const std::exception& error)
{
    impl_->RunMessageBox(DialogKind::Error, impl_->Title, ErrorBoxText(error.what()), QMessageBox::Critical,
                         {{"OK", TModalResult::OK}}, TModalResult::OK);
}

void TApplication::HandleEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
    impl_->CheckModal();
}

void TApplication::SetDialogHook(DialogHook hook)
{
    impl_->Hook = std::move(hook);
}

const std::vector<ShownDialog>& TApplication::ShownDialogs() const
{
    return impl_->Shown;
}

void TApplication::Impl::Defer(std::function<void()> call)
{
    Deferred.push_back(std::move(call));
    PostDeferred();
}

void TApplication::Impl::PostDeferred()
{
    if (DeferredPosted || Deferred.empty())
        return;
    DeferredPosted = true;
    QMetaObject::invokeMethod(
        &Context, [this] { RunDeferred(); }, Qt::QueuedConnection);
}

void TApplication::Impl::RunDeferred()
{
    DeferredPosted = false;
    // A call that opens a modal window posts the next run for its loop; the busy mode keeps the rest
    // until it ends or a modal window opens over it.
    while (!Deferred.empty() && !Busy()) {
        std::function<void()> call = std::move(Deferred.front());
        Deferred.pop_front();
        call();
    }
}

void TApplication::Impl::CheckModal()
{
    if (ModalStack.empty())
        return;
    ModalEntry* top = ModalStack.back();
    if (top->Form != nullptr && top->Form->ModalResult() != TModalResult::None)
        top->Loop->quit();
}

void TApplication::Impl::TerminateNow()
{
    for (ModalEntry* entry : ModalStack) {
        entry->Cancel();
        entry->Loop->quit();
    }
    for (TForm* form : Forms)
        form->Hide();
    if (MainLoop != nullptr)
        MainLoop->quit();
}

void TApplication::Impl::Announce(ShownDialog shown, uint64_t serial)
{
    Shown.push_back(shown);
    Defer([this, shown = std::move(shown), serial] {
        if (Hook && !ModalStack.empty() && ModalStack.back()->Serial == serial)
            Hook(shown);
    });
}

TModalResult
TApplication::Impl::RunMessageBox(DialogKind kind, const std::string& title, const std::string& text,
                                  int icon, const std::vector<std::pair<std::string, TModalResult>>& buttons,
                                  TModalResult escapeResult)
{
    ShownDialog shown;
    shown.Kind = kind;
    shown.Title = title;
    shown.Text = text;
    if (Terminated) {
        shown.ClosedByTerminate = true;
        Shown.push_back(shown);
        return TModalResult::Cancel;
    }
    // Input made during a busy handler must not reach the box that the handler opens.
    if (Busy())
        PumpBusy();

    QMessageBox box(static_cast<QMessageBox::Icon>(icon), ToQt(title), DisplayText(text));
    box.setTextFormat(Qt::PlainText);
    std::map<QAbstractButton*, TModalResult> results;
    for (const auto& [caption, result] : buttons) {
        QPushButton* button = box.addButton(ToQt(caption), QMessageBox::AcceptRole);
        results[button] = result;
        if (result == escapeResult)
            box.setEscapeButton(button);
        if (results.size() == 1)
            box.setDefaultButton(button);
    }
    WidenForTitle(box);

    QEventLoop loop;
    TModalResult answer = TModalResult::None;
    bool closed = false;
    QObject::connect(&box, &QDialog::finished, &loop, [&] {
        QAbstractButton* clicked = box.clickedButton();
        answer = results.count(clicked) != 0 ? results[clicked] : escapeResult;
        closed = true;
        loop.quit();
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

    QPointer<QMessageBox> guarded(&box);
    shown.Press = [guarded, results](TModalResult result) {
        for (const auto& [button, buttonResult] : results)
            if (guarded && buttonResult == result)
                SendClick(button);
    };
    shown.Type = [guarded](Key key) {
        if (guarded)
            SendKey(guarded, key);
    };
    Announce(shown, entry.Serial);

    while (!closed)
        loop.exec();
    ModalStack.pop_back();
    box.hide();
    return answer;
}

void ShowMessage(const std::string& text)
{
    Application().ShowMessage(text);
}

TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons, int helpContext)
{
    return Application().MessageDlg(text, type, buttons, helpContext);
}

} // namespace pellarn
