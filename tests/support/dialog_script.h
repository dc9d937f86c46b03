#pragma once
// Scripted answers to the modal windows of a test's running application, which is made before the
// script: each window shown takes the next answer. A window with no answer left fails the test and is
// cancelled, so that no test waits for a user.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/forms_testing.h"

namespace pellarn {

class DialogScript
{
  public:
    using Answer = std::function<void(const ShownDialog&)>;

    DialogScript()
    {
        SetDialogHook([this](const ShownDialog& shown) {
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
inline std::vector<std::string> ShownTexts()
{
    std::vector<std::string> texts;
    for (const ShownDialog& shown : ShownDialogs())
        texts.push_back(shown.Text);
    return texts;
}

} // namespace pellarn
