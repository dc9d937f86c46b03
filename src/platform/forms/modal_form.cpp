/*
 * Shows a form modally and turns button clicks into its result. ShowModal pushes an entry on the
 * core's ModalStack and waits until the form state's Result leaves None or the core is terminated.
 * Click, SetModalResult and the entry's Cancel end that wait by writing the same Result.
 */
#include "platform/forms/form_core.h"

namespace pellarn {

int TForm::ClientWidth() const
{
    return StateOf(*this).Width;
}

int TForm::ClientHeight() const
{
    return StateOf(*this).Height;
}

void TForm::SetPosition(FormPosition position)
{
    StateOf(*this).Position = position;
}

TModalResult TForm::ShowModal()
{
    FormCore& core = Core();
    FormState& state = StateOf(*this);
    if (core.RefuseModal(this, nullptr))
        return TModalResult::Cancel;

    // A result left from an earlier showing would end the loop below before its first wait.
    state.Result = TModalResult::None;
    std::unique_ptr<ModalLoop> loop = NewModalLoop();
    ModalEntry entry;
    entry.Loop = loop.get();
    entry.Form = this;
    entry.Serial = core.NextSerial++;
    entry.Cancel = [&state] { state.Result = TModalResult::Cancel; };
    core.ModalStack.push_back(&entry);
    state.Modal = true;
    OpenModalWindow(*this);

    core.Announce(this, nullptr, entry.Serial);

    while (state.Result == TModalResult::None && !core.Terminated)
        loop->Wait();
    // After a terminate request the form closes with Cancel, whatever its handlers set meanwhile.
    if (core.Terminated)
        state.Result = TModalResult::Cancel;

    // Removes the entry pushed above, provided that modal forms opened meanwhile have popped
    // theirs: they must end innermost first.
    core.ModalStack.pop_back();
    state.Modal = false;
    CloseModalWindow(*this);
    return state.Result;
}

void TButton::Click()
{
    TForm& form = OwnerForm();
    // Set before OnClick runs, so that the handler can still replace the result.
    if (form.Modal() && Kind() != ButtonKind::Normal)
        form.SetModalResult(Kind() == ButtonKind::OK ? TModalResult::OK : TModalResult::Cancel);
    Application().HandleEvent([this] {
        if (OnClick)
            OnClick(this);
    });
}

bool TForm::Modal() const
{
    return StateOf(*this).Modal;
}

TModalResult TForm::ModalResult() const
{
    return StateOf(*this).Result;
}

void TForm::SetModalResult(TModalResult result)
{
    FormState& state = StateOf(*this);
    state.Result = result;
    // A result set outside an event handler (the close box, a key) ends the loop once it runs again.
    if (state.Modal && result != TModalResult::None)
        Core().Defer([] { Core().CheckModal(); });
}

} // namespace pellarn
