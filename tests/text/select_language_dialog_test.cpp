/*
 * Drives the language dialog as a user would and checks its look, its keyboard order and what each
 * way of closing it leaves behind. A test queues a function in the script and then calls
 * ShowModal, which blocks; the function runs while the dialog is on screen, makes its checks and
 * has to close the dialog for the test to go on. Layout and fonts are read from the Qt widgets
 * behind the form, found by window title. After closing, the tests compare the modal result, the
 * language state in memory and the INI file.
 */
#include "text/select_language_dialog.h"

#include "platform/forms_testing.h"
#include "support/dialog_script.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"
#include "text_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <set>

namespace pellarn {
namespace {

// Hidden windows are passed over, so a form that exists but is not shown gives nullptr, as does a
// title that differs in any character.
QWidget* WindowTitled(const char* title)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(title))
            return widget;
    return nullptr;
}

// The faces that draw a control's caption in its font; "" stands for characters that no face has.
std::set<std::string> FacesDrawing(TControl& control)
{
    // Needs the dialog on screen, since the search starts from its window.
    QWidget* window = WindowTitled("Select Language");
    QFont font;
    // The widget is recognised by its text, so the caption must be unique in the window for its
    // font to be the right one.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(widget);
        auto* button = qobject_cast<QAbstractButton*>(widget);
        const QString text = label ? label->text() : button ? button->text() : QString();
        if (text == QString::fromStdString(control.Caption()))
            font = widget->font();
    }
    // Laid out afresh because a QFont names only the preferred face; the layout shows which
    // fallback faces step in for single characters.
    QTextLayout layout(QString::fromStdString(control.Caption()), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::set<std::string> faces;
    // Each run has one face, so text that mixes Latin and Japanese can give several.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            faces.insert(glyph == 0 ? std::string() : run.rawFont().familyName().toStdString());
    return faces;
}

class SelectLanguageDialog : public TextTest
{
  protected:
    // The base class goes first, so that the services set here are the ones that stay in force.
    void SetUp() override
    {
        TextTest::SetUp();
        // The real application's services, with the program file in the test's folder.
        SetServices(&app);
        // The INI file takes its name from this: C:\pellarn-setup.ini, as the error test below
        // spells out.
        SetExeName("C:\\pellarn-setup");
        // The error box shows this as its title.
        app.SetTitle("Pellarn Ver2.06 stable setup");
    }

    void TearDown() override
    {
        // Cleared before the script member is destroyed, so no later dialog can reach it.
        SetDialogHook(nullptr);
        TextTest::TearDown();
    }

    // Shows the dialog modally, answers it with act, and gives its result.
    TModalResult Run(TSelML& dialog, std::function<void(TSelML&, const ShownDialog&)> act)
    {
        // The dialog may be captured by reference because ShowModal runs the function before this
        // method returns.
        script.Then([&dialog, act](const ShownDialog& shown) { act(dialog, shown); });
        return dialog.ShowModal();
    }

    // Declared before the script and so destroyed after it.
    TApplication app;
    DialogScript script;
};

TEST_F(SelectLanguageDialog, ShowsItsDesignedStateInBothLanguages)
{
    TSelML dialog;
    EXPECT_EQ(dialog.Caption(), "Select Language");
    EXPECT_EQ(dialog.ClientWidth(), 311);
    EXPECT_EQ(dialog.ClientHeight(), 175);
    EXPECT_TRUE(dialog.JPRadioBtn.Checked());
    EXPECT_FALSE(dialog.ENRadioBtn.Checked());
    EXPECT_FALSE(dialog.SaveChk.Checked());
    EXPECT_EQ(dialog.BitBtn2.Caption(), "キャンセル");
    // Sizes and fonts are checked while the window is shown, since the widgets are looked up among
    // visible windows.
    Run(dialog, [](TSelML& d, const ShownDialog&) {
        // Every text stands whole in the designed font, inside the window.
        QWidget* window = WindowTitled("Select Language");
        ASSERT_NE(window, nullptr);
        const auto labels = window->findChildren<QLabel*>();
        EXPECT_EQ(labels.size(), 3);
        for (QLabel* label : labels) {
            // A label narrower than its size hint would cut off its text.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), window->width()) << label->text().toStdString();
        }
        for (QWidget* widget : window->findChildren<QWidget*>())
            EXPECT_EQ(QFontInfo(widget->font()).pixelSize(), 12);
        // Japanese text in the proportional Japanese gothic face, and no character drawn as a box.
        for (TControl* control :
             std::initializer_list<TControl*>{&d.Label1, &d.Label3, &d.BitBtn2, &d.JPRadioBtn}) {
            const std::set<std::string> faces = FacesDrawing(*control);
            // Asks only that the face is among those used, because the Latin letters in a caption
            // may come from another one.
            EXPECT_TRUE(faces.count("IPAPGothic")) << control->Caption();
            EXPECT_FALSE(faces.count("")) << control->Caption() << " has a character without a glyph";
        }
        // Choosing one radio button must clear the other without a click on it.
        UserClick(d.ENRadioBtn);
        EXPECT_FALSE(d.JPRadioBtn.Checked());
        // Nothing follows the selected language.
        EXPECT_EQ(d.Caption(), "Select Language");
        EXPECT_EQ(d.BitBtn2.Caption(), "キャンセル");
        // Cancels to let ShowModal return.
        UserClick(d.BitBtn2);
    });
    EXPECT_TRUE(Services.Messages.empty());
}

