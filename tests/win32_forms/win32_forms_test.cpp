#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/win32/forms/backend.h"
#include "support/dialog_script.h"

#include <oleacc.h>

// What the Win32 form backend does with the system's windows beyond the shared rules, which the
// toolkit-free tests of tests/forms check on both backends: the modal loop's disabled owner, the
// terminate request over a system message box, the busy mode's dropped input and timers, the
// designed sizes at the screen's density, the tab chain and the radio group's arrow keys over real key
// messages, and what the system's accessibility layer reads of the controls.

namespace pellarn {
namespace {

HWND WindowOf(const TForm& form)
{
    return FormsBackend::Form(form).Window;
}

HWND WindowOf(const TControl& control)
{
    return FormsBackend::Control(control).Window;
}

// Handles what is waiting in the queue, as the event loop would, until done() holds; false when it
// still does not after ten seconds.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG message;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits for the next message (a timer's tick included) rather than a fixed time.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchOne(message);
    }
    return true;
}

class Main : public TForm
{
  public:
    Main()
    {
        SetCaption("Main");
        SetClientWidth(321);
        SetClientHeight(81);
        Chk.OnClick = [this](TObject*) { ++clicks; };
        Ticker.OnTimer = [this](TObject*) { ++ticks; };
    }

    TButton FirstBtn{*this, {8, 48, 97, 25, 0}, "First"};
    TButton SecondBtn{*this, {120, 48, 97, 25, 1}, "Second"};
    TGroupBox OptionsGrp{*this, {8, 88, 305, 289, 2}, "Options"};
    TCheckBox Chk{OptionsGrp, {8, 53, 97, 17, 0}, "Hidden below"};
    TLabel InfoLbl{*this, {8, 16, 10, 12}, "Newly installs in the drive E:\\."};
    TTimer Ticker{*this, 1};
    int clicks = 0;
    int ticks = 0;
};

class Dialog : public TForm
{
  public:
    Dialog()
    {
        SetCaption("Dialog");
        SetBorderStyle(BorderStyle::Dialog);
        SetClientWidth(200);
        SetClientHeight(80);
    }

    TButton OKBtn{*this, {64, 48, 60, 25, 0}, "OK", ButtonKind::OK};
    TButton CancelBtn{*this, {128, 48, 60, 25, 1}, "Cancel", ButtonKind::Cancel};
};

// The language dialog's controls, in their designed tab order.
class Choice : public TForm
{
  public:
    Choice()
    {
        SetCaption("Select Language");
        SetBorderStyle(BorderStyle::Dialog);
        SetClientWidth(311);
        SetClientHeight(175);
        JPRadioBtn.SetChecked(true);
    }

    TButton OKBtn{*this, {128, 144, 83, 25, 3}, "OK", ButtonKind::OK};
    TButton CancelBtn{*this, {224, 144, 83, 25, 4}, "キャンセル", ButtonKind::Cancel};
    TRadioButton ENRadioBtn{*this, {16, 48, 129, 17, 0}, "English / 英語"};
    TRadioButton JPRadioBtn{*this, {16, 72, 129, 17, 1}, "Japanese / 日本語"};
    TCheckBox SaveChk{*this, {8, 104, 297, 17, 2}, "The language setting is saved to INI file."};
};

// A key pressed and released on the focused window, as the keyboard delivers it.
void PressKey(WPARAM key)
{
    HWND focused = ::GetFocus();
    DispatchOne(MSG{focused, WM_KEYDOWN, key, 1, ::GetTickCount(), {}});
    DispatchOne(MSG{focused, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u), ::GetTickCount(), {}});
}

class Win32FormsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        main.Show();
        if (!::IsWindowVisible(WindowOf(main)))
            GTEST_SKIP() << "no display for the system's windows";
    }

    TApplication app;
    DialogScript script;
    Main& main = app.CreateForm<Main>();
    Dialog& dialog = app.CreateForm<Dialog>();
    Choice& choice = app.CreateForm<Choice>();
};

