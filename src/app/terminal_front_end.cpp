/*
 * Writes an install run's progress, messages and answers to one stream. ShowLine either rewrites
 * the current line, leaving it open, or writes a finished one; lineOpen_ remembers which.
 * Messages, notes and questions go through EndLine first, so that their text starts on a fresh
 * line. Ask reads no input: its answer comes from answers_ or the caller's default.
 */
#include "app/terminal_front_end.h"

#include "text/split_ml.h"

#include <ostream>

namespace pellarn {

std::string ProgressLine(const std::string& caption, size_t done, size_t count)
{
    constexpr size_t Cells = 20;
    // With done 2 of 8 this fills 2 * 20 / 8 = 5 cells and gives 25%. done must not exceed count,
    // since the unsigned subtractions below would wrap; a count of 0 shows an empty bar.
    const size_t filled = count == 0 ? 0 : done * Cells / count;
    const size_t percent = count == 0 ? 0 : done * 100 / count;
    std::string number = std::to_string(percent);
    number.insert(0, 3 - number.size(), ' ');
    return caption + "  [" + std::string(filled, '#') + std::string(Cells - filled, '.') + "] " + number +
           "%";
}

std::string TerminalText(const std::string& message)
{
    std::string text;
    for (size_t i = 0; i < message.size(); ++i) {
        // At the last character compare sees one character only and cannot match, so a lone "\r"
        // or "\n" is copied as it is.
        if (message.compare(i, 2, "\r\n") == 0) {
            text += '\n';
            ++i;
        } else {
            text += message[i];
        }
    }
    return text;
}

void TerminalFrontEnd::ShowLine(const std::string& text)
{
    if (lines_ == ProgressLines::Rewritten) {
        // Back to the line's start, the new text, and the rest of the old one cleared.
        out_ << '\r' << text << "\x1b[K" << std::flush;
        lineOpen_ = true;
    } else {
        out_ << text << '\n' << std::flush;
    }
}

void TerminalFrontEnd::EndLine()
{
    // Clearing the flag makes a second call do nothing, as does a run of plain lines, which never
    // sets it.
    if (lineOpen_)
        out_ << '\n' << std::flush;
    lineOpen_ = false;
}

void TerminalFrontEnd::BeginProgress() {}

void TerminalFrontEnd::ShowStep(const std::string& caption)
{
    ShowLine(caption);
}

void TerminalFrontEnd::BeginPass(size_t /*count*/) {}

void TerminalFrontEnd::ShowPassEntry(const std::string& caption, size_t index, size_t count)
{
    ShowLine(lines_ == ProgressLines::Rewritten ? ProgressLine(caption, index, count) : caption);
}

void TerminalFrontEnd::EndProgress(const std::string& caption)
{
    ShowLine(caption);
    EndLine();
}

void TerminalFrontEnd::AbandonProgress()
{
    EndLine();
}

void TerminalFrontEnd::ShowMessage(const std::string& text)
{
    EndLine();
    out_ << TerminalText(text) << '\n' << std::flush;
}

void TerminalFrontEnd::ShowError(const std::string& text)
{
    ShowMessage(text);
}

Answer TerminalFrontEnd::Ask(const std::string& question, Answer byDefault)
{
    EndLine();
    out_ << TerminalText(question) << '\n';
    Answer answer = byDefault;
    // --yes outranks a default of No. Without it, a default of No also sets declined_, which stays
    // set for the object's life.
    if (answers_ == Answers::Yes) {
        answer = Answer::Yes;
        out_ << GetMLStr("Answered Yes (--yes).|--yes により「はい」と答えました。") << '\n';
    } else if (byDefault == Answer::Yes) {
        out_ << GetMLStr("Answered Yes.|「はい」と答えました。") << '\n';
    } else {
        declined_ = true;
        out_ << GetMLStr("Answered No; --yes answers Yes.|"
                         "「いいえ」と答えました。--yes を付けると「はい」と答えます。")
             << '\n';
    }
    out_ << std::flush;
    return answer;
}

void TerminalFrontEnd::ShowNote(const std::string& text)
{
    EndLine();
    out_ << TerminalText(text) << '\n' << std::flush;
}

} // namespace pellarn
