#pragma once
// Scripted answers to the modal windows of a test: each window shown takes the next answer. A window
// with no answer left fails the test and is cancelled, so that no test waits for a user.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/form_input.h"
#include "platform/forms.h"

namespace pellarn {

class DialogScript
{
  public:
    using Answer = std::function<void(const ShownDialog&)>;

    explicit DialogScript(TApplication& app)
    {
        app.SetDialogHook([this](const ShownDialog& shown) {
            if (answers_.empty()) {
                ADD_FAILURE() << "no answer for the window \"" << shown.Title << "\": " << shown.Text;
                shown.Press(TModalResult::Cancel);
                shown.Type(Key::Escape);
                return;
            }
            Answer answer = std::move(answers_.front());
            answers_.pop_front();
            answer(shown);
        });
    }

    void Then(Answer answer) { answers_.push_back(std::move(answer)); }
    void ThenPress(TModalResult button)
    {
        Then([button](const ShownDialog& shown) { shown.Press(button); });
    }
    size_t Left() const { return answers_.size(); }

  private:
    std::deque<Answer> answers_;
};

// The texts of the windows shown, in order.
inline std::vector<std::string> ShownTexts(const TApplication& app)
{
    std::vector<std::string> texts;
    for (const ShownDialog& shown : app.ShownDialogs())
        texts.push_back(shown.Text);
    return texts;
}

} // namespace pellarn