TEST_F(Win32FormsTest, ModalFormDisablesTheOtherWindowsUntilItCloses)
{
    bool mainEnabledMeanwhile = true;
    script.Then([&](const ShownDialog& shown) {
        mainEnabledMeanwhile = ::IsWindowEnabled(WindowOf(main)) != FALSE;
        shown.Press(TModalResult::OK);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    EXPECT_FALSE(mainEnabledMeanwhile);
    EXPECT_TRUE(::IsWindowEnabled(WindowOf(main)));
    EXPECT_FALSE(::IsWindowVisible(WindowOf(dialog)));
}

TEST_F(Win32FormsTest, TerminateClosesTheSystemsMessageBoxAndTheFormUnderIt)
{
    TModalResult boxAnswer = TModalResult::None;
    dialog.OKBtn.OnClick = [&](TObject*) {
        dialog.SetModalResult(TModalResult::None);
        boxAnswer = MessageDlg("Go on?", DialogType::Information, ButtonYes | ButtonNo, 0);
    };
    script.ThenPress(TModalResult::OK);
    // The box's own loop runs the deferred end, which must close it without a user.
    script.Then([&](const ShownDialog&) { app.Terminate(); });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(boxAnswer, TModalResult::Cancel);
    ShowMessage("After the end");
    ASSERT_EQ(ShownDialogs().size(), 3u);
    EXPECT_TRUE(ShownDialogs().back().ClosedByTerminate);
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(Win32FormsTest, TheProgramsOwnQuestionShowsItsOwnButtonCaptionsInTheSystemsBox)
{
    std::wstring yes;
    std::wstring no;
    script.Then([&](const ShownDialog& shown) {
        wchar_t text[64] = {};
        HWND box = ::GetActiveWindow();
        ::GetDlgItemTextW(box, IDYES, text, 64);
        yes = text;
        ::GetDlgItemTextW(box, IDNO, text, 64);
        no = text;
        shown.Press(TModalResult::No);
    });
    // Captions that the system's box, in whatever language, does not have of its own.
    EXPECT_EQ(AskYesNo("Install anyway?", TModalResult::No, YesNoCaptions{"Sure (&S)", "Never (&V)"}),
              TModalResult::No);
    EXPECT_EQ(yes, L"Sure (&S)");
    EXPECT_EQ(no, L"Never (&V)");
}

TEST_F(Win32FormsTest, BusyModeDropsTheUsersClicksAndTheTimersTicks)
{
    main.SetClientHeight(385);
    main.Ticker.SetEnabled(true);
    {
        BusyScope busy;
        HWND chk = WindowOf(main.Chk);
        ::PostMessageW(chk, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ::PostMessageW(chk, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        // Two pumps of the busy mode: the posted click and at least one of the timer's ticks are handled.
        const uint64_t pumps = BusyPumps();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (BusyPumps() < pumps + 2 && std::chrono::steady_clock::now() < deadline) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            app.KeepResponsive();
        }
        EXPECT_GE(BusyPumps(), pumps + 2);
    }
    EXPECT_FALSE(main.Chk.Checked());
    EXPECT_EQ(main.clicks, 0);
    EXPECT_EQ(main.ticks, 0);
    // Once the handler is done the timer ticks again and a click counts.
    UserClick(main.Chk);
    EXPECT_TRUE(PumpUntil([&] { return main.ticks > 0 && main.clicks > 0; }));
    EXPECT_GT(main.ticks, 0);
    EXPECT_EQ(main.clicks, 1);
    EXPECT_TRUE(main.Chk.Checked());
}

TEST_F(Win32FormsTest, DesignedPixelsAreScaledByTheScreensDensity)
{
    const UINT dpi = FormsBackend::Form(main).Dpi;
    RECT client{};
    ::GetClientRect(WindowOf(main), &client);
    EXPECT_EQ(client.right, Scaled(321, dpi));
    EXPECT_EQ(client.bottom, Scaled(81, dpi));

    // A group box's control stands at its place inside the box, both scaled.
    RECT chk{};
    ::GetWindowRect(WindowOf(main.Chk), &chk);
    ::MapWindowPoints(nullptr, WindowOf(main), reinterpret_cast<POINT*>(&chk), 2);
    EXPECT_EQ(chk.left, Scaled(16, dpi));
    EXPECT_EQ(chk.top, Scaled(141, dpi));
    EXPECT_EQ(chk.right - chk.left, Scaled(97, dpi));

    // A drop-down list keeps its designed height closed, and its open list has items of the designed
    // height, whatever its font's.
    TComboBox list{main, {8, 40, 361, 26, 3}};
    list.SetFont(FontSpec{"Terminal", 19});
    list.SetItemHeight(18);
    RECT box{};
    ::GetWindowRect(WindowOf(list), &box);
    EXPECT_EQ(box.bottom - box.top, Scaled(26, dpi));
    EXPECT_EQ(::SendMessageW(WindowOf(list), CB_GETITEMHEIGHT, 0, 0), Scaled(18, dpi));

    // A label takes its text's size, whatever its designed width.
    EXPECT_GT(main.InfoLbl.Width(), 100);
    main.InfoLbl.SetCaption("E:\\");
    EXPECT_LT(main.InfoLbl.Width(), 40);
}

TEST_F(Win32FormsTest, LabelClicksAndListChangesComeFromTheUserAsTheNativeControlsTellThem)
{
    int clicks = 0;
    int doubleClicks = 0;
    main.InfoLbl.OnClick = [&](TObject*) { ++clicks; };
    main.InfoLbl.OnDblClick = [&](TObject*) { ++doubleClicks; };
    UserClick(main.InfoLbl);
    EXPECT_EQ(clicks, 1);
    // The second press of a double click is a double click, no click of its own.
    UserDoubleClick(main.InfoLbl);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubleClicks, 1);

    TComboBox list{main, {8, 8, 200, 26, 3}};
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    for (const char* item : {"C:\\ Fixed-HDD [SYSTEM]", "E:\\ Removable [写真]"})
        list.AddItem(item);
    list.SetItemIndex(0);
    EXPECT_EQ(changes, 0);
    UserSelect(list, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.Text(), "E:\\ Removable [写真]");
}

TEST_F(Win32FormsTest, TabPassesOverControlsOutsideTheClientArea)
{
    ::SetFocus(WindowOf(main.FirstBtn));
    UserKey(main, Key::Tab);
    EXPECT_EQ(::GetFocus(), WindowOf(main.SecondBtn));
    // The check box lies in the group box below the collapsed window: the focus wraps round instead.
    UserKey(main, Key::Tab);
    EXPECT_EQ(::GetFocus(), WindowOf(main.FirstBtn));

    main.SetClientHeight(385);
    ::SetFocus(WindowOf(main.SecondBtn));
    UserKey(main, Key::Tab);
    EXPECT_EQ(::GetFocus(), WindowOf(main.Chk));
}

TEST_F(Win32FormsTest, ArrowKeysMoveTheChoiceWithinTheRadioGroupWhichIsOneTabStop)
{
    TModalResult result = TModalResult::None;
    std::vector<HWND> focus;
    auto focusedRadio = [&] {
        return ::GetFocus() == WindowOf(choice.ENRadioBtn)   ? "EN"
               : ::GetFocus() == WindowOf(choice.JPRadioBtn) ? "JP"
                                                             : "?";
    };
    std::vector<std::string> steps;
    auto note = [&] {
        steps.push_back(std::string(focusedRadio()) + (choice.ENRadioBtn.Checked() ? "+en" : "") +
                        (choice.JPRadioBtn.Checked() ? "+jp" : ""));
    };
    script.Then([&](const ShownDialog&) {
        note();            // the selected button has the focus
        PressKey(VK_DOWN); // wraps round to English and selects it
        note();
        PressKey(VK_UP);
        note();
        PressKey(VK_RIGHT);
        note();
        PressKey(VK_LEFT);
        note();
        PressKey(VK_DOWN);
        note();
        // Tab goes on from the group to the check box, and round the chain back into the group at its
        // selected button only.
        for (int i = 0; i < 4; ++i) {
            PressKey(VK_TAB);
            focus.push_back(::GetFocus());
        }
        PressKey(VK_SPACE); // in the group: the selected button stays selected
        note();
        PressKey(VK_TAB);
        PressKey(VK_SPACE); // the check box
        PressKey(VK_RETURN);
        result = choice.ModalResult();
    });
    EXPECT_EQ(choice.ShowModal(), TModalResult::OK);
    EXPECT_EQ(result, TModalResult::OK);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"JP+jp", "EN+en", "JP+jp", "EN+en", "JP+jp", "EN+en", "EN+en"}));
    EXPECT_EQ(focus, (std::vector<HWND>{WindowOf(choice.SaveChk), WindowOf(choice.OKBtn),
                                        WindowOf(choice.CancelBtn), WindowOf(choice.ENRadioBtn)}));
    EXPECT_TRUE(choice.ENRadioBtn.Checked());
    EXPECT_TRUE(choice.SaveChk.Checked());
}

