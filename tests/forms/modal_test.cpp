/*
 * Runs modal forms and message boxes without a user, by means of a script. Its entries are queued
 * first, because ShowModal, ShowMessage and MessageDlg block until the window closes; each dialog
 * that opens then takes the next entry, which clicks, types or closes. Once the call returns, the
 * tests compare its result with the dialog's counters and with the record of the dialogs shown.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/dialog_script.h"

namespace pellarn {
namespace {

// A dialog that records what its handlers saw. OtherBtn has no result of its own and only counts,
// so clicking it leaves the form open, while OKBtn and CancelBtn end the modal call.
class TwoButtonDialog : public TForm
{
  public:
    TwoButtonDialog()
    {
        SetCaption("Dialog");
        SetBorderStyle(BorderStyle::Dialog);
        SetClientWidth(200);
        SetClientHeight(80);
        // The handlers capture this, so the dialog must stay at its address while its buttons can
        // be clicked.
        OKBtn.OnClick = [this](TObject*) { OKBtnClick(); };
        OtherBtn.OnClick = [this](TObject*) { ++otherClicks; };
    }

    void OKBtnClick()
    {
        ++okClicks;
        // Read before onOk runs, so that it holds the result set by the click and not one set by
        // the hook.
        resultSeenByHandler = ModalResult();
        // Most tests leave the hook unset, and calling an empty std::function would throw.
        if (onOk)
            onOk(*this);
    }

    // The check box has the focus when the dialog opens; the Tab and Enter tests start from there.
    TCheckBox Chk{*this, {8, 8, 100, 17, 0}, "check"};
    TButton OtherBtn{*this, {8, 48, 50, 25, 1}, "Other"};
    TButton OKBtn{*this, {64, 48, 60, 25, 2}, "OK", ButtonKind::OK};
    TButton CancelBtn{*this, {128, 48, 60, 25, 3}, "Cancel", ButtonKind::Cancel};

    std::function<void(TwoButtonDialog&)> onOk;
    int okClicks = 0;
    int otherClicks = 0;
    TModalResult resultSeenByHandler = TModalResult::None;
};

// The script is declared after the application and is therefore destroyed before it.
class ModalTest : public ::testing::Test
{
  protected:
    TApplication app;
    DialogScript script;
};

struct CloseCase
{
    const char* name;
    std::function<void(TwoButtonDialog&, const ShownDialog&)> act;
    TModalResult expected;
    // Tells the ways that must run the OK handler once from those that must not run it at all.
    int okClicks;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

// ModalTest already brings in the test base class, so only the parameter interface is added here.
class ModalCloseTest : public ModalTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(ModalCloseTest, ClosesWithTheResultOfTheWayItWasClosed)
{
    TwoButtonDialog dialog;
    // The entry runs inside ShowModal below, while the dialog it refers to is alive.
    script.Then([&](const ShownDialog& shown) { GetParam().act(dialog, shown); });
    EXPECT_EQ(dialog.ShowModal(), GetParam().expected);
    EXPECT_EQ(dialog.okClicks, GetParam().okClicks);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_FALSE(dialog.Modal());
}

// A click, Enter on the check box and a scripted press all go through the OK handler; the Cancel
// button, Escape and the close box give Cancel without it.
INSTANTIATE_TEST_SUITE_P(
    Ways, ModalCloseTest,
    ::testing::Values(
        CloseCase{"OKButton", [](TwoButtonDialog& d, const ShownDialog&) { UserClick(d.OKBtn); },
                  TModalResult::OK, 1},
        CloseCase{"CancelButton", [](TwoButtonDialog& d, const ShownDialog&) { UserClick(d.CancelBtn); },
                  TModalResult::Cancel, 0},
        CloseCase{"EnterOnCheckBox", [](TwoButtonDialog&, const ShownDialog& s) { s.Type(Key::Enter); },
                  TModalResult::OK, 1},
        CloseCase{"Escape", [](TwoButtonDialog&, const ShownDialog& s) { s.Type(Key::Escape); },
                  TModalResult::Cancel, 0},
        CloseCase{"CloseBox", [](TwoButtonDialog& d, const ShownDialog&) { UserClose(d); },
                  TModalResult::Cancel, 0},
        CloseCase{"PressOK", [](TwoButtonDialog&, const ShownDialog& s) { s.Press(TModalResult::OK); },
                  TModalResult::OK, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(ModalTest, OKHandlerSeesResultOKAndKeepsTheFormOpenBySettingNone)
{
    TwoButtonDialog dialog;
    // The click has already set OK when the hook runs; putting None back is what keeps the form
    // open.
    dialog.onOk = [](TwoButtonDialog& d) { d.SetModalResult(TModalResult::None); };
    script.Then([&](const ShownDialog&) {
        UserClick(dialog.OKBtn);
        EXPECT_TRUE(dialog.Visible());
        // The second click shows that the form still works after a refusal, which makes okClicks 2
        // before Cancel ends it.
        UserClick(dialog.OKBtn);
        EXPECT_TRUE(dialog.Visible());
        UserClick(dialog.CancelBtn);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(dialog.okClicks, 2);
    EXPECT_EQ(dialog.resultSeenByHandler, TModalResult::OK);
}

TEST_F(ModalTest, MessageInsideTheOKHandlerDoesNotCloseTheForm)
{
    TwoButtonDialog dialog;
    dialog.onOk = [](TwoButtonDialog& d) {
        ShowMessage("Can not installed to C: drive.");
        d.SetModalResult(TModalResult::None);
    };
    // Entries are used in the order the dialogs open: this one serves the form, and the one queued
    // after it serves the message that opens during the first click.
    script.Then([&](const ShownDialog&) {
        UserClick(dialog.OKBtn); // the message is answered by the next entry, inside this click
        EXPECT_TRUE(dialog.Visible());
        UserClick(dialog.CancelBtn);
    });
    script.ThenPress(TModalResult::OK);
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    // The form comes first because it opened first, although it closes last.
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"Dialog", "Can not installed to C: drive."}));
    // Nothing left over proves that the message really opened and used its entry.
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(ModalTest, EnterPressesTheFocusedButtonRatherThanTheDefaultOne)
{
    TwoButtonDialog dialog;
    script.Then([&](const ShownDialog& shown) {
        shown.Type(Key::Tab); // from the check box to OtherBtn
        shown.Type(Key::Enter);
        // Had Enter gone to the default button, okClicks would be 1 and the form would have closed
        // with OK.
        EXPECT_EQ(dialog.otherClicks, 1);
        EXPECT_TRUE(dialog.Visible());
        shown.Type(Key::Escape);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(dialog.okClicks, 0);
}

TEST_F(ModalTest, ErrorInTheOKHandlerIsShownAndTheFormThenClosesWithOK)
{
    app.SetTitle("Setup");
    TwoButtonDialog dialog;
    // The exception does not leave ShowModal: it is shown in an error box, and the OK set by the
    // click stands because the handler never reset it.
    dialog.onOk = [](TwoButtonDialog&) { throw RaisedError("C:\\x\\pellarn-setup.ini に書き込めません"); };
    script.Then([&](const ShownDialog&) { UserClick(dialog.OKBtn); });
    // Answers the error box, which opens while the first entry's click is still being handled.
    script.Then([&](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_EQ(shown.Title, "Setup");
        shown.Press(TModalResult::OK);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    EXPECT_EQ(ShownTexts(),
              (std::vector<std::string>{"Dialog", "C:\\x\\pellarn-setup.ini に書き込めません."}));
}

// Three questions use the three entries in turn; Escape on the last one gives No, as there is no
// Cancel button.
TEST_F(ModalTest, QuestionAnswersWithTheButtonPressed)
{
    script.ThenPress(TModalResult::Yes);
    script.ThenPress(TModalResult::No);
    script.Then([](const ShownDialog& shown) { shown.Type(Key::Escape); });
    const std::string question = "The drive such as HDD was selected.\r\nIs the installation continued?";
    EXPECT_EQ(MessageDlg(question, DialogType::Information, ButtonYes | ButtonNo, 0), TModalResult::Yes);
    EXPECT_EQ(MessageDlg(question, DialogType::Information, ButtonYes | ButtonNo, 0), TModalResult::No);
    EXPECT_EQ(MessageDlg(question, DialogType::Information, ButtonYes | ButtonNo, 0), TModalResult::No);
    ASSERT_EQ(ShownDialogs().size(), 3u);
    EXPECT_EQ(ShownDialogs()[0].Kind, DialogKind::Question);
    // The recorded text keeps its CR LF as passed in.
    EXPECT_EQ(ShownDialogs()[0].Text, question);
    EXPECT_EQ(ShownDialogs()[0].Title, "情報");
}

TEST_F(ModalTest, PlainMessageHasTheApplicationTitle)
{
    app.SetTitle("Pellarn Ver2.06 stable setup");
    script.Then([](const ShownDialog& shown) { shown.Type(Key::Enter); });
    ShowMessage("done");
    ASSERT_EQ(ShownDialogs().size(), 1u);
    EXPECT_EQ(ShownDialogs()[0].Kind, DialogKind::Message);
    EXPECT_EQ(ShownDialogs()[0].Title, "Pellarn Ver2.06 stable setup");
    // The key closed the box, not an ending application.
    EXPECT_FALSE(ShownDialogs()[0].ClosedByTerminate);
}

} // namespace
} // namespace pellarn
