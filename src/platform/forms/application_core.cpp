#include <cstdlib>
#include <utility>

#include "platform/forms/form_core.h"
#include "platform/program_file.h"

namespace pellarn {
namespace {

TApplication* current = nullptr;

} // namespace

void AdoptApplication(TApplication& app)
{
    current = &app;
    SetServices(&app);
}

void ReleaseApplication(TApplication& app)
{
    if (current != &app)
        return;
    current = nullptr;
    SetServices(nullptr);
}

TApplication& Application()
{
    if (current == nullptr)
        std::abort(); // a form or message box without an application object is a programming error
    return *current;
}

bool FormCore::Busy() const
{
    return !BusyLevels.empty() && BusyLevels.back() >= ModalStack.size();
}

void FormCore::PumpBusy()
{
    ++Pumps;
    PumpWindows();
    Pumped = true;
    LastPump = std::chrono::steady_clock::now();
}

void FormCore::Defer(std::function<void()> call)
{
    Deferred.push_back(std::move(call));
    PostDeferred();
}

void FormCore::PostDeferred()
{
    if (DeferredPosted || Deferred.empty())
        return;
    DeferredPosted = true;
    PostCall([this] { RunDeferred(); });
}

void FormCore::RunDeferred()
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

void FormCore::CheckModal()
{
    if (ModalStack.empty())
        return;
    ModalEntry* top = ModalStack.back();
    if (top->Form != nullptr && top->Form->ModalResult() != TModalResult::None)
        top->Loop->Quit();
}

void FormCore::RequestTerminate()
{
    Terminated = true;
    if (TerminateQueued)
        return;
    TerminateQueued = true;
    Defer([this] { TerminateNow(); });
}

void FormCore::TerminateNow()
{
    for (ModalEntry* entry : ModalStack) {
        entry->Cancel();
        entry->Loop->Quit();
    }
    for (TForm* form : Forms)
        form->Hide();
    QuitMainLoop();
}

bool FormCore::RefuseModal(ShownDialog shown)
{
    if (Terminated) {
        shown.ClosedByTerminate = true;
        Shown.push_back(std::move(shown));
        return true;
    }
    if (Busy())
        PumpBusy();
    return false;
}

void FormCore::Announce(ShownDialog shown, uint64_t serial)
{
    Shown.push_back(shown);
    Defer([this, shown = std::move(shown), serial] {
        if (Hook && !ModalStack.empty() && ModalStack.back()->Serial == serial)
            Hook(shown);
    });
}

TModalResult FormCore::ShowMessageBox(const MessagePlan& plan)
{
    ShownDialog shown;
    shown.Kind = plan.Kind;
    shown.Title = plan.Title;
    shown.Text = plan.Text;
    for (const MessageButton& button : plan.Buttons)
        shown.Buttons.push_back(button.Caption);
    if (RefuseModal(shown))
        return TModalResult::Cancel;
    return RunMessageBox(plan, std::move(shown));
}

const std::string& TApplication::Title() const
{
    return Core().Title;
}

void TApplication::SetTitle(const std::string& title)
{
    Core().Title = title;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (Core().MainForm == nullptr)
        Core().MainForm = form.get();
    forms_.push_back(std::move(form));
}

TForm* TApplication::MainForm() const
{
    return Core().MainForm;
}

void TApplication::Terminate()
{
    Core().RequestTerminate();
}

bool TApplication::Terminated() const
{
    return Core().Terminated;
}

std::string TApplication::ExeName() const
{
    return Core().ExeName.empty() ? ProgramFilePath() : Core().ExeName;
}

void TApplication::SetExeName(const std::string& path)
{
    Core().ExeName = path;
}

void TApplication::ShowMessage(const std::string& text)
{
    Core().ShowMessageBox(PlanMessage(Core().Title, text));
}

TModalResult TApplication::MessageDlg(const std::string& text, DialogType type, DialogButtons buttons,
                                      int /*helpContext*/)
{
    return Core().ShowMessageBox(PlanQuestion(text, type, buttons));
}

TModalResult TApplication::AskYesNo(const std::string& text, TModalResult byDefault,
                                    const YesNoCaptions& captions)
{
    return Core().ShowMessageBox(PlanYesNo(Core().Title, text, byDefault, captions));
}

void TApplication::ShowException(const std::exception& error)
{
    Core().ShowMessageBox(PlanErrorBox(Core().Title, error.what()));
}

void TApplication::HandleEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
    Core().CheckModal();
}

void TApplication::SetDialogHook(DialogHook hook)
{
    Core().Hook = std::move(hook);
}

const std::vector<ShownDialog>& TApplication::ShownDialogs() const
{
    return Core().Shown;
}

bool TApplication::Busy() const
{
    return Core().Busy();
}

void TApplication::KeepResponsive()
{
    FormCore& core = Core();
    if (!core.Busy())
        return;
    if (core.Pumped && std::chrono::steady_clock::now() - core.LastPump < BusyPumpInterval)
        return;
    core.PumpBusy();
}

BusyScope::BusyScope()
{
    FormCore& core = Core();
    const bool first = core.BusyLevels.empty();
    if (first)
        core.Pumped = false;
    core.BusyLevels.push_back(core.ModalStack.size());
    if (first)
        core.NotifyBusyChanged();
}

BusyScope::~BusyScope()
{
    FormCore& core = Core();
    // Input made since the last pass must not reach the windows once the busy mode is over.
    if (core.Busy())
        core.PumpBusy();
    core.BusyLevels.pop_back();
    if (core.BusyLevels.empty())
        core.NotifyBusyChanged();
    core.PostDeferred();
}

void ShowMessage(const std::string& text)
{
    Application().ShowMessage(text);
}

TModalResult MessageDlg(const std::string& text, DialogType type, DialogButtons buttons, int helpContext)
{
    return Application().MessageDlg(text, type, buttons, helpContext);
}

TModalResult AskYesNo(const std::string& text, TModalResult byDefault, const YesNoCaptions& captions)
{
    return Application().AskYesNo(text, byDefault, captions);
}

} // namespace pellarn