TEST_F(Win32FormsTest, ArrowKeysLeaveButtonsAndCheckBoxesAndStepThroughTheDropDownList)
{
    // Escape answers Cancel from a radio button too; an arrow key on a button moves nothing.
    script.Then([&](const ShownDialog&) {
        PressKey(VK_TAB);
        PressKey(VK_DOWN);
        EXPECT_EQ(::GetFocus(), WindowOf(choice.SaveChk));
        EXPECT_TRUE(choice.JPRadioBtn.Checked());
        PressKey(VK_TAB);
        PressKey(VK_UP);
        EXPECT_EQ(::GetFocus(), WindowOf(choice.OKBtn));
        PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(choice.ShowModal(), TModalResult::Cancel);
    EXPECT_TRUE(choice.JPRadioBtn.Checked());

    TComboBox list{main, {8, 8, 200, 26, 3}};
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    for (const char* item : {"D:\\ Fixed-HDD []", "E:\\ Removable [CARD]"})
        list.AddItem(item);
    list.SetItemIndex(0);
    ::SetFocus(WindowOf(list));
    PressKey(VK_DOWN);
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_EQ(changes, 1);
    PressKey(VK_UP);
    EXPECT_EQ(list.ItemIndex(), 0);
    // F4 opens the list, Escape closes it without leaving the form's default answer to the window.
    PressKey(VK_F4);
    EXPECT_TRUE(::SendMessageW(WindowOf(list), CB_GETDROPPEDSTATE, 0, 0));
    PressKey(VK_ESCAPE);
    EXPECT_FALSE(::SendMessageW(WindowOf(list), CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(main.Visible());
}

TEST_F(Win32FormsTest, AGroupWithNoChoiceIsEnteredAtItsFirstButton)
{
    choice.JPRadioBtn.SetChecked(false);
    EXPECT_TRUE(IsFocusStop(choice.ENRadioBtn));
    EXPECT_FALSE(IsFocusStop(choice.JPRadioBtn));
    choice.JPRadioBtn.SetChecked(true);
    EXPECT_FALSE(IsFocusStop(choice.ENRadioBtn));
    EXPECT_TRUE(IsFocusStop(choice.JPRadioBtn));
}

// The name and value that Active Accessibility gives of the window's client, as a screen reader asks.
std::pair<std::string, std::string> AccessibleTexts(HWND window)
{
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return {"no object", ""};
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    auto text = [](BSTR value, HRESULT result) {
        std::string shown = SUCCEEDED(result) && value != nullptr ? Utf8({value, ::SysStringLen(value)}) : "";
        ::SysFreeString(value);
        return shown;
    };
    BSTR name = nullptr;
    const HRESULT named = object->get_accName(self, &name);
    BSTR value = nullptr;
    const HRESULT valued = object->get_accValue(self, &value);
    std::pair<std::string, std::string> texts{text(name, named), text(value, valued)};
    object->Release();
    return texts;
}

TEST_F(Win32FormsTest, TheProgressBarAndTheDrawnListGiveAccessibilityTheirTexts)
{
    // A progress bar draws no text: its caption is its name.
    TProgressBar bar{main, {8, 32, 305, 17, 5}};
    EXPECT_EQ(AccessibleTexts(WindowOf(bar)).first, "");
    bar.SetCaption("Copy... 2 / 3");
    EXPECT_EQ(bar.Caption(), "Copy... 2 / 3");
    EXPECT_EQ(AccessibleTexts(WindowOf(bar)).first, "Copy... 2 / 3");
    // The bar answers for itself, so that no proxy's rule for its class (a label beside it) names it.
    const LRESULT answer = ::SendMessageW(WindowOf(bar), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    ASSERT_GT(answer, 0);
    IAccessible* own = nullptr;
    ASSERT_EQ(::ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&own)), S_OK);
    own->Release();

    // The list draws its items itself but keeps their strings, which the system's accessibility reads
    // (and the selection's text with them); an owner-drawn list without them would hand it nothing.
    TComboBox list{main, {8, 40, 361, 26, 3}};
    for (const char* item : {"D:\\ Fixed-HDD [DATA]", "E:\\ Removable [写真]"})
        list.AddItem(item);
    list.SetItemIndex(1);
    EXPECT_NE(::GetWindowLongPtrW(WindowOf(list), GWL_STYLE) & CBS_HASSTRINGS, 0);
    const std::pair<std::string, std::string> texts = AccessibleTexts(WindowOf(list));
    EXPECT_TRUE(texts.first == "E:\\ Removable [写真]" || texts.second == "E:\\ Removable [写真]")
        << texts.first << " / " << texts.second;
}

// A check box that a progress bar in front of it covers, as during and after the install run.
class Covered : public TForm
{
  public:
    Covered()
    {
        SetCaption("Covered");
        SetClientWidth(321);
        SetClientHeight(81);
        Bar.Hide();
    }
    TButton Btn{*this, {120, 48, 97, 25, 0}, "Update"};
    TCheckBox Chk{*this, {8, 16, 305, 17, 1}, "Back up"};
    TProgressBar Bar{*this, {8, 16, 305, 17}};
};

TEST_F(Win32FormsTest, TheFocusLeavesACheckBoxThatTheBarCovers)
{
    Covered& covered = app.CreateForm<Covered>();
    covered.Show();
    ::SetFocus(WindowOf(covered.Chk));
    covered.KeepFocusInSight();
    EXPECT_EQ(::GetFocus(), WindowOf(covered.Chk)) << "a check box in sight keeps the focus";

    covered.Bar.Show();
    covered.KeepFocusInSight();
    EXPECT_EQ(::GetFocus(), WindowOf(covered.Btn));
    UserKey(covered, Key::Tab);
    EXPECT_EQ(::GetFocus(), WindowOf(covered.Btn)) << "Tab passes over the covered check box";
}

} // namespace
} // namespace pellarn
