/*
 * Checks the plans for message boxes as plain data, with no application object and no window. Each
 * test calls a planning function and compares the title, icon, captions or results it returns. The
 * buttons are compared by position, because their order in the plan is the order shown.
 */
#include <gtest/gtest.h>

#include "platform/forms/form_core.h"

namespace pellarn {
namespace {

struct QuestionCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    DialogButtons buttons;
    std::vector<std::string> captions; // in the order shown, the first the default button
    // Cancel where there is such a button, otherwise No, otherwise the result of the only button.
    TModalResult escape;
};

class QuestionPlanTest : public ::testing::TestWithParam<QuestionCase>
{
};

TEST_P(QuestionPlanTest, ShowsThePlatformsCaptionsInOrderAndEscapeAnswersTheSafeButton)
{
    const MessagePlan plan = PlanQuestion("Go on?", DialogType::Information, GetParam().buttons);
    std::vector<std::string> captions;
    // Comparing whole caption lists catches a missing, extra or misplaced button at once.
    for (const MessageButton& button : plan.Buttons)
        captions.push_back(button.Caption);
    EXPECT_EQ(captions, GetParam().captions);
    EXPECT_EQ(plan.EscapeResult, GetParam().escape);
    EXPECT_EQ(plan.Title, "情報");
    EXPECT_EQ(plan.Icon, MessageIcon::Information);
}

// The last case passes an empty button set and still expects one OK, so that the box can be
// answered.
INSTANTIATE_TEST_SUITE_P(
    Buttons, QuestionPlanTest,
    ::testing::Values(
        QuestionCase{"YesNo", ButtonYes | ButtonNo, {"はい(&Y)", "いいえ(&N)"}, TModalResult::No},
        QuestionCase{"YesNoCancel",
                     ButtonYes | ButtonNo | ButtonCancel,
                     {"はい(&Y)", "いいえ(&N)", "キャンセル"},
                     TModalResult::Cancel},
        QuestionCase{"OKCancel", ButtonOK | ButtonCancel, {"OK", "キャンセル"}, TModalResult::Cancel},
        QuestionCase{"YesOnly", ButtonYes, {"はい(&Y)"}, TModalResult::Yes},
        QuestionCase{"None", 0, {"OK"}, TModalResult::OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessagePlanTest, AYesNoQuestionDefaultsAsAskedAndEscapeAlwaysAnswersNo)
{
    // Both defaults are tried to show that the default moves with the argument while Escape stays
    // on No.
    for (TModalResult byDefault : {TModalResult::Yes, TModalResult::No}) {
        const MessagePlan plan = PlanYesNo("Pellarn Ver2.06 stable setup", "Put it back?", byDefault,
                                           YesNoCaptions{"&Yes", "&No"});
        EXPECT_EQ(plan.Title, "Pellarn Ver2.06 stable setup");
        // The size is asserted, not just expected, because the next lines index the buttons.
        ASSERT_EQ(plan.Buttons.size(), 2u);
        EXPECT_EQ(plan.Buttons[0].Caption, "&Yes");
        EXPECT_EQ(plan.Buttons[1].Caption, "&No");
        EXPECT_TRUE(plan.OwnCaptions);
        EXPECT_EQ(plan.DefaultResult, byDefault);
        EXPECT_EQ(plan.EscapeResult, TModalResult::No);
    }
}

TEST(MessagePlanTest, PlainAndErrorBoxesHaveOneOKAndTheApplicationTitle)
{
    const MessagePlan plain = PlanMessage("Pellarn Ver2.06 stable setup", "Line 1\r\nLine 2");
    EXPECT_EQ(plain.Title, "Pellarn Ver2.06 stable setup");
    EXPECT_EQ(plain.Icon, MessageIcon::None);
    ASSERT_EQ(plain.Buttons.size(), 1u);
    EXPECT_EQ(plain.EscapeResult, TModalResult::OK);
    // LinesOf turns the CR LF pair into a single line feed; the plan's text goes in unconverted.
    EXPECT_EQ(LinesOf(plain.Text), "Line 1\nLine 2");

    const MessagePlan error = PlanErrorBox("Pellarn Ver2.06 stable setup", "E:\\a.txt をコピーできません");
    EXPECT_EQ(error.Kind, DialogKind::Error);
    // The error plan adds the closing full stop that the text passed in lacks.
    EXPECT_EQ(error.Text, "E:\\a.txt をコピーできません.");
    EXPECT_EQ(error.Icon, MessageIcon::Error);
    ASSERT_EQ(error.Buttons.size(), 1u);
}

} // namespace
} // namespace pellarn
