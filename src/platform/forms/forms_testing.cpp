/*
 * Lets tests see and answer the modal windows of the form layer. A single static recorder
 * registers itself as the watch, notes each window opened or refused, and queues the test's hook
 * as a deferred call that runs inside the window's own loop. The functions at the end set or read
 * the recorder's state, apart from SetExeName, which writes to the application.
 */
#include "platform/forms_testing.h"

#include <utility>

#include "platform/forms/form_core.h"

namespace pellarn {
namespace {

// A plan takes precedence over a form; with neither, the record keeps its defaults.
ShownDialog Describe(TForm* form, const MessagePlan* plan)
{
    ShownDialog shown;
    if (plan != nullptr) {
        shown.Kind = plan->Kind;
        shown.Title = plan->Title;
        shown.Text = plan->Text;
        for (const MessageButton& button : plan->Buttons)
            shown.Buttons.push_back(button.Caption);
    } else if (form != nullptr) {
        shown.Kind = DialogKind::Form;
        shown.Title = form->Caption();
        shown.Text = form->Caption();
        shown.Form = form;
    }
    return shown;
}

// Records the modal windows of each application and calls the test's hook from inside their loops.
class DialogRecorder : public FormWatch
{
  public:
    DialogRecorder() { WatchForms(this); }
    ~DialogRecorder() override { WatchForms(nullptr); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    void ApplicationChanged() override
    {
        // The hook goes too, so a test has to set it again after the application changes.
        Hook = nullptr;
        Shown.clear();
        Pumps = 0;
    }

    void Refused(TForm* form, const MessagePlan* plan) override
    {
        ShownDialog shown = Describe(form, plan);
        shown.ClosedByTerminate = true;
        Shown.push_back(std::move(shown));
    }

    void Opened(TForm* form, const MessagePlan* plan, uint64_t serial) override
    {
        ShownDialog shown = Describe(form, plan);
        if (plan != nullptr) {
            AnswerMessageBox(shown, *plan, serial);
        } else if (form != nullptr) {
            shown.Press = [form](TModalResult result) {
                // Every result but OK presses the Cancel button, so Yes does as well. Without a
                // usable button of that kind nothing happens.
                const ButtonKind kind = result == TModalResult::OK ? ButtonKind::OK : ButtonKind::Cancel;
                if (TButton* button = ButtonOfKind(*form, kind))
                    UserClick(*button);
            };
            shown.Type = [form](Key key) { UserKey(*form, key); };
        }
        Shown.push_back(shown);
        // The answer comes from the window's own loop, as the user's would, if it is still open then.
        Core().Defer([this, shown = std::move(shown), serial] {
            const FormCore& core = Core();
            // The window may have closed, or another opened over it, before this call runs. If 3
            // is closed and 4 is now innermost, the call for 3 does nothing.
            if (Hook && !core.ModalStack.empty() && core.ModalStack.back()->Serial == serial)
                Hook(shown);
        });
    }

    void Pumped() override { ++Pumps; }

    DialogHook Hook;
    std::vector<ShownDialog> Shown;
    uint64_t Pumps = 0;
};

DialogRecorder recorder;

} // namespace

void SetDialogHook(DialogHook hook)
{
    recorder.Hook = std::move(hook);
}

// Refers to the recorder's own list, which grows with each window and is emptied when the
// application changes; copy it to keep it.
const std::vector<ShownDialog>& ShownDialogs()
{
    return recorder.Shown;
}

uint64_t BusyPumps()
{
    return recorder.Pumps;
}

void SetExeName(const std::string& path)
{
    Core().ExeName = path;
}

} // namespace pellarn
