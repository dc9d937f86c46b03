/*
 * Checks the setup program's main window: its design as created, the order of its start-up stages,
 * the ways of closing it and its tab order. Tests of the design stop after creating the hidden
 * windows. The others queue their dialog answers first, then run the event loop and act on the
 * window from a callback, which must close it for the run to end. State is read through the form's
 * members, and WindowOf leads from a form to its Qt widget for flags, paint events and focus.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>

#include <optional>

#include "startup_fixture.h"

namespace pellarn {
namespace {

// Expected as the main window's caption, the application's title and the drive dialog's title, so
// this text alone does not identify a window.
const char* const Title = "Pellarn Ver2.06 stable setup";

// One row of expectations for a control before the start-up stages run; name serves only to mark
// the row in failure output.
struct ControlDesign
{
    const char* name;
    TControl* control;
    // A tab order of -1 marks a label. Its expected size is then taken from the Qt label's size
    // hint, because the size of text depends on the font.
    int left, top, width, height, tabOrder; // a label's width and height are those of its text
    // The buttons and the panel show once their captions are resolved.
    bool visible;
    // A value here also permits the cast to TCheckBox, so it must stay empty for other controls.
    // Empty skips the comparison, while false is compared.
    std::optional<bool> checked; // check boxes only
    // English stands before the bar and Japanese after it: "Cancel|キャンセル" later shows as "Cancel"
    // or "キャンセル". Until the captions are resolved, the control holds the whole string.
    std::string caption;         // as stored
};

// The rows point into m and are valid only as long as it lives. Tab orders run from 0 to 5 in the
// window and start again at 0 for the options of the panel. Those options expect visible although
// CustomGrp is hidden, so the flag is the control's own and does not tell whether it is on screen.
std::vector<ControlDesign> DesignOf(TMain& m)
{
    return {
        {"InstallLbl", &m.InstallLbl, 8, 0, 46, 12, -1, false, {}, "InstallLbl"},
        {"OKBtn", &m.OKBtn, 120, 48, 97, 25, 0, false, {}, "インストール"},
        {"CancelBtn", &m.CancelBtn, 224, 48, 89, 25, 1, false, {}, "Cancel|キャンセル"},
        {"MoreChk", &m.MoreChk, 8, 53, 97, 17, 2, false, false, "Open more.|詳細設定を開く"},
        {"SetBackupChk", &m.SetBackupChk, 8, 16, 305, 17, 3, false, true,
         "インストール済みファイルをバックアップする"},
        {"CustomGrp", &m.CustomGrp, 8, 88, 305, 289, 4, false, {}, "More settings.|詳細設定"},
        {"PrgBar", &m.PrgBar, 8, 32, 305, 17, 5, false, {}, ""},
        {"RequestFreeSpaceLbl",
         &m.RequestFreeSpaceLbl,
         16,
         24,
         111,
         12,
         -1,
         false,
         {},
         "RequestFreeSpaceLbl"},
        {"SetCreateMemoFolderChk", &m.SetCreateMemoFolderChk, 16, 56, 281, 17, 0, true, true,
         "If /pellmemo folder does not exist, I makes it.|メモ帳フォルダ(/pellmemo)がなければ作成する。"},
        {"SetInstallTextEditorChk", &m.SetInstallTextEditorChk, 32, 104, 257, 17, 1, true, true,
         "The text editor plug-in is installed too.|テキストエディタプラグインもインストールする。"},
        {"SetInstallSoftMIDIChk", &m.SetInstallSoftMIDIChk, 16, 128, 281, 17, 2, true, true,
         "Software MIDI sound banks is installed.|ソフトMIDI音源をインストールする。(約14MByte)"},
        {"Set101FRAChk", &m.Set101FRAChk, 16, 184, 281, 17, 3, true, true,
         "101 FRA Français language support.|101 FRA フランス語サポート (約1MByte)"},
        {"Set932JPNChk", &m.Set932JPNChk, 16, 216, 281, 17, 4, true, true,
         "932 JPN Japanese language support.|932 JPN 日本語サポート (約7MByte)"},
        {"Set936CHSChk", &m.Set936CHSChk, 16, 232, 281, 17, 5, true, true,
         "936 CHS Chinese simplified language support.|936 CHS 両体中文サポート (約14MByte)"},
        {"Set949KORChk", &m.Set949KORChk, 16, 248, 281, 17, 6, true, true,
         "949 KOR Korean language support.|949 KOR 韓国語サポート (約11MByte)"},
        {"Set950CHTChk", &m.Set950CHTChk, 16, 264, 281, 17, 7, true, true,
         "950 CHT Chinese traditional language support.|950 CHT 繁體中文サポート (約1MByte)"},
        {"SetInstallExtLinkChk", &m.SetInstallExtLinkChk, 16, 80, 281, 17, 8, true, true,
         "The plug-in (/extlink) is installed.|プラグイン(/extlink)をインストールする。(約8MByte)"},
        {"SetInstallLaunchAppChk", &m.SetInstallLaunchAppChk, 16, 152, 281, 17, 9, true, true,
         "Accessories (/launch) are installed.|アクセサリ(/launch)をインストールする。(約3MByte)"},
        {"Set866RUSChk", &m.Set866RUSChk, 16, 200, 281, 17, 10, true, true,
         "866 RUS Russian language support.|866 RUS ロシア語サポート (約1MByte)"},
    };
}

// Matches the width as well as the title because the drive dialog carries the same title as the
// main window. Hidden windows are found too, since Qt lists every top-level widget, shown or not.
QWidget* WindowOf(TForm& form)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QString::fromStdString(form.Caption()) &&
            window->width() == form.ClientWidth())
            return window;
    return nullptr;
}

// Searches by exact text, so it finds a label only under the caption it holds at that moment. Null
// means that either the window or the label was not found.
QLabel* LabelShowing(TForm& form, const std::string& text)
{
    if (QWidget* window = WindowOf(form))
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == QString::fromStdString(text))
                return label;
    return nullptr;
}

using MainWindowTest = StartupFixture;

TEST_F(MainWindowTest, EntryCreatesTheThreeWindowsHiddenWithTheMainWindowFirst)
{
    TMain& m = CreateSetupWindows(app);
    EXPECT_EQ(app.MainForm(), &m);
    EXPECT_FALSE(m.Visible());
    EXPECT_EQ(m.Caption(), Title);
    EXPECT_EQ(m.ClientWidth(), 321);
    // Collapsed before it is first shown, so that the window manager places it at the size it shows.
    EXPECT_EQ(m.ClientHeight(), 81);
    // FormCreate has run.
    EXPECT_EQ(app.Title(), Title);
    // The timer is armed, but its first tick needs the event loop, which this test does not run.
    // The list and the bar are therefore still untouched.
    EXPECT_TRUE(m.StartupTimer.Enabled());
    EXPECT_EQ(m.StartupTimer.Interval(), 1);
    EXPECT_TRUE(m.InstallList.empty());
    EXPECT_EQ(m.PrgBar.Min(), 0);
    EXPECT_EQ(m.PrgBar.Position(), 0);

    QWidget* window = WindowOf(m);
    ASSERT_NE(window, nullptr);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
}

// Reads the controls straight after creation; once the loop runs, captions, visibility and
// positions change and the table no longer applies.
TEST_F(MainWindowTest, ControlsStandAsDesigned)
{
    TMain& m = CreateSetupWindows(app);
    for (const ControlDesign& d : DesignOf(m)) {
        SCOPED_TRACE(d.name);
        TControl& c = *d.control;
        EXPECT_EQ(c.Left(), d.left);
        EXPECT_EQ(c.Top(), d.top);
        if (d.tabOrder >= 0) {
            EXPECT_EQ(c.Width(), d.width);
            EXPECT_EQ(c.Height(), d.height);
        } else {
            // The stored caption is the search key, so the two labels must keep different
            // captions.
            QLabel* label = LabelShowing(m, d.caption);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(c.Width(), label->sizeHint().width());
            EXPECT_EQ(c.Height(), label->sizeHint().height());
        }
        EXPECT_EQ(c.TabOrder(), d.tabOrder);
        EXPECT_EQ(c.Visible(), d.visible);
        if (d.checked) {
            EXPECT_EQ(static_cast<TCheckBox&>(c).Checked(), *d.checked);
        }
        EXPECT_EQ(c.Caption(), d.caption);
    }
}

// What the user can see of the start-up at one moment: the modal window in front, then the main
// window's state.
std::string Snapshot(TMain& m)
{
    std::string text;
    QWidget* modal = QApplication::activeModalWidget();
    text += "modal=" + (modal ? modal->windowTitle().toStdString() : std::string("none"));
    text += " height=" + std::to_string(m.ClientHeight());
    // A hidden control is written as "hidden" without its caption, so a caption changed out of
    // sight makes no new entry in the timeline.
    text += " info=" + (m.InstallLbl.Visible()
                            ? m.InstallLbl.Caption() + "@" + std::to_string(m.InstallLbl.Left()) + "," +
                                  std::to_string(m.InstallLbl.Top())
                            : std::string("hidden"));
    // Records the maximum and leaves out the position; otherwise each step of the scan would add
    // an entry and the timeline would depend on timing.
    text += " bar=" + (m.PrgBar.Visible() ? "max " + std::to_string(m.PrgBar.Max()) : std::string("hidden"));
    text += " cancel=" + (m.CancelBtn.Visible() ? m.CancelBtn.Caption() : std::string("hidden"));
    text += " packs=";
    // The digits follow the pack numbers upwards, not the tab order: 001000 means that only 932 is
    // checked.
    for (TCheckBox* pack : {&m.Set101FRAChk, &m.Set866RUSChk, &m.Set932JPNChk, &m.Set936CHSChk,
                            &m.Set949KORChk, &m.Set950CHTChk})
        text += pack->Checked() ? "1" : "0";
    text += " ok=" + (m.OKBtn.Visible() ? m.OKBtn.Caption() : std::string("hidden"));
    text += " backup=" + (m.SetBackupChk.Visible() ? m.SetBackupChk.Caption() : std::string("hidden"));
    return text;
}

// Records the snapshot at every paint of the whole main window (a control's own repaint paints only its
// place); consecutive equal ones count once.
struct PaintRecorder : QObject
{
    // Borrowed pointers; all three must be set before the filter is installed, because the first
    // full paint uses them.
    TMain* Main = nullptr;
    QWidget* Window = nullptr;
    std::vector<std::string>* Timeline = nullptr;
    // Sees the paint before the window does, so the snapshot holds the state about to be drawn.
    // Returning false lets the painting go on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == Window && event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->rect() == Window->rect())
            Add(*Timeline, Snapshot(*Main));
        return false;
    }
    // Static so that the test can add moments that no full paint marks, under the same rule for
    // repeats. Only neighbours are compared: a state that comes back later is recorded again.
    static void Add(std::vector<std::string>& timeline, const std::string& snapshot)
    {
        if (timeline.empty() || timeline.back() != snapshot)
            timeline.push_back(snapshot);
    }
};

// The five expected entries come from three sources: the scripted dialogs add the first and the
// fourth, the paint filter the second and the third, and the wrapped timer handler the last.
TEST_F(MainWindowTest, StartupStagesRunInTheirOrder)
{
    std::vector<std::string> timeline;
    PaintRecorder recorder;
    recorder.Timeline = &timeline;
    // Answers are used in the order queued: the language dialog first, then the drive dialog. No
    // INI file is written here, so the language is asked.
    script.Then([&](const ShownDialog&) {
        PaintRecorder::Add(timeline, Snapshot(*mainWindow));
        EXPECT_TRUE(mainWindow->Visible()); // shown by the event loop before its first tick
        // With an interval of 1, a timer left enabled could tick again while the dialog waits and
        // start the stages a second time.
        EXPECT_FALSE(mainWindow->StartupTimer.Enabled());
        UserClick(SelMLForm().BitBtn1); // Japanese, as preselected
    });
    script.Then([&](const ShownDialog& shown) {
        PaintRecorder::Add(timeline, Snapshot(*mainWindow));
        shown.Press(TModalResult::OK);
    });
    TMain& m = CreateSetupWindows(app);
    // The queued answers read mainWindow, so it has to be set before the loop runs.
    mainWindow = &m;
    recorder.Main = &m;
    recorder.Window = WindowOf(m);
    ASSERT_NE(recorder.Window, nullptr);
    recorder.Window->installEventFilter(&recorder);
    // Assigning OnTimer replaces the handler, so the wrapper calls the original itself. When that
    // returns, the stages are over; the final state is recorded, and Escape then ends app.Run().
    m.StartupTimer.OnTimer = [&](TObject* sender) {
        m.StartupTimerTimer(sender);
        PaintRecorder::Add(timeline, Snapshot(m));
        UserKey(m, Key::Escape);
    };
    app.Run();
    recorder.Window->removeEventFilter(&recorder);

    // No stored caption is ever painted: the buttons show with the presentation, once all are resolved.
    const std::string stored = " cancel=hidden packs=111111 ok=hidden backup=hidden";
    const std::string resolved = " cancel=hidden packs=001000 ok=hidden backup=hidden";
    const std::string ready = " cancel=キャンセル packs=001000 ok=インストール backup=hidden";
    // The label is designed at 8,0 but shows at 8,16, the place of the backup option, which is
    // hidden at these moments.
    const std::string searching = " info=インストール可能なドライブを探しています。@8,16";
    EXPECT_EQ(
        timeline,
        (std::vector<std::string>{
            // Collapsed, then the language dialog.
            "modal=Select Language height=81 info=hidden bar=hidden" + stored,
            // The scan is under way, painted at once, before the captions are resolved: no buttons.
            "modal=none height=81" + searching + " bar=max 100" + stored,
            // Captions resolved and packs preselected while the scan moves the bar.
            "modal=none height=81" + searching + " bar=max 26" + resolved,
            // The drive dialog, with the scan's line and bar gone.
            "modal=" + std::string(Title) + " height=81 info=hidden bar=hidden" + resolved,
            // The folders derived, the new-install presentation.
            "modal=none height=81 info=ドライブ E:\\ に新規インストールを行います。@8,16 bar=hidden" + ready,
        }));
}

struct CloseCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::function<void(TMain&)> close;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CloseCase.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowClosed : public StartupFixture, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(MainWindowClosed, EndsTheProgramWithoutAQuestion)
{
    // A stored language spares the language dialog, which leaves the drive dialog as the only one
    // to answer.
    WriteIni("[system]\r\nisJP=0\r\n");
    script.ThenPress(TModalResult::OK);
    // Shows that closing only marks the program as ended: control returns to the handler, and the
    // lines after the close still run.
    bool handlerRanOn = false;
    RunProgram([&](TMain& m) {
        GetParam().close(m);
        handlerRanOn = true;
        // No window is shown again once the program is told to end.
        m.Show();
        ShowMessage("not shown");
    });
    EXPECT_TRUE(handlerRanOn);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(mainWindow->Visible());
    // The two are the drive dialog and the message. The message is recorded but needs no scripted
    // answer, as termination closes it. ASSERT guards the index in the next line.
    ASSERT_EQ(ShownDialogs().size(), 2u);
    EXPECT_TRUE(ShownDialogs()[1].ClosedByTerminate);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowClosed,
                         ::testing::Values(CloseCase{"CancelButton",
                                                     [](TMain& m) { UserClick(m.CancelBtn); }},
                                           CloseCase{"Escape", [](TMain& m) { UserKey(m, Key::Escape); }},
                                           CloseCase{"EscapeWithTheFocusOnAnOption",
                                                     [](TMain& m) {
                                                         // The language options lie in the panel that this
                                                         // click opens, so it has to come first.
                                                         UserClick(m.MoreChk);
                                                         UserClick(m.Set932JPNChk);
                                                         UserKey(m, Key::Escape);
                                                     }},
                                           CloseCase{"CloseBox", [](TMain& m) { UserClose(m); }}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// The caption of the control that has the focus in the window.
std::string FocusedCaption(TMain& m)
{
    // Qt keeps a focus widget for each window, so this works even if the window is not the active
    // one.
    QWidget* focused = WindowOf(m)->focusWidget();
    // The cast gives null for a missing focus as well as for a widget that is no button; both read
    // "(no button)".
    auto* button = qobject_cast<QAbstractButton*>(focused);
    return button ? button->text().toStdString() : "(no button)";
}

TEST_F(MainWindowTest, TabGoesThroughTheControlsInTheirTabOrder)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    // An existing target folder turns the run into an update, which shows the backup option and
    // gives it a place in the tab order.
    std::filesystem::create_directories(root / "e" / "pellarn2");
    script.ThenPress(TModalResult::OK);
    std::vector<std::string> order;
    RunProgram([&](TMain& m) {
        UserClick(m.MoreChk);
        // Expected to be "Update": opening the panel leaves the focus on the install button.
        order.push_back(FocusedCaption(m));
        // There are 15 stops, four in the window and eleven in the panel, so the last press comes
        // back to the first. The panel and the bar take no focus. 866 RUS comes last although it
        // stands below 101 FRA on screen.
        for (int i = 0; i < 15; ++i) {
            UserKey(m, Key::Tab);
            order.push_back(FocusedCaption(m));
        }
        UserKey(m, Key::Escape);
    });
    // The install button, first in the order, has the focus when the window is ready.
    EXPECT_EQ(order,
              (std::vector<std::string>{
                  "Update", "Cancel", "Open more.", "The file that has been installed in E:\\ is backup.",
                  "If /pellmemo folder does not exist, I makes it.",
                  "The text editor plug-in is installed too.", "Software MIDI sound banks is installed.",
                  "101 FRA Français language support.", "932 JPN Japanese language support.",
                  "936 CHS Chinese simplified language support.", "949 KOR Korean language support.",
                  "950 CHT Chinese traditional language support.", "The plug-in (/extlink) is installed.",
                  "Accessories (/launch) are installed.", "866 RUS Russian language support.", "Update"}));
}

} // namespace
} // namespace pellarn