// One row of the designed layout. A tabOrder of -1 marks a label, which cannot take the focus and
// whose size is checked in another way.
struct ControlDesign
{
    const char* name;
    TControl* control;
    int left, top, width, height, tabOrder; // a label's width and height are those of its text
    std::string caption;
    bool checked; // radio buttons and the check box
};

TEST_F(SelectLanguageDialog, ControlsStandAsDesigned)
{
    TSelML d;
    // The widths and heights in the label rows are not compared; the other rows must match to the
    // pixel.
    const std::vector<ControlDesign> design = {
        {"BitBtn1", &d.BitBtn1, 128, 144, 83, 25, 3, "OK", false},
        {"BitBtn2", &d.BitBtn2, 224, 144, 83, 25, 4, "キャンセル", false},
        {"ENRadioBtn", &d.ENRadioBtn, 16, 48, 129, 17, 0, "English / 英語", false},
        {"JPRadioBtn", &d.JPRadioBtn, 16, 72, 129, 17, 1, "Japanese / 日本語", true},
        {"Label1", &d.Label1, 8, 24, 170, 12, -1, "使用する言語を選択してください。", false},
        {"Label2", &d.Label2, 8, 8, 190, 12, -1, "Please select the language for setup.", false},
        {"SaveChk", &d.SaveChk, 8, 104, 297, 17, 2, "The language setting is saved to INI file.", false},
        {"Label3", &d.Label3, 28, 124, 178, 12, -1, "言語設定をINIファイルに保存する。", false},
    };
    EXPECT_EQ(d.BitBtn1.Kind(), ButtonKind::OK);
    EXPECT_EQ(d.BitBtn2.Kind(), ButtonKind::Cancel);
    Run(d, [&design](TSelML& dialog, const ShownDialog&) {
        QWidget* window = WindowTitled("Select Language");
        ASSERT_NE(window, nullptr);
        const Qt::WindowFlags flags = window->windowFlags();
        // The mask removes the button hints and leaves the bare window type for the comparison.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        for (const ControlDesign& c : design) {
            // Adds the control's name to each failure message, as the checks are the same for
            // every row.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.control->Left(), c.left);
            EXPECT_EQ(c.control->Top(), c.top);
            EXPECT_EQ(c.control->TabOrder(), c.tabOrder);
            EXPECT_TRUE(c.control->Visible());
            EXPECT_EQ(c.control->Caption(), c.caption);
            // A label's size follows its text and the font in use, so it is compared with what Qt
            // asks for instead of a fixed number.
            if (c.tabOrder >= 0) {
                EXPECT_EQ(c.control->Width(), c.width);
                EXPECT_EQ(c.control->Height(), c.height);
            } else {
                QLabel* label = nullptr;
                // Found by caption, which works because no two labels share one.
                for (QLabel* candidate : window->findChildren<QLabel*>())
                    if (candidate->text() == QString::fromStdString(c.caption))
                        label = candidate;
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(c.control->Width(), label->sizeHint().width());
                EXPECT_EQ(c.control->Height(), label->sizeHint().height());
            }
        }
        EXPECT_EQ(dialog.ENRadioBtn.Checked(), false);
        EXPECT_EQ(dialog.JPRadioBtn.Checked(), true);
        EXPECT_EQ(dialog.SaveChk.Checked(), false);
        UserClick(dialog.BitBtn2);
    });
}

