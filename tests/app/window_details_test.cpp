// What the windows of a run draw and where their keyboard focus goes, on the real widgets: the drive
// dialog's open list, the default buttons, the collapsed main window's tab stops and the width of a
// message box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

#include "startup_fixture.h"

namespace pellarn {
namespace {

// The captions of the buttons that the window draws as its default button.
std::vector<std::string> DefaultButtons(QWidget* window)
{
    // Collects every match instead of the first, so a window that draws two default buttons, or
    // none, fails the comparison too.
    std::vector<std::string> captions;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isVisible() && button->isDefault())
            captions.push_back(button->text().toStdString());
    return captions;
}

// The modal window in front, made the active window as the window manager makes it: the offscreen
// platform of the tests activates no window of its own.
QWidget* ActiveModal()
{
    // Null when no modal window is open, and then handed on to the caller.
    QWidget* window = QApplication::activeModalWidget();
    if (window != nullptr)
        QApplication::setActiveWindow(window);
    return window;
}

// Finds the window by its caption, which the drive dialog shares. Call it when that dialog is
// closed, as the callbacks of RunProgram do, or the dialog may be returned instead.
QWidget* ActiveMain(TMain& m)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle().toStdString() == m.Caption()) {
            QApplication::setActiveWindow(window);
            return window;
        }
    return nullptr;
}

// Names the focused control in a form that tests can compare. QAbstractButton covers check boxes
// as well as push buttons, and "list " keeps the drive list apart from a button with the same
// text. With no focused child both casts give null and the result is "(none)".
std::string FocusedCaption(QWidget* window)
{
    QWidget* focused = window->focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focused))
        return button->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(focused))
        return "list " + combo->currentText().toStdString();
    return "(none)";
}

class WindowDetailsTest : public StartupFixture
{
  protected:
    // Replaces the fixture's table of two drives; to be called before RunProgram. SetUp has
    // already made the folders for C: and E:, so only the one for D: is created.
    void UseThreeDrives()
    {
        std::filesystem::create_directories(root / "d");
        SetDrives("[C]\npath=" + (root / "c").string() + "\ntype=fixed\nlabel=SYSTEM\n" +
                  "[D]\npath=" + (root / "d").string() + "\ntype=fixed\nlabel=DATA\n" +
                  "[E]\npath=" + (root / "e").string() + "\ntype=removable\nlabel=CARD\n");
    }
};

TEST_F(WindowDetailsTest, OpenDriveListDropsBelowTheBoxInItemsOfEighteenPixels)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    UseThreeDrives();
    script.Then([&](const ShownDialog& shown) {
        // The title does not single out the dialog, because the main window bears the same one;
        // the visible window that also holds a combo box is the one wanted.
        QComboBox* combo = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle().toStdString() == shown.Title)
                if (auto* found = window->findChild<QComboBox*>())
                    combo = found;
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 3);
        combo->showPopup();
        QWidget* list = combo->view()->window();
        ASSERT_TRUE(list->isVisible());
        // In screen coordinates, since the open list is a window of its own. QRect::bottom() is
        // the last row inside the box: for a box at y 100 with height 20 it is 119, so a list
        // starting at 119 passes and one at 118 fails.
        const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        const QRect opened = list->frameGeometry();
        // Nothing of the box shows through or below the list: the list begins on the box's lower edge.
        EXPECT_GE(opened.top(), box.bottom())
            << "list " << opened.y() << "+" << opened.height() << ", box " << box.y() << "+" << box.height();
        for (int row = 0; row < combo->count(); ++row)
            EXPECT_EQ(combo->view()->visualRect(combo->model()->index(row, 0)).height(), 18) << row;
        // Three rows of 18 make 54 pixels, so the list neither scrolls nor leaves an empty strip
        // under the last row.
        EXPECT_EQ(combo->view()->viewport()->height(), 3 * 18);
        combo->hidePopup();
        shown.Press(TModalResult::Cancel);
    });
    RunProgram();
}

