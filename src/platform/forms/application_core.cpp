/*
 * Holds the one current application object and the logic shared by its forms and message boxes:
 * deferred calls, modal loops, busy mode and termination. Event handlers run through HandleEvent,
 * which shows their exceptions and then lets CheckModal end a modal loop that has its result.
 * Message boxes pass through RefuseModal before they open, so a terminate request stops them. Work
 * queued with Defer runs from a posted call and waits while a BusyScope is in force; the scope's
 * destructor posts it again.
 */
#include <cstdlib>
#include <utility>

#include "platform/forms/form_core.h"
#include "platform/program_file.h"

namespace pellarn {
namespace {

TApplication* current = nullptr;
FormWatch* watch = nullptr;

} // namespace

// The pointer is not owned: the watch must outlive its registration, and null ends the notices.
void WatchForms(FormWatch* formWatch)
{
    watch = formWatch;
}

void AdoptApplication(TApplication& app)
{
    current = &app;
    SetServices(&app);
    if (watch != nullptr)
        watch->ApplicationChanged();
}

void ReleaseApplication(TApplication& app)
{
    // Releasing an application that is not the current one must leave the current one and its
    // services in place.
    if (current != &app)
        return;
    current = nullptr;
    SetServices(nullptr);
    if (watch != nullptr)
        watch->ApplicationChanged();
}

TApplication& Application()
{
    if (current == nullptr)
        std::abort(); // a form or message box without an application object is a programming error
    return *current;
}

bool FormCore::Busy() const
{
    // Each level is the modal depth at which a BusyScope began. A scope begun at depth 1 is busy
    // while the depth is 1; a modal window opened over it makes the depth 2, and 1 >= 2 is false,
    // so that window gets its input.
    return !BusyLevels.empty() && BusyLevels.back() >= ModalStack.size();
}

void FormCore::PumpBusy()
{
    if (watch != nullptr)
        watch->Pumped();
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
    // One posted run drains the whole queue, so a second post is needed only after that run has
    // begun.
    if (DeferredPosted || Deferred.empty())
        return;
    DeferredPosted = true;
    PostCall([this] { RunDeferred(); });
}

void FormCore::RunDeferred()
{
    // Cleared before any call runs, so that a call which defers more work or opens a modal loop
    // can post another run.
    DeferredPosted = false;
    // A call that opens a modal window posts the next run for its loop; the busy mode keeps the rest
    // until it ends or a modal window opens over it.
    while (!Deferred.empty() && !Busy()) {
        std::function<void()> call = std::move(Deferred.front());
        // Taken off the queue before it is called, since a nested run would otherwise call it
        // again.
        Deferred.pop_front();
        call();
    }
}

void FormCore::CheckModal()
{
    if (ModalStack.empty())
        return;
    // Only the innermost loop may end here; an outer form that already has its result waits until
    // it is on top.
    ModalEntry* top = ModalStack.back();
    if (top->Form != nullptr && top->Form->ModalResult() != TModalResult::None)
        top->Loop->Quit();
}

void FormCore::RequestTerminate()
{
    // Set at once, so new modal windows are refused even while the deferred teardown still waits
    // for the busy mode to end.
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

bool FormCore::RefuseModal(TForm* form, const MessagePlan* plan)
{
    if (Terminated) {
        if (watch != nullptr)
            watch->Refused(form, plan);
        return true;
    }
    // Handles pending input while the busy mode still holds, before the new window lifts it.
    if (Busy())
        PumpBusy();
    return false;
}

void FormCore::Announce(TForm* form, const MessagePlan* plan, uint64_t serial)
{
    if (watch != nullptr)
        watch->Opened(form, plan, serial);
}

TModalResult FormCore::ShowMessageBox(const MessagePlan& plan)
{
    // After a terminate request the answer is Cancel, even for a yes/no question, so callers must
    // not take it for a choice.
    if (RefuseModal(nullptr, &plan))
        return TModalResult::Cancel;
    return RunMessageBox(plan);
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
    // The first form adopted becomes the main form; later ones are only kept alive.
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
    // Runs after a failed handler too, as it may have set a modal result before throwing.
    Core().CheckModal();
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
    // Limits passes to one per BusyPumpInterval, however often a long task calls this; the first
    // call in a busy period always pumps.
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
    // Nested scopes stack their levels, so scopes must end in reverse order; only the outermost
    // one announces the change.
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
    // Calls held back by the busy mode have no run posted any more; without this they would wait
    // for the next Defer.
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