TEST_F(SelectLanguageDialog, TabGoesThroughTheControlsInTheirTabOrder)
{
    TSelML dialog;
    std::vector<std::string> order;
    Run(dialog, [&order](TSelML& d, const ShownDialog& shown) {
        QWidget* window = WindowTitled("Select Language");
        ASSERT_NE(window, nullptr);
        // Reads the focus before pressing Tab, so the first entry is where the dialog starts, and
        // where the fourth Tab lands is not recorded.
        for (int i = 0; i < 4; ++i) {
            auto* button = qobject_cast<QAbstractButton*>(window->focusWidget());
            order.push_back(button ? button->text().toStdString() : "(no button)");
            shown.Type(Key::Tab);
        }
        UserClick(d.BitBtn2);
    });
    // The selected language has the focus first; OK and Cancel follow the save option.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Japanese / 日本語", "The language setting is saved to INI file.",
                                        "OK", "キャンセル"}));
}

// One way of closing the dialog and what must hold afterwards. In state, type 1 is Japanese, 0
// English, and {2, false} means that nothing was chosen; ini without a value means that no INI
// content was written.
struct CloseCase
{
    const char* name;
    std::function<void(TSelML&, const ShownDialog&)> act;
    TModalResult result;
    MLState state;
    std::optional<std::string> ini;
};

class CloseDialog : public SelectLanguageDialog, public testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseDialog, SetsAndSavesAsChosen)
{
    TSelML dialog;
    // Run returns once act has closed the dialog, so the state below is final.
    EXPECT_EQ(Run(dialog, GetParam().act), GetParam().result);
    EXPECT_EQ(PeekMLState().MLType, GetParam().state.MLType);
    EXPECT_EQ(PeekMLState().MLTypeSet, GetParam().state.MLTypeSet);
    EXPECT_EQ(ReadIni(), GetParam().ini);
    // Counts the language dialog itself; a second entry would be a message box.
    ASSERT_EQ(ShownDialogs().size(), 1u) << "no message, no error box";

    // The next start asks again unless the choice was saved.
    ResetMLStateForTests();
    // The reset drops the choice held in memory, so a true answer can only come from the INI file.
    EXPECT_EQ(IsMLTypeSet(), GetParam().ini.has_value());
}

// Compared byte for byte, including the CRLF line ends. The digit matches the language type: 0 for
// English, 1 for Japanese.
const std::string SavedEnglish = "[system]\r\nisJP=0\r\n";
const std::string SavedJapanese = "[system]\r\nisJP=1\r\n";

INSTANTIATE_TEST_SUITE_P(Ways, CloseDialog,
                         testing::Values(CloseCase{"OKWithoutChange",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       // Japanese is selected from the start, so OK alone
                                                       // sets type 1. The save option is off, hence no INI
                                                       // file.
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   std::nullopt},
                                         CloseCase{"EnglishSaved",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.ENRadioBtn);
                                                       UserClick(d.SaveChk);
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {0, true},
                                                   SavedEnglish},
                                         CloseCase{"JapaneseSavedWithEnter",
                                                   [](TSelML& d, const ShownDialog& s) {
                                                       // Enter is pressed with no click on OK, yet must
                                                       // count as one.
                                                       UserClick(d.SaveChk);
                                                       s.Type(Key::Enter);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"SavedThroughTheLabel",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       // The Japanese label belongs to the save option, so
                                                       // clicking it ticks the box.
                                                       UserClick(d.Label3);
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"EnglishThenJapaneseAgain",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.ENRadioBtn);
                                                       // The last selection counts: type 1 is saved
                                                       // although English was chosen in between.
                                                       UserClick(d.JPRadioBtn);
                                                       UserClick(d.SaveChk);
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"CancelButton",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       // The save option is ticked on purpose: cancelling
                                                       // must write nothing even then.
                                                       UserClick(d.SaveChk);
                                                       UserClick(d.BitBtn2);
                                                   },
                                                   TModalResult::Cancel,
                                                   {2, false},
                                                   std::nullopt},
                                         CloseCase{"Escape",
                                                   [](TSelML& d, const ShownDialog& s) {
                                                       // Both settings are changed first, to show that
                                                       // Escape drops the language as well as the save
                                                       // option.
                                                       UserClick(d.ENRadioBtn);
                                                       UserClick(d.SaveChk);
                                                       s.Type(Key::Escape);
                                                   },
                                                   TModalResult::Cancel,
                                                   {2, false},
                                                   std::nullopt},
                                         CloseCase{"CloseBox",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.SaveChk);
                                                       // Closing the window by its frame counts as Cancel,
                                                       // not as acceptance of the ticked option.
                                                       UserClose(d);
                                                   },
                                                   TModalResult::Cancel,
                                                   {2, false},
                                                   std::nullopt}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(SelectLanguageDialog, LabelClickFlipsTheSaveOptionAndADoubleClickFlipsItTwice)
{
    TSelML dialog;
    Run(dialog, [](TSelML& d, const ShownDialog&) {
        UserClick(d.Label3);
        EXPECT_TRUE(d.SaveChk.Checked());
        UserClick(d.Label3);
        EXPECT_FALSE(d.SaveChk.Checked());
        // Two flips from unticked end unticked again: off, on, off.
        UserDoubleClick(d.Label3);
        EXPECT_FALSE(d.SaveChk.Checked());
        // Repeats the double click from the ticked state, which tells two flips apart from a
        // double click that simply clears the box.
        UserClick(d.SaveChk);
        UserDoubleClick(d.Label3);
        EXPECT_TRUE(d.SaveChk.Checked());
        UserClick(d.BitBtn2);
    });
    // Cancelled after all that clicking, so nothing may have been written.
    EXPECT_EQ(ReadIni(), std::nullopt);
}