// Writes no ini file, so that the language dialog is covered as well. The default buttons are
// noted at seven moments: one in the language dialog, three in the drive dialog and three in the
// main window.
TEST_F(WindowDetailsTest, EachWindowDrawsTheButtonThatEnterPressesAsTheDefault)
{
    std::vector<std::vector<std::string>> seen;
    script.Then([&](const ShownDialog&) {
        seen.push_back(DefaultButtons(ActiveModal()));
        UserClick(SelMLForm().ENRadioBtn);
        UserClick(SelMLForm().BitBtn1);
    });
    script.Then([&](const ShownDialog& shown) {
        QWidget* dialog = ActiveModal();
        seen.push_back(DefaultButtons(dialog)); // the OK button has the focus
        shown.Type(Key::Tab);
        EXPECT_EQ(FocusedCaption(dialog), "Cancel");
        seen.push_back(DefaultButtons(dialog));
        shown.Type(Key::Tab);
        EXPECT_EQ(FocusedCaption(dialog), "list E:\\ Removable [CARD]");
        seen.push_back(DefaultButtons(dialog));
        // Enter is typed while the list has the focus. That the run reaches the callback shows
        // that it pressed the button drawn as default and not Cancel.
        shown.Type(Key::Enter);
    });
    RunProgram([&](TMain& m) {
        QWidget* window = ActiveMain(m);
        ASSERT_NE(window, nullptr);
        seen.push_back(DefaultButtons(window));
        UserKey(m, Key::Tab);
        seen.push_back(DefaultButtons(window));
        UserKey(m, Key::Tab);
        seen.push_back(DefaultButtons(window));
        UserKey(m, Key::Escape);
    });
    // The default follows the focus onto Cancel and goes back to the OK button once a control that
    // is no push button, the drive list or the "Open more." check box, has the focus.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"OK"},
                                                           {"Newly installed to E:."},
                                                           {"Cancel"},
                                                           {"Newly installed to E:."},
                                                           {"Install"},
                                                           {"Cancel"},
                                                           {"Install"}}));
}

TEST_F(WindowDetailsTest, CollapsedWindowKeepsTheFocusOnTheControlsThatShow)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    script.ThenPress(TModalResult::OK);
    std::vector<std::string> order;
    std::vector<std::string> options;
    RunProgram([&](TMain& m) {
        QWidget* window = ActiveMain(m);
        ASSERT_NE(window, nullptr);
        // One digit per option, in the order of the list below. An English run starts as
        // "11110111111", where the 0 in fifth place is 932 JPN.
        auto optionStates = [&] {
            std::string states;
            for (TCheckBox* option :
                 {&m.SetCreateMemoFolderChk, &m.SetInstallTextEditorChk, &m.SetInstallSoftMIDIChk,
                  &m.Set101FRAChk, &m.Set932JPNChk, &m.Set936CHSChk, &m.Set949KORChk, &m.Set950CHTChk,
                  &m.SetInstallExtLinkChk, &m.SetInstallLaunchAppChk, &m.Set866RUSChk})
                states += option->Checked() ? "1" : "0";
            return states;
        };
        options.push_back(optionStates());
        // Collapsed, the focus circles through three controls. Five steps go round once and two
        // further, which ends on "Open more.", where the Space below is needed.
        for (int i = 0; i < 5; ++i) {
            UserKey(m, Key::Tab);
            order.push_back(FocusedCaption(window));
        }
        // On "Open more.": Space opens the panel, whose options then take the focus and a Space.
        UserKey(m, Key::Space);
        EXPECT_EQ(m.ClientHeight(), 385);
        options.push_back(optionStates());
        UserKey(m, Key::Tab);
        order.push_back(FocusedCaption(window));
        UserKey(m, Key::Space);
        options.push_back(optionStates());
        UserKey(m, Key::Escape);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"Cancel", "Open more.", "Install", "Cancel", "Open more.",
                                               "If /pellmemo folder does not exist, I makes it."}));
    // The first two entries are equal, so no Tab or Space reached a hidden option. In the third
    // the Space has cleared the first option, SetCreateMemoFolderChk, and nothing else.
    EXPECT_EQ(options, (std::vector<std::string>{"11110111111", "11110111111", "01110111111"}));
}

// Gets its message box by choosing C:, the drive the program runs from, which is refused. The
// second answer therefore runs nested in the first, inside the click on BitBtn1; the drive dialog
// stays open afterwards and is then cancelled.
TEST_F(WindowDetailsTest, MessageBoxIsWideEnoughForTheTitleInTheFrame)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    script.Then([&](const ShownDialog&) {
        UserSelect(DrvSel().DriveLst, 0);
        UserClick(DrvSel().BitBtn1); // returns once the refusal is closed
        UserClick(DrvSel().CancelBtn);
    });
    script.Then([&](const ShownDialog& shown) {
        EXPECT_EQ(shown.Text, "Can not installed to C: drive.");
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().toStdString(), "Pellarn Ver2.06 stable setup");
        // A title bar draws the title in bold beside the window's icon and its buttons.
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // Four line heights are allowed for the icon and the buttons. A bold title 200 pixels wide
        // with a line height of 15 would need a box of at least 260 pixels.
        EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 4 * metrics.height());
        shown.Press(TModalResult::OK);
    });
    RunProgram();
}

} // namespace
} // namespace pellarn
