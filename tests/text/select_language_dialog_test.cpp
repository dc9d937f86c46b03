#include "text/select_language_dialog.h"

#include "platform/form_input.h"
#include "text/split_ml.h"
#include "text_fixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <functional>

namespace pellarn {
namespace {

QWidget* WindowTitled(const char* title)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(title))
            return widget;
    return nullptr;
}

class SelectLanguageDialog : public TextTest
{
  protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The real application's services, with the program file in the test's folder.
        SetServices(&app);
        app.SetExeName("C:\\pellarn-setup");
        app.SetTitle("Pellarn Ver2.06 stable setup");
        app.SetDialogHook([this](const ShownDialog& shown) {
            if (answers.empty()) {
                ADD_FAILURE() << "no answer for the window \"" << shown.Title << "\": " << shown.Text;
                shown.Press(TModalResult::Cancel);
                return;
            }
            auto answer = std::move(answers.front());
            answers.pop_front();
            answer(shown);
        });
    }

    void TearDown() override
    {
        app.SetDialogHook(nullptr);
        TextTest::TearDown();
    }

    // Shows the dialog modally, answers it with act, and gives its result.
    TModalResult Run(TSelML& dialog, std::function<void(TSelML&, const ShownDialog&)> act)
    {
        answers.push_back([&dialog, act](const ShownDialog& shown) { act(dialog, shown); });
        return dialog.ShowModal();
    }

    TApplication app;
    std::deque<std::function<void(const ShownDialog&)>> answers;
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
    Run(dialog, [](TSelML& d, const ShownDialog&) {
        // Every text stands whole in the designed font, inside the window.
        QWidget* window = WindowTitled("Select Language");
        ASSERT_NE(window, nullptr);
        const auto labels = window->findChildren<QLabel*>();
        EXPECT_EQ(labels.size(), 3);
        for (QLabel* label : labels) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), window->width()) << label->text().toStdString();
        }
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            EXPECT_EQ(QFontInfo(widget->font()).family().toStdString(), "IPAPGothic");
            EXPECT_EQ(QFontInfo(widget->font()).pixelSize(), 12);
        }
        UserClick(d.ENRadioBtn);
        EXPECT_FALSE(d.JPRadioBtn.Checked());
        // Nothing follows the selected language.
        EXPECT_EQ(d.Caption(), "Select Language");
        EXPECT_EQ(d.BitBtn2.Caption(), "キャンセル");
        UserClick(d.BitBtn2);
    });
    EXPECT_TRUE(Services.Messages.empty());
}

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
    EXPECT_EQ(Run(dialog, GetParam().act), GetParam().result);
    EXPECT_EQ(PeekMLState().MLType, GetParam().state.MLType);
    EXPECT_EQ(PeekMLState().MLTypeSet, GetParam().state.MLTypeSet);
    EXPECT_EQ(ReadIni(), GetParam().ini);
    ASSERT_EQ(app.ShownDialogs().size(), 1u) << "no message, no error box";

    // The next start asks again unless the choice was saved.
    ResetMLStateForTests();
    EXPECT_EQ(IsMLTypeSet(), GetParam().ini.has_value());
}

const std::string SavedEnglish = "[system]\r\nisJP=0\r\n";
const std::string SavedJapanese = "[system]\r\nisJP=1\r\n";

INSTANTIATE_TEST_SUITE_P(Ways, CloseDialog,
                         testing::Values(CloseCase{"OKWithoutChange",
                                                   [](TSelML& d, const ShownDialog&) {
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
                                                       UserClick(d.SaveChk);
                                                       s.Type(Key::Enter);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"SavedThroughTheLabel",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.Label3);
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"EnglishThenJapaneseAgain",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.ENRadioBtn);
                                                       UserClick(d.JPRadioBtn);
                                                       UserClick(d.SaveChk);
                                                       UserClick(d.BitBtn1);
                                                   },
                                                   TModalResult::OK,
                                                   {1, true},
                                                   SavedJapanese},
                                         CloseCase{"CancelButton",
                                                   [](TSelML& d, const ShownDialog&) {
                                                       UserClick(d.SaveChk);
                                                       UserClick(d.BitBtn2);
                                                   },
                                                   TModalResult::Cancel,
                                                   {2, false},
                                                   std::nullopt},
                                         CloseCase{"Escape",
                                                   [](TSelML& d, const ShownDialog& s) {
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
        UserDoubleClick(d.Label3);
        EXPECT_FALSE(d.SaveChk.Checked());
        UserClick(d.SaveChk);
        UserDoubleClick(d.Label3);
        EXPECT_TRUE(d.SaveChk.Checked());
        UserClick(d.BitBtn2);
    });
    EXPECT_EQ(ReadIni(), std::nullopt);
}

TEST_F(SelectLanguageDialog, UnwritableIniShowsOneErrorAndStillClosesWithOK)
{
    std::ofstream(Base / "blocker") << "file";
    PointDriveAt(Base / "blocker");
    TSelML dialog;
    answers.push_back([&dialog](const ShownDialog&) {
        UserClick(dialog.ENRadioBtn);
        UserClick(dialog.SaveChk);
        UserClick(dialog.BitBtn1);
    });
    answers.push_back([](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_EQ(shown.Title, "Pellarn Ver2.06 stable setup");
        shown.Press(TModalResult::OK);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    ASSERT_EQ(app.ShownDialogs().size(), 2u);
    EXPECT_EQ(app.ShownDialogs()[1].Text, "C:\\pellarn-setup.ini に書き込めません.");
    EXPECT_TRUE(PeekMLState().MLTypeSet);
    EXPECT_EQ(GetMLType(), 0);
    EXPECT_EQ(GetMLStr("Cancel|キャンセル"), "Cancel");
    EXPECT_TRUE(answers.empty());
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
    mainWidget->move(140, 90);
    TSelML dialog;
    Run(dialog, [mainWidget](TSelML& d, const ShownDialog&) {
        QWidget* dialogWidget = WindowTitled("Select Language");
        ASSERT_NE(dialogWidget, nullptr);
        const QPoint offset = dialogWidget->frameGeometry().center() - mainWidget->frameGeometry().center();
        // Within the window frame's width, which the platform adds only once the dialog is shown.
        EXPECT_LE(std::abs(offset.x()), 3) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 3) << offset.y();
        UserClick(d.BitBtn2);
    });
}

} // namespace
} // namespace pellarn
