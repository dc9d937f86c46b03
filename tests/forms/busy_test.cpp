/*
 * Runs a real Qt window through a busy period, the span in which a BusyScope object is alive, and
 * checks what gets through to it. Input goes in two ways: the User helpers act at once, while
 * PostClick and PostKey leave events in Qt's queue for a later loop to deliver. Handlers write to
 * the window's log, so an empty log proves that none of them ran. Each test then either pumps
 * through KeepResponsive inside the scope or runs the event loop after it, because dropped input
 * and merely delayed input look alike until a loop has run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <stdexcept>

#include "platform/qt/backend.h"
#include "support/dialog_script.h"

namespace pellarn {
namespace {

class InstallWindow : public TForm
{
  public:
    InstallWindow()
    {
        SetCaption("Setup");
        SetClientWidth(320);
        SetClientHeight(120);
        OKBtn.OnClick = [this](TObject*) { log.push_back("install"); };
        SetBackupChk.OnClick = [this](TObject*) { log.push_back("backup"); };
        CancelBtn.OnClick = [this](TObject*) { log.push_back("cancel"); };
    }
    TCheckBox SetBackupChk{*this, {16, 8, 200, 17, 0}, "Backup"};
    TLabel InstallLbl{*this, {16, 32, 200, 12}, "Ready"};
    TButton OKBtn{*this, {8, 88, 75, 25, 1}, "Install", ButtonKind::OK};
    TButton CancelBtn{*this, {96, 88, 75, 25, 2}, "Cancel", ButtonKind::Cancel};
    std::vector<std::string> log;
};

QWidget* WidgetOf(TControl& control)
{
    return FormsBackend::Control(control).Widget;
}

QWidget* WidgetOf(TForm& form)
{
    return FormsBackend::Form(form).Widget.get();
}

// Posts a press and then a release at the widget's middle, for example (37.5, 12.5) in a widget of
// 75 by 25. The events must come from new, since Qt's queue takes ownership of what is posted. The
// release names the left button as its cause but reports no button still held.
void PostClick(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
    QApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

// Calls KeepResponsive until it has done its work once more, as a run calls it between files.
void PumpOnce(TApplication& app)
{
    // A single call may do nothing because the work is limited to once per interval, so the loop
    // repeats until the counter moves. The deadline of five seconds turns a counter that stays
    // still into a failure instead of a hang.
    const uint64_t before = BusyPumps();
    QDeadlineTimer deadline(5000);
    while (BusyPumps() == before && !deadline.hasExpired())
        app.KeepResponsive();
    // A fatal assertion in a helper returns from the helper alone; the calling test carries on.
    ASSERT_GT(BusyPumps(), before);
}

// Lets the event loop run as it does once the handler has returned.
void RunEventLoopBriefly()
{
    // Several short rounds, so that events posted by handlers in one round are still delivered in
    // the next.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Takes the pixels from the screen. Asking the widget to render itself would draw the new state
// and hide the fact that no paint had happened yet.
QImage ScreenImage(TForm& form)
{
    QWidget* widget = WidgetOf(form);
    return QGuiApplication::primaryScreen()->grabWindow(widget->winId()).toImage();
}

class BusyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        main.Show();
        // A fatal failure here makes the framework skip the test body. Without the wait, the
        // screen grabs could run before the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(main)));
    }

    // Every kind of input the user has, sent at once and posted for later, to the main window's
    // button, check box and the window itself, and the end of the session.
    void SendAndPostInput()
    {
        UserClick(main.OKBtn);
        UserClick(main.SetBackupChk);
        UserDoubleClick(main.InstallLbl);
        // Focus goes to the check box first, so that the Space key would toggle it if it got
        // through.
        WidgetOf(main.SetBackupChk)->setFocus();
        UserKey(main, Key::Space);
        UserKey(main, Key::Enter);
        UserKey(main, Key::Escape);
        UserClose(main);
        PostClick(WidgetOf(main.OKBtn));
        PostClick(WidgetOf(main.SetBackupChk));
        PostKey(WidgetOf(main.SetBackupChk), Qt::Key_Space);
        PostKey(WidgetOf(main), Qt::Key_F4, Qt::AltModifier);
        // Goes to the native window handle, not the widget, which is where the window system
        // delivers a close request.
        QApplication::postEvent(WidgetOf(main)->windowHandle(), new QCloseEvent);
        // The end of the session, as the session manager's last word comes.
        QEvent quit(QEvent::Quit);
        // Sending is synchronous and leaves ownership with the caller, so this event may live on
        // the stack; the posted one below may not.
        QApplication::sendEvent(qApp, &quit);
        QApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    }

    void ExpectUntouched()
    {
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(main.log.empty()) << main.log.front();
        EXPECT_FALSE(main.SetBackupChk.Checked());
        EXPECT_TRUE(main.Visible());
        EXPECT_FALSE(app.Terminated());
    }

    // Declared first because the form is created through it, and so destroyed last.
    TApplication app;
    DialogScript script;
    InstallWindow& main = app.CreateForm<InstallWindow>();
};

TEST_F(BusyTest, InputDuringTheRunHasNoEffectThenOrAfterwards)
{
    {
        BusyScope busy;
        EXPECT_TRUE(app.Busy());
        SendAndPostInput();
        ExpectUntouched();
        PumpOnce(app);
        ExpectUntouched();
        // Input still waiting when the run ends is discarded with the rest.
        SendAndPostInput();
    }
    EXPECT_FALSE(app.Busy());
    // Had the input only been held back, this is where it would arrive.
    RunEventLoopBriefly();
    ExpectUntouched();

    // The same input reaches the window once the run is over.
    UserClick(main.SetBackupChk);
    UserClick(main.OKBtn);
    EXPECT_EQ(main.log, (std::vector<std::string>{"backup", "install"}));
    EXPECT_TRUE(main.SetBackupChk.Checked());
    UserClose(main);
    EXPECT_TRUE(app.Terminated());
}

TEST_F(BusyTest, InputOfARunStoppedByAnErrorIsDiscardedBeforeTheErrorBox)
{
    // Unwinding destroys the BusyScope before HandleEvent shows the box, hence Busy() is already
    // false here.
    script.Then([&](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_FALSE(app.Busy());
        shown.Press(TModalResult::OK);
    });
    app.HandleEvent([&] {
        BusyScope busy;
        SendAndPostInput();
        throw std::runtime_error("Disk full");
    });
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"Disk full."}));
    RunEventLoopBriefly();
    ExpectUntouched();
}

TEST_F(BusyTest, MessageBoxesAndModalFormsDuringTheRunTakeInputAsUsual)
{
    TForm& dialog = app.CreateForm<TForm>();
    dialog.SetClientWidth(100);
    dialog.SetClientHeight(50);
    TButton okBtn(dialog, {8, 8, 60, 25, 0}, "OK", ButtonKind::OK);
    // Collects Busy() as seen inside the three dialogs. The script steps are used up in order: the
    // message, the question, then the modal form.
    std::vector<bool> busyInside;
    script.Then([&](const ShownDialog& shown) {
        busyInside.push_back(app.Busy());
        shown.Press(TModalResult::OK);
    });
    script.Then([&](const ShownDialog& shown) {
        busyInside.push_back(app.Busy());
        shown.Type(Key::Escape);
    });
    script.Then([&](const ShownDialog&) {
        busyInside.push_back(app.Busy());
        UserClick(okBtn);
    });
    {
        BusyScope busy;
        // What the user did just before the box came up reaches neither the box nor the window.
        SendAndPostInput();
        ShowMessage("The installation was completed.");
        EXPECT_TRUE(app.Busy());
        SendAndPostInput();
        // The scripted Escape answers a Yes/No question with No.
        EXPECT_EQ(MessageDlg("Go on?", DialogType::Confirmation, ButtonYes | ButtonNo, 0), TModalResult::No);
        SendAndPostInput();
        EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
        EXPECT_TRUE(app.Busy());
        SendAndPostInput();
        PumpOnce(app);
    }
    // The busy state is lifted while a dialog is open and is back after it closes, as the checks
    // between the calls show.
    EXPECT_EQ(busyInside, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(script.Left(), 0u);
    RunEventLoopBriefly();
    ExpectUntouched();
}

TEST_F(BusyTest, TheProgramsOwnCloseWorksAndTheEndComesAfterTheRun)
{
    TForm& other = app.CreateForm<TForm>();
    other.Show();
    {
        BusyScope busy;
        // Unlike UserClose, the program's own Close takes effect inside the scope: the window
        // hides and Terminated() turns true at once, but the other form stays up until the event
        // loop runs.
        main.Close();
        EXPECT_FALSE(main.Visible());
        EXPECT_TRUE(app.Terminated());
        // The end of the program is not taken inside the run, which goes on to its end.
        PumpOnce(app);
        EXPECT_TRUE(other.Visible());
    }
    RunEventLoopBriefly();
    EXPECT_FALSE(other.Visible());
}

TEST_F(BusyTest, TimersDoNotTickDuringTheRun)
{
    TTimer timer(main, 1);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    {
        BusyScope busy;
        timer.SetEnabled(true);
        // Three pumps give a timer with an interval of 1 ample chance to come due.
        for (int i = 0; i < 3; ++i)
            PumpOnce(app);
        EXPECT_EQ(ticks, 0);
    }
    QDeadlineTimer deadline(5000);
    while (ticks == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(ticks, 0);
}

TEST_F(BusyTest, KeepResponsivePaintsWhatTheRunChanged)
{
    const QImage before = ScreenImage(main);
    BusyScope busy;
    main.InstallLbl.SetCaption("Copy... 3 / 250");
    // Guards the test itself: if the caption were drawn right away, the later difference would
    // prove nothing about the pump.
    EXPECT_EQ(ScreenImage(main), before); // nothing has drawn the new text yet
    PumpOnce(app);
    const QImage after = ScreenImage(main);
    EXPECT_NE(after, before);
}

TEST_F(BusyTest, KeepResponsiveWorksAtMostOncePerInterval)
{
    app.KeepResponsive();
    EXPECT_EQ(BusyPumps(), 0u) << "outside a busy scope it does nothing";

    BusyScope busy;
    const auto start = std::chrono::steady_clock::now();
    uint64_t calls = 0;
    while (std::chrono::steady_clock::now() - start < 5 * BusyPumpInterval) {
        app.KeepResponsive();
        ++calls;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t pumps = BusyPumps();
    EXPECT_GE(pumps, 2u);
    // The extra one allows for a first call that works immediately: 5.2 elapsed intervals count as
    // 5, so up to 6 pumps pass.
    EXPECT_LE(pumps, static_cast<uint64_t>(elapsed / BusyPumpInterval) + 1);
    // Shows that the great majority of calls returned without doing the work.
    EXPECT_GT(calls, 10 * pumps);
}

} // namespace
} // namespace pellarn
