#pragma once
// The main window as the install run's front-end: the steps in its caption and its progress bar,
// messages and questions in boxes titled with the application title. From the run's first step to
// the end of the front-end's life the program is in the busy mode: it repaints, takes no input.

#include "install/install_front_end.h"
#include "platform/forms.h"

#include <optional>
#include <string>

namespace pellarn {

class TMain;

class WindowFrontEnd : public InstallFrontEnd
{
  public:
    explicit WindowFrontEnd(TMain& main) : main_(main) {}
    // However the run ended, an error on its way out included: the focus leaves a control that the bar
    // now covers, where a Space would change it unseen.
    ~WindowFrontEnd() override;

    void BeginProgress() override;
    void ShowStep(const std::string& caption) override;
    void BeginPass(size_t count) override;
    void ShowPassEntry(const std::string& caption, size_t index, size_t count) override;
    void EndProgress(const std::string& caption) override;
    void AbandonProgress() override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    Answer Ask(const std::string& question, Answer byDefault) override;
    void ShowNote(const std::string& text) override;

  private:
    TMain& main_;
    std::optional<BusyScope> busy_;
    std::string captionBefore_;
    std::string notes_; // shown with the next message
};

} // namespace pellarn
