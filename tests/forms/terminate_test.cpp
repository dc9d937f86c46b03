/*
 * Checks how the application ends. Terminate only asks for the end: the handler that called it
 * runs on, open modal forms close with Cancel, and forms shown later stay hidden. Most tests enter
 * the running loop through the main form's timer, so they set OnTimer, then enable the timer, then
 * call Run, which blocks until the end. Results are gathered in locals captured by reference and
 * compared after Run has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "support/dialog_script.h"

namespace pellarn {
namespace {

class MainWindow : public TForm
{
  public:
    MainWindow()
    {
        SetCaption("Main");
        SetClientWidth(200);
        SetClientHeight(80);
    }
    TButton CancelBtn{*this, {8, 8, 60, 25, 0}, "Cancel", ButtonKind::Cancel};
    // Gives the tests a handler that runs inside the event loop, where modal calls and Terminate
    // are normally made.
    TTimer StartupTimer{*this, 1};
};

// It has no Cancel button, so a Cancel result in these tests comes from the ending application.
class Dialog : public TForm
{
  public:
    Dialog()
    {
        SetCaption("Dialog");
        SetBorderStyle(BorderStyle::Dialog);
        SetClientWidth(100);
        SetClientHeight(50);
    }
    TButton OKBtn{*this, {8, 8, 60, 25, 0}, "OK", ButtonKind::OK};
};

class TerminateTest : public ::testing::Test
{
  protected:
    TApplication app;
    DialogScript script;
};

TEST_F(TerminateTest, HandlerRunsOnAndLaterWindowsCloseByThemselves)
{
    auto& main = app.CreateForm<MainWindow>();
    auto& dialog = app.CreateForm<Dialog>();
    std::vector<std::string> steps;
    main.StartupTimer.OnTimer = [&](TObject*) {
        // Switched off first, because the message boxes and the modal form run the event loop
        // again and the timer could fire inside its own handler.
        main.StartupTimer.SetEnabled(false);
        // Only the first message gets an entry; the windows after Terminate have to close without
        // one.
        script.ThenPress(TModalResult::OK);
        ShowMessage("FatalError: MLType no set.");
        app.Terminate();
        steps.push_back("after terminate");
        ShowMessage("FatalError: GetMLStr(); is not sepchar.");
        // The result is turned into a word, so that one list shows both the order of the steps and
        // their outcome.
        steps.push_back(dialog.ShowModal() == TModalResult::Cancel ? "dialog cancelled" : "dialog shown");
        dialog.Show();
        steps.push_back(dialog.Visible() ? "shown again" : "not shown");
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();

    EXPECT_EQ(steps, (std::vector<std::string>{"after terminate", "dialog cancelled", "not shown"}));
    // Two messages and the modal form are recorded; the final Show adds nothing.
    ASSERT_EQ(ShownDialogs().size(), 3u);
    // This box was answered before Terminate was called, the other two opened after it.
    EXPECT_FALSE(ShownDialogs()[0].ClosedByTerminate);
    EXPECT_EQ(ShownDialogs()[1].Text, "FatalError: GetMLStr(); is not sepchar.");
    EXPECT_TRUE(ShownDialogs()[1].ClosedByTerminate);
    EXPECT_EQ(ShownDialogs()[2].Form, &dialog);
    EXPECT_TRUE(ShownDialogs()[2].ClosedByTerminate);
    EXPECT_FALSE(main.Visible());
}

TEST_F(TerminateTest, ModalFormOpenWhenControlIsBackInTheLoopClosesWithCancel)
{
    auto& main = app.CreateForm<MainWindow>();
    auto& dialog = app.CreateForm<Dialog>();
    TModalResult result = TModalResult::None;
    int ticks = 0;
    main.StartupTimer.OnTimer = [&](TObject*) {
        // Counts entries into the handler, to show that it was not run again while the modal form
        // was open.
        ++ticks;
        main.StartupTimer.SetEnabled(false);
        // The entry presses no button, so only the request to end can close the form.
        script.Then([&](const ShownDialog&) { app.Terminate(); });
        result = dialog.ShowModal();
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();
    EXPECT_EQ(result, TModalResult::Cancel);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(dialog.Visible());
}

TEST_F(TerminateTest, ModalFormWhoseHandlerAsksForTheEndClosesWithCancel)
{
    // Its OK button set the result OK first; the handler runs on to its end, the form closes with Cancel.
    auto& main = app.CreateForm<MainWindow>();
    auto& dialog = app.CreateForm<Dialog>();
    bool handlerEnded = false;
    dialog.OKBtn.OnClick = [&](TObject*) {
        app.Terminate();
        // Reached only if Terminate returns to its caller and does not cut the handler short.
        handlerEnded = true;
    };
    TModalResult result = TModalResult::None;
    main.StartupTimer.OnTimer = [&](TObject*) {
        main.StartupTimer.SetEnabled(false);
        script.Then([&](const ShownDialog&) { UserClick(dialog.OKBtn); });
        result = dialog.ShowModal();
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();
    EXPECT_TRUE(handlerEnded);
    EXPECT_EQ(result, TModalResult::Cancel);
}

TEST_F(TerminateTest, ModalFormUnderAMessageBoxClosesWithCancelWhateverItsHandlerSetsAfterwards)
{
    // The end is asked for while the handler's message box is open; the handler then keeps the form
    // open as a refused choice would. Neither the form nor the program waits for the user.
    auto& main = app.CreateForm<MainWindow>();
    auto& dialog = app.CreateForm<Dialog>();
    dialog.OKBtn.OnClick = [&](TObject*) {
        ShowMessage("Can not installed to C: drive.");
        // Without the request to end, this None would hold the form open; here the result must
        // still be Cancel.
        dialog.SetModalResult(TModalResult::None);
    };
    TModalResult result = TModalResult::None;
    main.StartupTimer.OnTimer = [&](TObject*) {
        main.StartupTimer.SetEnabled(false);
        script.Then([&](const ShownDialog&) { UserClick(dialog.OKBtn); });
        // Belongs to the message box, which opens while the entry above is still inside its click.
        script.Then([&](const ShownDialog&) { app.Terminate(); });
        result = dialog.ShowModal();
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();
    EXPECT_EQ(result, TModalResult::Cancel);
    EXPECT_FALSE(dialog.Visible());
}

TEST_F(TerminateTest, EscapeOnTheMainFormRunsItsCancelButton)
{
    auto& main = app.CreateForm<MainWindow>();
    // The button closes nothing by itself here; the program ends because this handler asks for it.
    main.CancelBtn.OnClick = [&](TObject*) { app.Terminate(); };
    main.StartupTimer.OnTimer = [&](TObject*) {
        main.StartupTimer.SetEnabled(false);
        // The main form is not modal, so this covers Escape outside ShowModal.
        UserKey(main, Key::Escape);
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(main.Visible());
}

TEST_F(TerminateTest, ClosingTheMainFormEndsTheProgram)
{
    auto& main = app.CreateForm<MainWindow>();
    // A second form exists but is never shown; closing the main form alone has to end the program.
    app.CreateForm<Dialog>();
    main.StartupTimer.OnTimer = [&](TObject*) {
        main.StartupTimer.SetEnabled(false);
        // Nothing in this test calls Terminate, so the flag checked below must be set by the
        // closing.
        UserClose(main);
    };
    main.StartupTimer.SetEnabled(true);
    app.Run();
    EXPECT_TRUE(app.Terminated());
}

// Counts the windows shown, however briefly: a window shown and hidden again ends up hidden as well.
struct ShowCounter : QObject
{
    int Shows = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get show events of their own, so only top-level windows are counted; the
        // type check must come before the cast.
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++Shows;
        // False passes the event on; true would swallow it and change what is being watched.
        return false;
    }
};

TEST_F(TerminateTest, NothingIsShownWhenTerminatedBeforeTheLoop)
{
    auto& main = app.CreateForm<MainWindow>();
    ShowCounter counter;
    // A filter on the application object sees the events of all widgets, so no window has to be
    // named. It stays in place for both Run and the later Show.
    qApp->installEventFilter(&counter);
    app.Terminate();
    app.Run();
    main.Show();
    qApp->removeEventFilter(&counter);
    // Visible alone would miss a window that flashed up and was hidden again.
    EXPECT_EQ(counter.Shows, 0);
    EXPECT_FALSE(main.Visible());
}

} // namespace
} // namespace pellarn
