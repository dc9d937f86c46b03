#pragma once
// The terminal as the install run's front-end, for the command line: every step, message and question
// goes to one stream (standard error). On a terminal the progress is one line rewritten in place;
// otherwise (a file, a pipe) each step is a line of its own.

#include "install/install_front_end.h"

#include <cstddef>
#include <iosfwd>
#include <string>

namespace pellarn {

enum class ProgressLines
{
    Rewritten, // a terminal: "\r" and the new text over the old
    OnePerStep // a file or a pipe: plain lines
};

enum class Answers
{
    Yes,      // --yes: every question is answered Yes
    ByDefault // nobody to ask: each question takes its default answer
};

class TerminalFrontEnd : public InstallFrontEnd
{
  public:
    TerminalFrontEnd(std::ostream& out, ProgressLines lines, Answers answers)
        : out_(out), lines_(lines), answers_(answers)
    {
    }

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

    // Ends a progress line that is still being rewritten, so that what follows starts a line.
    void EndLine();
    // Whether a question was answered No only because nobody could answer it (no --yes).
    bool Declined() const { return declined_; }

  private:
    void ShowLine(const std::string& text);

    std::ostream& out_;
    ProgressLines lines_;
    Answers answers_;
    bool lineOpen_ = false;
    bool declined_ = false;
};

// Pure: the progress line of a pass entry: its caption, a bar of 20 cells filled for the entries done
// and the percentage done ("Copy... 3 / 8  [#####...............]  25%").
std::string ProgressLine(const std::string& caption, size_t done, size_t count);

// Pure: a message's lines joined with "\n" instead of CRLF.
std::string TerminalText(const std::string& message);

} // namespace pellarn
