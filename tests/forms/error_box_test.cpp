/*
 * Checks how an exception that leaves a handler becomes an error box: first the text rule alone,
 * as a table of messages, then the whole path from a click through the box and back to a program
 * that keeps running.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/errors.h"
#include "support/dialog_script.h"

namespace pellarn {
namespace {

struct FullStopCase
{
    std::string message;
    std::string shown;
};

// The test framework finds this by its name and prints the message when a case fails.
void PrintTo(const FullStopCase& c, std::ostream* os)
{
    *os << "\"" << c.message << "\"";
}

class ErrorBoxTextTest : public ::testing::TestWithParam<FullStopCase>
{
};

// The full stop is byte 0x2E. A slash (0x2F) and the last UTF-8 byte of ん (0x93, compared as
// unsigned) lie above it and gain one; ")" (0x29), "-" (0x2D) and a blank (0x20) do not. An empty
// message stays empty.
TEST_P(ErrorBoxTextTest, AddsAFullStopWhenTheLastByteSortsAboveIt)
{
    EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorBoxTextTest,
    ::testing::Values(FullStopCase{"E:\\pellarn2\\a.txt をコピーできません",
                                   "E:\\pellarn2\\a.txt をコピーできません."},
                      FullStopCase{"I/O エラー (145)", "I/O エラー (145)"},
                      FullStopCase{"Access denied", "Access denied."},
                      FullStopCase{"Already ends.", "Already ends."},
                      FullStopCase{"Ends in a slash/", "Ends in a slash/."}, // "/" sorts above "."
                      FullStopCase{"Ends in a dash-", "Ends in a dash-"},
                      FullStopCase{"Ends in a blank ", "Ends in a blank "}, FullStopCase{"", ""}));

class MainWithButton : public TForm
{
  public:
    MainWithButton()
    {
        SetClientWidth(100);
        SetClientHeight(40);
    }
    TButton GoBtn{*this, {8, 8, 60, 25, 0}, "Go"};
};

TEST(ErrorBoxTest, ErrorEndsTheHandlerAndTheProgramGoesOn)
{
    TApplication app;
    DialogScript script;
    app.SetTitle("Pellarn Ver2.06 stable setup");
    auto& main = app.CreateForm<MainWithButton>();
    int reached = 0;
    int clicks = 0;
    main.GoBtn.OnClick = [&](TObject*) {
        // Counted before the throws, so clicks reaches 3 while reached stops at 1.
        ++clicks;
        if (clicks == 1)
            throw RaisedError("I/O エラー (145)");
        if (clicks == 2)
            throw std::runtime_error("plain failure");
        ++reached;
    };
    script.Then([](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_EQ(shown.Title, "Pellarn Ver2.06 stable setup");
        shown.Press(TModalResult::OK);
    });
    script.ThenPress(TModalResult::OK);
    TTimer timer(main, 1);
    timer.OnTimer = [&](TObject*) {
        // Switched off first, so that no further tick can start a second series of clicks while an
        // error box is open.
        timer.SetEnabled(false);
        UserClick(main.GoBtn);
        UserClick(main.GoBtn);
        UserClick(main.GoBtn);
        // Lets Run return.
        app.Terminate();
    };
    timer.SetEnabled(true);
    app.Run();
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"I/O エラー (145)", "plain failure."}));
}

} // namespace
} // namespace pellarn
