/*
 * Shows forms with real Qt widgets and checks which actions raise events, where controls stand,
 * how labels size themselves and where the focus goes. Handlers append to a vector in the form, so
 * the tests compare the order and number of events as well as their presence. Changes made by the
 * program through setters are set against the same changes made through the User helpers. Focus
 * tests put their steps into a DialogScript before calling ShowModal, because that call returns
 * only once the form has a modal result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "platform/qt/backend.h"
#include "support/dialog_script.h"

namespace pellarn {
namespace {

// The fifth number in a control's bounds is its place in the tab order, which here differs from
// the order of declaration: the radio buttons come first with 0 and 1, then the check box with 2
// and the list with 3.
class Panel : public TForm
{
  public:
    Panel()
    {
        SetClientWidth(320);
        SetClientHeight(200);
        // The question mark would expose a sender that is not the check box itself.
        SaveChk.OnClick = [this](TObject* sender) { log.push_back(sender == &SaveChk ? "chk" : "chk?"); };
        Label3.OnClick = [this](TObject*) { log.push_back("click"); };
        Label3.OnDblClick = [this](TObject*) { log.push_back("dblclick"); };
        DriveLst.OnChange = [this](TObject*) { log.push_back("change " + DriveLst.Text()); };
    }
    TCheckBox SaveChk{*this, {8, 104, 297, 17, 2}, "The language setting is saved to INI file."};
    TLabel Label3{*this, {28, 124, 178, 12}, "言語設定をINIファイルに保存する。"};
    TComboBox DriveLst{*this, {8, 140, 300, 26, 3}};
    TRadioButton ENRadioBtn{*this, {16, 48, 129, 17, 0}, "English / 英語"};
    TRadioButton JPRadioBtn{*this, {16, 72, 129, 17, 1}, "Japanese / 日本語"};
    std::vector<std::string> log;
};

class EventsTest : public ::testing::Test
{
  protected:
    void SetUp() override { panel.Show(); }
    // Must stand before the panel, since widgets need the application to exist first and must be
    // gone before it ends.
    TApplication app;
    Panel panel;
};

TEST_F(EventsTest, CheckBoxClickComesFromTheUserOnly)
{
    // Both setters change the state without calling OnClick, so the log stays empty until the
    // user's click.
    panel.SaveChk.SetChecked(true);
    panel.SaveChk.SetChecked(false);
    EXPECT_TRUE(panel.log.empty());
    UserClick(panel.SaveChk);
    EXPECT_TRUE(panel.SaveChk.Checked());
    EXPECT_EQ(panel.log, (std::vector<std::string>{"chk"}));
    panel.SaveChk.SetEnabled(false);
    UserClick(panel.SaveChk);
    // Still checked from the earlier click: a disabled box neither toggles nor logs.
    EXPECT_TRUE(panel.SaveChk.Checked());
    EXPECT_EQ(panel.log.size(), 1u);
}

TEST_F(EventsTest, ClickOnTheCheckBoxFarRightOfItsTextCounts)
{
    // Inside the designed bounds, beyond the caption, as the native control takes it.
    panel.SaveChk.SetCaption("x");
    // The box is 297 wide while its caption is now a single letter, so most of the area that must
    // accept the click is blank.
    UserClick(panel.SaveChk);
    EXPECT_TRUE(panel.SaveChk.Checked());
}

TEST_F(EventsTest, LabelDoubleClickArrivesAsOneClickAndOneDoubleClick)
{
    UserClick(panel.Label3);
    UserDoubleClick(panel.Label3);
    // The first entry comes from the single click. The double click adds the other two, a click
    // and then a dblclick.
    EXPECT_EQ(panel.log, (std::vector<std::string>{"click", "click", "dblclick"}));
}

TEST_F(EventsTest, LabelSizesItselfToItsText)
{
    const int width = panel.Label3.Width();
    EXPECT_GT(width, 100);
    panel.Label3.SetCaption("言語");
    // The shorter caption narrows the label from its right side; the left and top edges checked
    // below keep their designed place.
    EXPECT_LT(panel.Label3.Width(), width);
    EXPECT_EQ(panel.Label3.Left(), 28);
    EXPECT_EQ(panel.Label3.Top(), 124);
}

TEST(LabelFontTest, LabelMeasuresItselfAgainWhenItsFontChanges)
{
    // A form that sets its font after its captions, as a designed form's settings come in any order.
    TApplication app;
    TForm form;
    TGroupBox box(form, {0, 40, 300, 100}, "box");
    TLabel onForm(form, {8, 24, 10, 12}, "Please select the language for setup.");
    TLabel inBox(box, {8, 8, 10, 12}, "使用する言語を選択してください。");
    const int before = onForm.Width();
    // The font is set on the form alone, yet the label inside the group box has to follow it too.
    form.SetFont({"ＭＳ Ｐゴシック", 24});
    // A label that was 180 wide must now be over 270, which rules out a size left over from the
    // old font.
    EXPECT_GT(onForm.Width(), before * 3 / 2);
    // Labels created after the font change serve as the reference. Their designed width of 10 is
    // far too small, so a match means that both were measured with the new font.
    TLabel measuredOnForm(form, {0, 0, 10, 12}, onForm.Caption());
    TLabel measuredInBox(box, {0, 0, 10, 12}, inBox.Caption());
    EXPECT_EQ(onForm.Width(), measuredOnForm.Width());
    EXPECT_EQ(onForm.Height(), measuredOnForm.Height());
    EXPECT_EQ(inBox.Width(), measuredInBox.Width());
    EXPECT_EQ(inBox.Height(), measuredInBox.Height());
    EXPECT_EQ(onForm.Left(), 8);
    EXPECT_EQ(onForm.Top(), 24);
}

TEST_F(EventsTest, ComboChangeComesFromTheUserOnly)
{
    panel.DriveLst.AddItem("D:\\ Fixed-HDD [DATA]");
    panel.DriveLst.AddItem("E:\\ Removable [CARD]");
    // Adding items selects none of them.
    EXPECT_EQ(panel.DriveLst.ItemIndex(), -1);
    EXPECT_EQ(panel.DriveLst.Text(), "");
    panel.DriveLst.SetItemIndex(1);
    EXPECT_EQ(panel.DriveLst.Text(), "E:\\ Removable [CARD]");
    EXPECT_TRUE(panel.log.empty());
    // Selecting as the user does raises OnChange, and the handler already sees the new text.
    UserSelect(panel.DriveLst, 0);
    EXPECT_EQ(panel.log, (std::vector<std::string>{"change D:\\ Fixed-HDD [DATA]"}));
    panel.DriveLst.ClearItems();
    EXPECT_EQ(panel.DriveLst.ItemIndex(), -1);
    // Clearing the list drops the selection without raising another change.
    EXPECT_EQ(panel.log.size(), 1u);
}

TEST_F(EventsTest, RadioButtonsFormOneGroup)
{
    panel.JPRadioBtn.SetChecked(true);
    UserClick(panel.ENRadioBtn);
    EXPECT_TRUE(panel.ENRadioBtn.Checked());
    EXPECT_FALSE(panel.JPRadioBtn.Checked());
    // The program may uncheck the selected button, which leaves the group with none selected; the
    // other one does not step in.
    panel.ENRadioBtn.SetChecked(false);
    EXPECT_FALSE(panel.ENRadioBtn.Checked());
    EXPECT_FALSE(panel.JPRadioBtn.Checked());
}

TEST(FocusTest, FirstTabStopTakesTheFocusAndAnUnselectedRadioIsSkipped)
{
    TApplication app;
    DialogScript script;
    Panel panel;
    // With the second radio button selected, the first is passed over although it has the lower
    // tab number.
    panel.JPRadioBtn.SetChecked(true);
    panel.DriveLst.AddItem("E:\\ Removable [CARD]");
    script.Then([&](const ShownDialog& shown) {
        // Focus on JPRadioBtn: Space keeps it selected; Tab goes on to SaveChk, Space checks it.
        shown.Type(Key::Space);
        shown.Type(Key::Tab);
        shown.Type(Key::Space);
        // Ends the modal loop, so that ShowModal below returns.
        panel.SetModalResult(TModalResult::Cancel);
    });
    panel.ShowModal();
    EXPECT_TRUE(panel.JPRadioBtn.Checked());
    EXPECT_TRUE(panel.SaveChk.Checked());
    // A single entry shows that the first Space did not land on the check box, where it would have
    // added a second one.
    EXPECT_EQ(panel.log, (std::vector<std::string>{"chk"}));
}

// The second check box is declared before the first, so creation order and tab order disagree and
// a test can tell which one counts. Numbering starts again at 0 inside the group box.
class PanelWithGroup : public TForm
{
  public:
    PanelWithGroup()
    {
        SetClientWidth(321);
        SetClientHeight(385);
        // The pointer is captured by value, as the loop variable is gone by the time a click
        // comes.
        for (TCheckBox* box : {&FirstChk, &SecondChk})
            box->OnClick = [this, box](TObject*) { clicked.push_back(box->Caption()); };
    }
    TButton OKBtn{*this, {120, 48, 97, 25, 0}, "OK", ButtonKind::OK};
    TGroupBox CustomGrp{*this, {8, 88, 305, 289, 1}, "More settings."};
    TCheckBox SecondChk{CustomGrp, {32, 104, 257, 17, 1}, "second"};
    TCheckBox FirstChk{CustomGrp, {16, 56, 281, 17, 0}, "first"};
    TButton CancelBtn{*this, {224, 48, 89, 25, 2}, "Cancel", ButtonKind::Cancel};
    std::vector<std::string> clicked;
};

TEST(GroupBoxTest, ControlsStandRelativeToTheBoxAndTakeTheUsersClicks)
{
    TApplication app;
    PanelWithGroup panel;
    panel.Show();
    EXPECT_EQ(panel.FirstChk.Left(), 16);
    EXPECT_EQ(panel.FirstChk.Top(), 56);
    QWidget* first = FormsBackend::Control(panel.FirstChk).Widget;
    // The position in the window is the box's origin plus the control's own: 8 + 16 = 24 across
    // and 88 + 56 = 144 down. The frame and title of the box add nothing.
    EXPECT_EQ(first->mapTo(first->window(), QPoint(0, 0)), QPoint(8 + 16, 88 + 56));
    UserClick(panel.SecondChk);
    EXPECT_EQ(panel.clicked, (std::vector<std::string>{"second"}));
}

TEST(FocusTest, TabGoesThroughTheGroupBoxsControlsInTheirOwnOrder)
{
    TApplication app;
    DialogScript script;
    PanelWithGroup panel;
    std::vector<QWidget*> focused;
    script.Then([&](const ShownDialog& shown) {
        QWidget* window = FormsBackend::Control(panel.OKBtn).Widget->window();
        for (int step = 0; step < 4; ++step) {
            // Recorded before each Tab, so the first entry is the focus the form opened with.
            focused.push_back(window->focusWidget());
            shown.Type(Key::Tab);
        }
        shown.Type(Key::Escape);
    });
    // Escape acts through the Cancel button, whichever control has the focus.
    EXPECT_EQ(panel.ShowModal(), TModalResult::Cancel);
    const std::vector<QWidget*> expected = {
        FormsBackend::Control(panel.OKBtn).Widget, FormsBackend::Control(panel.FirstChk).Widget,
        FormsBackend::Control(panel.SecondChk).Widget, FormsBackend::Control(panel.CancelBtn).Widget};
    EXPECT_EQ(focused, expected);
}

// A check box that a progress bar in front of it covers, as during and after the install run.
class Covered : public TForm
{
  public:
    Covered()
    {
        SetClientWidth(321);
        SetClientHeight(81);
        // Hidden at first, so the check box with the same bounds starts out in sight.
        Bar.Hide();
    }
    TButton Btn{*this, {120, 48, 97, 25, 0}, "Update"};
    TCheckBox Chk{*this, {8, 16, 305, 17, 1}, "Back up"};
    TProgressBar Bar{*this, {8, 16, 305, 17}};
};

TEST(FocusTest, TheFocusLeavesACheckBoxThatTheBarCoversAndTabPassesOverIt)
{
    TApplication app;
    DialogScript script;
    Covered form;
    QWidget* check = FormsBackend::Control(form.Chk).Widget;
    QWidget* button = FormsBackend::Control(form.Btn).Widget;
    std::vector<QWidget*> focused;
    script.Then([&](const ShownDialog& shown) {
        QWidget* window = button->window();
        check->setFocus();
        form.KeepFocusInSight();
        focused.push_back(window->focusWidget()); // in sight: it stays
        form.Bar.Show();
        // The bar now lies over the focused check box, so the focus moves to the button.
        form.KeepFocusInSight();
        focused.push_back(window->focusWidget());
        shown.Type(Key::Tab);
        focused.push_back(window->focusWidget());
        form.SetModalResult(TModalResult::Cancel);
    });
    form.ShowModal();
    // The last entry is the button again: with the check box covered, Tab finds no other stop.
    EXPECT_EQ(focused, (std::vector<QWidget*>{check, button, button}));
}

TEST(RepaintTest, DrawsAtOnceAndLeavesTheUsersInputWaiting)
{
    // A click the user made during a long handler waits for the event loop; the repaint does not
    // take it.
    TApplication app;
    PanelWithGroup panel;
    TProgressBar bar(panel, {8, 32, 305, 17, 5});
    panel.Show();
    // As in the program, whose handlers run from the event loop once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormsBackend::Control(bar).Widget->window()));
    // Counts paint events and returns false, so that each event still reaches its widget.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QWidget* window = FormsBackend::Control(bar).Widget->window();
    QWidget* barWidget = FormsBackend::Control(bar).Widget;
    // Installed on the window and on the bar, because each widget receives its own paint events.
    window->installEventFilter(&counter);
    barWidget->installEventFilter(&counter);
    QWidget* box = FormsBackend::Control(panel.FirstChk).Widget;
    const QPointF centre = QRectF(box->rect()).center();
    // Posted, not sent, so the click sits in the queue while the repaints below run.
    QApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonPress, centre, box->mapToGlobal(centre),
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonRelease, centre, box->mapToGlobal(centre),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    panel.Repaint();
    EXPECT_GE(counter.paints, 1);
    const int afterRepaint = counter.paints;
    bar.SetMax(26);
    bar.SetPosition(25);
    // The new position is painted inside the setter, since no event loop has run in between.
    EXPECT_GT(counter.paints, afterRepaint);
    EXPECT_TRUE(panel.clicked.empty());
    EXPECT_FALSE(panel.FirstChk.Checked());
    QApplication::processEvents();
    // The click was kept and arrives with the first normal round of events.
    EXPECT_EQ(panel.clicked, (std::vector<std::string>{"first"}));
}

} // namespace
} // namespace pellarn
