#pragma once
// What the install run tells the person who started it and what it asks them. The main window shows
// the steps in its caption and its bar and asks in message boxes; the command line writes them to the
// terminal. The run calls these in the order of its steps and knows nothing of how they are shown.

#include <cstddef>
#include <string>

namespace pellarn {

enum class Answer
{
    Yes,
    No
};

class InstallFrontEnd
{
  public:
    virtual ~InstallFrontEnd() = default;

    // The run has begun: an empty bar is shown.
    virtual void BeginProgress() = 0;
    // A step without a counter, by its resolved caption ("Install...").
    virtual void ShowStep(const std::string& caption) = 0;
    // A pass over count entries begins: the bar is empty, with count as its maximum.
    virtual void BeginPass(size_t count) = 0;
    // Before the entry index (from 0) of the pass: its caption with the counter ("Copy... 3 / 250"),
    // then the bar at the entries already done.
    virtual void ShowPassEntry(const std::string& caption, size_t index, size_t count) = 0;
    // The bar is hidden and the last caption shown.
    virtual void EndProgress(const std::string& caption) = 0;
    // The run ends before it has touched the card: what the progress showed goes, as it was before.
    virtual void AbandonProgress() = 0;

    // A plain message; returns once the user has seen it.
    virtual void ShowMessage(const std::string& text) = 0;
    // An error that stopped the run, shown as a raised error is; returns once the user has seen it.
    virtual void ShowError(const std::string& text) = 0;
    // A Yes/No question; byDefault is the answer that Enter gives and the one taken where nobody can be
    // asked; Escape answers No.
    virtual Answer Ask(const std::string& question, Answer byDefault) = 0;
    // Why something that the run offers beyond its duty did not happen; no error, and no box of its
    // own: the window adds it to the next message it shows.
    virtual void ShowNote(const std::string& text) = 0;
};

} // namespace pellarn
