/*
 * Checks how the text language is chosen, kept and used to pick one half of an "English|Japanese"
 * string. A mode comes from isJP in the INI file or from SetMLType; below 2 it counts as set,
 * otherwise the state goes back to unset with MLType 0. Queries such as IsMLTypeSet load the file
 * while the mode is unset, so the order of calls inside a test decides what is seen. The state
 * outlives a test, so the fixture resets it. Fatal errors are recorded here, so the calls return
 * and their results can be checked too.
 */
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

#include "platform/errors.h"
#include "platform/notes.h"
#include "text_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellarn {
namespace {

const std::string NoSetMessage = "FatalError: MLType no set.";

struct LoadCase
{
    std::optional<std::string> ini; // nullopt: no INI file
    bool set;
    int32_t mode;
};

class LoadFromIni : public TextTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(LoadFromIni, AppliesTheRangeRule)
{
    if (GetParam().ini)
        WriteIni(*GetParam().ini);
    // This call does the load, so it has to come first. Mode 0 alone would prove nothing, because
    // English and unset both report 0.
    EXPECT_EQ(IsMLTypeSet(), GetParam().set);
    EXPECT_EQ(GetMLType(), GetParam().mode);
    EXPECT_EQ(ReadIni(), GetParam().ini) << "the load must not create or change the file";
    EXPECT_TRUE(Services.Messages.empty());
}

// Values are read as numbers with blanks trimmed and hex accepted, so " 1 " and "0x1" both give 1;
// section and key ignore case. Empty or non-numeric text acts like a missing value and leaves the
// mode unset.
INSTANTIATE_TEST_SUITE_P(
    Values, LoadFromIni,
    testing::Values(LoadCase{std::nullopt, false, 0}, LoadCase{"[system]\r\nisJP=0\r\n", true, 0},
                    LoadCase{"[system]\r\nisJP=1\r\n", true, 1}, LoadCase{"[system]\r\nisJP=2\r\n", false, 0},
                    LoadCase{"[system]\r\nisJP=7\r\n", false, 0},
                    LoadCase{"[system]\r\nisJP=-1\r\n", true, -1},
                    LoadCase{"[system]\r\nisJP=\r\n", false, 0},
                    LoadCase{"[system]\r\nisJP=abc\r\n", false, 0},
                    LoadCase{"[system]\r\nisJP= 1 \r\n", true, 1}, LoadCase{"[SYSTEM]\nISJP=0x1\n", true, 1},
                    LoadCase{"[other]\r\nisJP=1\r\n", false, 0}, LoadCase{"", false, 0}));

class LanguageMode : public TextTest
{
};

// The first load finds no value and leaves MLType at 0; the second takes that 0 as its value, and
// 0 is below 2, so English becomes set without any file.
TEST_F(LanguageMode, SecondLoadWhileUnsetGivesEnglish)
{
    EXPECT_FALSE(IsMLTypeSet());
    EXPECT_EQ(PeekMLState().MLType, 0);
    LoadMLType();
    EXPECT_TRUE(PeekMLState().MLTypeSet);
    EXPECT_EQ(GetMLType(), 0);
}

TEST_F(LanguageMode, FileIsNotReadOnceSet)
{
    WriteIni("[system]\r\nisJP=1\r\n");
    ASSERT_TRUE(IsMLTypeSet());
    // The mode is already 1 from the first file. If LoadMLType read this one, the mode would drop
    // to 0 and the text below would come out as "Cancel".
    WriteIni("[system]\r\nisJP=0\r\n");
    LoadMLType();
    EXPECT_EQ(GetMLStr("Cancel|キャンセル"), "キャンセル");
}

TEST_F(LanguageMode, SetMLTypeAppliesTheRangeRule)
{
    struct Case
    {
        int32_t value;
        bool set;
        int32_t mode;
    };
    for (Case c : {Case{1, true, 1}, Case{0, true, 0}, Case{7, false, 0}, Case{2, false, 0},
                   Case{-2, true, -2}, Case{INT32_MAX, false, 0}, Case{INT32_MIN, true, INT32_MIN}}) {
        SetMLType(1); // from Set, any value of 2 or more goes back to Unset
        SetMLType(c.value);
        EXPECT_EQ(PeekMLState().MLTypeSet, c.set) << c.value;
        EXPECT_EQ(GetMLType(), c.mode) << c.value;
    }
}

// Only a dot after the last separator starts an extension, so dir.v2 stays whole, and only the
// last one counts: b.tar.gz becomes b.tar.ini. With no extension .ini is appended, and a bare
// trailing dot is replaced.
TEST_F(LanguageMode, IniFileNameReplacesTheExtension)
{
    struct Case
    {
        const char* exe;
        const char* ini;
    };
    for (Case c :
         {Case{"C:\\pellarn-setup", "C:\\pellarn-setup.ini"},
          Case{"C:\\dir\\setup.exe", "C:\\dir\\setup.ini"},
          Case{"C:\\dir.v2\\setup", "C:\\dir.v2\\setup.ini"}, Case{"C:\\a\\b.tar.gz", "C:\\a\\b.tar.ini"},
          Case{"C:\\a\\prog.", "C:\\a\\prog.ini"}, Case{"C:prog", "C:prog.ini"}}) {
        Services.ExePath = c.exe;
        EXPECT_EQ(IniFileName(), c.ini);
    }
}

struct SplitCase
{
    int32_t mode; // 2 or more: left unset by an INI file that keeps every load unset
    std::string text;
    std::string expected;
    std::string message; // "": no fatal error
};

class Split : public TextTest, public testing::WithParamInterface<SplitCase>
{
};

TEST_P(Split, ResolvesOrReportsInOrder)
{
    // Without this file, modes 2 and 7 would leave MLType 0 behind and the load inside GetMLStr
    // would take it as English, so the rows that expect NoSetMessage would not get it.
    WriteIni("[system]\r\nisJP=2\r\n");
    SetMLType(GetParam().mode);
    EXPECT_EQ(GetMLStr(GetParam().text), GetParam().expected);
    if (GetParam().message.empty()) {
        EXPECT_TRUE(Services.Messages.empty());
        EXPECT_EQ(Services.TerminateRequests, 0);
    } else {
        EXPECT_EQ(Services.Messages, std::vector<std::string>{GetParam().message});
        EXPECT_EQ(Services.TerminateRequests, 1);
    }
}

// The text splits at its first '|', so "a|b|c" gives "a" in mode 0 and "b|c" in mode 1, and either
// half may be empty.
INSTANTIATE_TEST_SUITE_P(
    Values, Split,
    testing::Values(SplitCase{0, "Cancel|キャンセル", "Cancel", ""},
                    SplitCase{1, "Cancel|キャンセル", "キャンセル", ""}, SplitCase{0, "a|b|c", "a", ""},
                    SplitCase{1, "a|b|c", "b|c", ""}, SplitCase{0, "|日本語", "", ""},
                    SplitCase{1, "English|", "", ""},
                    SplitCase{1, "932 JPN Japanese language support.|932 JPN 日本語サポート (約7MByte)",
                              "932 JPN 日本語サポート (約7MByte)", ""},
                    SplitCase{0, "", "", "FatalError: GetMLStr(); is not sepchar."},
                    SplitCase{0, "Cancel", "", "FatalError: GetMLStr(Cancel); is not sepchar."},
                    SplitCase{1, "キャンセル", "", "FatalError: GetMLStr(キャンセル); is not sepchar."},
                    SplitCase{-1, "Cancel|キャンセル", "", "FatalError: MLType=-1 is not defined."},
                    SplitCase{-2147483647 - 1, "a|b", "", "FatalError: MLType=-2147483648 is not defined."},
                    // The checks run in order: set, separator, defined.
                    SplitCase{-1, "Cancel", "", "FatalError: GetMLStr(Cancel); is not sepchar."},
                    SplitCase{2, "Cancel", "", NoSetMessage}, SplitCase{7, "a|b", "", NoSetMessage}));

TEST_F(LanguageMode, FirstTextWhileUnsetIsFatalWithoutAnIniValue)
{
    EXPECT_EQ(GetMLStr("Cancel|キャンセル"), "");
    EXPECT_EQ(Services.Messages, std::vector<std::string>{NoSetMessage});
    EXPECT_EQ(Services.TerminateRequests, 1);
    // The failed load left MLType 0, which the next load takes as English.
    EXPECT_EQ(GetMLStr("Cancel|キャンセル"), "Cancel");
    EXPECT_EQ(Services.Messages.size(), 1u);
}

struct Control
{
    std::string Caption() const { return caption; }
    void SetCaption(std::string text) { caption = std::move(text); }
    std::string caption;
};

// The first call replaces the caption with its English half, which no longer has a separator, so a
// second call fails and blanks the caption. A control must be localized once only.
TEST_F(LanguageMode, LocalizeCaptionTwiceIsFatal)
{
    SetMLType(0);
    Control cancel{"Cancel|キャンセル"};
    LocalizeCaption(cancel);
    EXPECT_EQ(cancel.caption, "Cancel");
    EXPECT_TRUE(Services.Messages.empty());
    LocalizeCaption(cancel);
    EXPECT_EQ(cancel.caption, "");
    EXPECT_EQ(Services.Messages, std::vector<std::string>{"FatalError: GetMLStr(Cancel); is not sepchar."});
    EXPECT_EQ(Services.TerminateRequests, 1);
}

TEST_F(LanguageMode, SavingWhileUnsetWritesNothing)
{
    SaveMLType();
    EXPECT_EQ(ReadIni(), std::nullopt);
    EXPECT_TRUE(Services.Messages.empty());
    // SaveMLType skips an unset mode quietly, while StoreMLType treats it as fatal.
    StoreMLType();
    EXPECT_EQ(ReadIni(), std::nullopt);
    EXPECT_EQ(Services.Messages, std::vector<std::string>{NoSetMessage});
    EXPECT_EQ(Services.TerminateRequests, 1);
}

TEST_F(LanguageMode, StoreWritesTheModeAndKeepsTheOtherSettings)
{
    SetMLType(1);
    StoreMLType();
    EXPECT_EQ(ReadIni(), "[system]\r\nisJP=1\r\n");

    std::ifstream fixture(std::string(PELLARN_FIXTURES) + "/text/other-settings.ini", std::ios::binary);
    std::ostringstream text;
    text << fixture.rdbuf();
    WriteIni(text.str());
    SetMLType(-3);
    StoreMLType();
    EXPECT_EQ(ReadIni(), "; Pellarn setup\r\n[window]\r\nleft=120\r\ntop=80\r\n\r\n[System]\r\nother=kept\r\n"
                         "isJP=-3\r\n[plugins]\r\nisJP=9\r\n");
    EXPECT_TRUE(Services.Messages.empty());

    // Forgets the mode in memory, so the -3 below can only come from the file.
    ResetMLStateForTests();
    EXPECT_TRUE(IsMLTypeSet());
    EXPECT_EQ(GetMLType(), -3);
}

TEST_F(LanguageMode, FailedStoreRaisesAndKeepsTheMode)
{
    // The program's drive stands on a path below a regular file: no INI file can be made there.
    std::ofstream(Base / "blocker") << "file";
    PointDriveAt(Base / "blocker");
    SetMLType(1);
    try {
        StoreMLType();
        ADD_FAILURE() << "no error";
    } catch (const RaisedError& error) {
        // The failure is thrown, not reported as fatal, and names the file by its C: path rather
        // than by the path behind the drive.
        EXPECT_EQ(std::string(error.what()), "C:\\pellarn-setup.ini に書き込めません");
    }
    EXPECT_TRUE(PeekMLState().MLTypeSet);
    EXPECT_EQ(GetMLType(), 1);
    EXPECT_TRUE(Services.Messages.empty());
    EXPECT_EQ(Services.TerminateRequests, 0);
}

// The window's first drive detection comes before its language; its notes wait for the INI file's.
TEST_F(LanguageMode, NotesWaitForTheLanguageAndComeInIt)
{
    WriteIni("[system]\r\nisJP=1\r\n");
    ::testing::internal::CaptureStderr();
    {
        const NotesInRunLanguage notes;
        WriteNote(BilingualText("first /a|b", "一つ目 /a|b"));
        WriteNote(BilingualText("second", "二つ目"));
        // GetCapturedStderr also ends the capture, so a new one starts before the load that
        // releases the held notes.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(IsMLTypeSet());
        WriteNote(BilingualText("third", "三つ目"));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "一つ目 /a|b\n二つ目\n三つ目\n");
    EXPECT_TRUE(Services.Messages.empty());
}

// A run that ends before it has a language (Escape on the language dialog) reads its notes in English.
TEST_F(LanguageMode, NotesOfARunWithoutALanguageComeInEnglishAtItsEnd)
{
    ::testing::internal::CaptureStderr();
    {
        const NotesInRunLanguage notes;
        WriteNote(BilingualText("left out /a|b", "除外 /a|b"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ::testing::internal::CaptureStderr();
    }
    WriteNote(BilingualText("after", "後"));
    // The '|' inside the English half became a broken bar, since the split would otherwise cut the
    // note at "left out /a". The Japanese half can keep its own, as everything after the first '|'
    // belongs to it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "left out /a\u00a6b\nafter\n");
    EXPECT_FALSE(PeekMLState().MLTypeSet);
    EXPECT_TRUE(Services.Messages.empty());
}

} // namespace
} // namespace pellarn
