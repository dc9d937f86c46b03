#include "app/window_front_end.h"

#include "app/main_window.h"
#include "app/terminal_front_end.h"
#include "platform/errors.h"
#include "text/split_ml.h"

#include <iostream>

namespace pellarn {

WindowFrontEnd::~WindowFrontEnd()
{
    if (main_.Visible())
        main_.KeepFocusInSight();
}

void WindowFrontEnd::BeginProgress()
{
    busy_.emplace();
    captionBefore_ = main_.Caption();
    // The bar takes the place of the backup check box, in front of it and of the information line.
    main_.PrgBar.SetTop(main_.SetBackupChk.Top());
    main_.PrgBar.SetLeft(main_.SetBackupChk.Left());
    main_.PrgBar.SetPosition(0);
    main_.PrgBar.Show();
}

void WindowFrontEnd::ShowStep(const std::string& caption)
{
    // The bar is named by the step it measures, for a screen reader.
    main_.PrgBar.SetCaption(caption);
    main_.SetCaption(caption);
    Application().KeepResponsive();
}

void WindowFrontEnd::BeginPass(size_t count)
{
    main_.PrgBar.SetPosition(0);
    main_.PrgBar.SetMax(static_cast<int>(count));
    main_.PrgBar.Show();
}

void WindowFrontEnd::ShowPassEntry(const std::string& caption, size_t index, size_t /*count*/)
{
    ShowStep(caption);
    main_.PrgBar.SetPosition(static_cast<int>(index));
}

void WindowFrontEnd::EndProgress(const std::string& caption)
{
    main_.PrgBar.Hide();
    ShowStep(caption);
}

void WindowFrontEnd::AbandonProgress()
{
    main_.PrgBar.Hide();
    main_.SetCaption(captionBefore_);
    busy_.reset();
}

void WindowFrontEnd::ShowMessage(const std::string& text)
{
    pellarn::ShowMessage(text + notes_);
    notes_.clear();
}

void WindowFrontEnd::ShowError(const std::string& text)
{
    Application().ShowException(RaisedError(text));
}

Answer WindowFrontEnd::Ask(const std::string& question, Answer byDefault)
{
    // The run's questions are the setup's own texts: their buttons speak the chosen language, like the
    // question itself; their title is the application title, which is the same in both.
    const YesNoCaptions captions{GetMLStr("&Yes|はい(&Y)"), GetMLStr("&No|いいえ(&N)")};
    const TModalResult answer =
        AskYesNo(question, byDefault == Answer::Yes ? TModalResult::Yes : TModalResult::No, captions);
    return answer == TModalResult::Yes ? Answer::Yes : Answer::No;
}

void WindowFrontEnd::ShowNote(const std::string& text)
{
    std::cerr << TerminalText(text) << '\n';
    notes_ += CRLF + CRLF + text;
}

} // namespace pellarn