TEST_F(SelectLanguageDialog, UnwritableIniShowsOneErrorAndStillClosesWithOK)
{
    // A plain file stands where the drive's folder should be, so no file can be created below it.
    // Unlike a read-only folder, this also stops a test run as root.
    std::ofstream(Base / "blocker") << "file";
    PointDriveAt(Base / "blocker");
    TSelML dialog;
    // The script answers dialogs in the order they appear: this step handles the language dialog,
    // the next one the error box that its OK button brings up.
    script.Then([&dialog](const ShownDialog&) {
        UserClick(dialog.ENRadioBtn);
        UserClick(dialog.SaveChk);
        UserClick(dialog.BitBtn1);
    });
    script.Then([](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_EQ(shown.Title, "Pellarn Ver2.06 stable setup");
        shown.Press(TModalResult::OK);
    });
    // The failed save does not hold the dialog open or turn its result into Cancel.
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    ASSERT_EQ(ShownDialogs().size(), 2u);
    // Entry 0 is the language dialog, entry 1 the error box; the size was asserted first so that
    // the index is valid.
    EXPECT_EQ(ShownDialogs()[1].Text, "C:\\pellarn-setup.ini に書き込めません.");
    EXPECT_TRUE(PeekMLState().MLTypeSet);
    // The choice holds for this run although it was not saved: type 0 picks the part before the
    // bar in the text below.
    EXPECT_EQ(GetMLType(), 0);
    EXPECT_EQ(GetMLStr("Cancel|キャンセル"), "Cancel");
    // Both steps were used, so the error box did appear.
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(SelectLanguageDialog, IsCentredOverTheMainWindow)
{
    TForm& main = app.CreateForm<TForm>();
    main.SetCaption("Pellarn Ver2.06 stable setup");
    main.SetClientWidth(500);
    main.SetClientHeight(300);
    main.Show();
    QWidget* mainWidget = WindowTitled("Pellarn Ver2.06 stable setup");
    ASSERT_NE(mainWidget, nullptr);
    // Moved to a place of its own, so that a dialog centred on the screen would not pass by
    // chance.
    mainWidget->move(140, 90);
    TSelML dialog;
    Run(dialog, [mainWidget](TSelML& d, const ShownDialog&) {
        QWidget* dialogWidget = WindowTitled("Select Language");
        ASSERT_NE(dialogWidget, nullptr);
        // Compares the centres of the outer frames, title bars included, so the windows' different
        // sizes do not matter.
        const QPoint offset = dialogWidget->frameGeometry().center() - mainWidget->frameGeometry().center();
        // Within the window frame's width, which the platform adds only once the dialog is shown.
        EXPECT_LE(std::abs(offset.x()), 3) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 3) << offset.y();
        UserClick(d.BitBtn2);
    });
}

} // namespace
} // namespace pellarn
