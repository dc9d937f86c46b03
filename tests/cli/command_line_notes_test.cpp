// The notes that the drive detection and the payload walk write on standard error come in the language
// of the run: the one of --lang, else the INI file's isJP, which is read only after the detection.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/loop_cards.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;

// Both suites use it: the medium suite as the outcome that a case expects, the folder suite as the
// test parameter itself, from which the --lang argument is made.
enum class Language
{
    English,
    Japanese,
};

// One run of the program and the language that its note must have. Ini and Arguments are the two
// sources of the language, and Expected says which of them wins.
struct NoteCase
{
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters and digits.
    const char* Name;
    const char* Ini; // the INI file beside the program; nullptr: none
    std::vector<std::string> Arguments;
    Language Expected;
};

// How many times text stands in output.
size_t CountOf(const std::string& output, const std::string& text)
{
    // The search goes on one character after the start of the last hit, not after its end, so
    // overlapping hits count too: "aa" stands twice in "aaa". The texts counted here are whole
    // sentences, for which this makes no difference.
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        ++count;
    return count;
}

// A removable card on a loop device that nothing mounted, without UDisks2 (no system bus in the test's
// namespace): the detection names it with the mount command as root.
class CommandLineUnmountedMediumNoteAsRoot : public testing::LoopCardsAsRoot,
                                             public ::testing::WithParamInterface<NoteCase>
{
  protected:
    void SetUp() override
    {
        // A skip or a fatal failure in the base's SetUp leaves only that function. Without the
        // check below, this one would go on without the root rights or the namespace that the base
        // prepares.
        LoopCardsAsRoot::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        device_ = AttachExt4Card("PELLCARD");
        ASSERT_FALSE(device_.empty());
        ASSERT_NO_FATAL_FAILURE(ShowAsRemovable(device_));
        // The empty tmpfs hides what the host keeps under /run, where the system bus normally has
        // its socket. The path enters mounted_ only once the mount has succeeded, since ASSERT_EQ
        // leaves the function on failure.
        ASSERT_EQ(mount("pellarn-test", "/run", "tmpfs", 0, "size=1m"), 0);
        mounted_.push_back("/run");
    }

    fs::path Prog() const { return folder_ / "prog"; }

    std::string device_;
    testing::TempFolder output_;
};

TEST_P(CommandLineUnmountedMediumNoteAsRoot, NamesTheMediumOnceInTheLanguageOfTheRun)
{
    const NoteCase& c = GetParam();
    if (c.Ini)
        WriteHostFile(Prog() / "pellarn-setup.ini", c.Ini);
    const testing::SetupResult run =
        testing::RunSetupProgram((Prog() / "pellarn-setup").string(), c.Arguments, output_.Path());
    // The cases mix --list-drives with an install to Q:, which need not end with the same exit
    // code, so only -1 is ruled out and the note is what counts.
    ASSERT_NE(run.Exit, -1) << run.Err;
    const std::string command = "mkdir -p /mnt/card && mount " + device_ + " /mnt/card";
    const std::string english = " holds a medium that is not mounted, so it is no drive. Mount it, for "
                                "example as root with: " +
                                command + "\n";
    const std::string japanese = " のメディアはマウントされていないため、ドライブになりません。"
                                 "たとえば root として次のようにマウントしてください: " +
                                 command + "\n";
    const bool inJapanese = c.Expected == Language::Japanese;
    // Exactly one note in the right language and none in the other: a note written before the
    // language was known, or once in each language, fails one of the two counts.
    EXPECT_EQ(CountOf(run.Err, inJapanese ? japanese : english), 1u) << run.Err;
    EXPECT_EQ(CountOf(run.Err, inJapanese ? english : japanese), 0u) << run.Err;
    // The texts counted above begin after the device's name, so the program's name and the device
    // in front of them are checked here.
    EXPECT_NE(run.Err.find("pellarn-setup: " + device_), std::string::npos) << run.Err;
}

// --lang is tried against an INI file that says the opposite, in both directions, so each of these
// cases fails if the INI file wins. Without --lang the INI file decides, for the list as for an
// install, and without either the note is English.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineUnmountedMediumNoteAsRoot,
    ::testing::Values(
        NoteCase{"IniJapanese", "[system]\r\nisJP=1\r\n", {"--list-drives"}, Language::Japanese},
        NoteCase{"LangJapaneseOverIniEnglish",
                 "[system]\r\nisJP=0\r\n",
                 {"--lang", "ja", "--drive", "Q:"},
                 Language::Japanese},
        NoteCase{"IniJapaneseForARun", "[system]\r\nisJP=1\r\n", {"--drive", "Q:"}, Language::Japanese},
        NoteCase{"IniEnglish", "[system]\r\nisJP=0\r\n", {"--list-drives"}, Language::English},
        NoteCase{"LangEnglishOverIniJapanese",
                 "[system]\r\nisJP=1\r\n",
                 {"--lang", "en", "--drive", "Q:"},
                 Language::English},
        NoteCase{"NoIni", nullptr, {"--list-drives"}, Language::English}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.Name); });

// A payload file whose name holds "\" and "|": no Windows path names it, so the walk leaves it out and
// says so; the "|" must not cut the note into its halves.
class CommandLineFolderNoteTest : public ::testing::TestWithParam<Language>
{
  protected:
    void SetUp() override
    {
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/version.dat", "payload");
        // In the C++ literal "\\" is one backslash, so the file on the host is a|b\c.txt. Both
        // characters are ordinary in a Linux file name.
        WriteHostFile(Prog() / "pellarn2/a|b\\c.txt", "unnameable");
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        fs::create_directories(root_ / "e");
        // E: is removable, so the run asks no question before it installs. C: holds the program's
        // own folder, which gives the payload a Windows path to start from.
        WriteHostFile(root_ / "drives.ini", "[C]\npath=" + (root_ / "c") + "\ntype=fixed\n[E]\npath=" +
                                                (root_ / "e") + "\ntype=removable\nlabel=CARD\n");
        setenv("PELLARN_DRIVES", (root_ / "drives.ini").c_str(), 1);
    }
    // The variable belongs to the test process and would otherwise reach the programs that later
    // tests start, with a table whose folders are gone.
    void TearDown() override { unsetenv("PELLARN_DRIVES"); }

    fs::path Prog() const { return fs::path(root_ / "c") / "prog"; }

    testing::TempFolder root_;
    testing::TempFolder output_;
};

TEST_P(CommandLineFolderNoteTest, NamesTheFileLeftOutInTheLanguageOfTheRun)
{
    const bool inJapanese = GetParam() == Language::Japanese;
    const testing::SetupResult run =
        testing::RunSetupProgram((Prog() / "pellarn-setup").string(),
                                 {"--lang", inJapanese ? "ja" : "en", "--drive", "E:"}, output_.Path());
    // A file left out is only a note: the run still succeeds.
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::string folder = (Prog() / "pellarn2").string();
    // The two languages show the name differently: the English note has U+00A6, the broken bar,
    // where the file has "|", while the Japanese note keeps the "|" itself.
    const std::string english = "pellarn-setup: left out \"" + folder +
                                "/a\u00a6b\\c.txt\": a Windows path cannot hold a name with \"\\\"\n";
    const std::string japanese =
        "pellarn-setup: \"" + folder +
        "/a|b\\c.txt\" を除外しました: Windows のパスには \"\\\" を含む名前を使えません\n";
    // The note may come more than once. The next check then demands that each "left out" belongs
    // to the complete English note, so a note cut at the "|" is caught, and that a Japanese run
    // has none.
    EXPECT_GE(CountOf(run.Err, inJapanese ? japanese : english), 1u) << run.Err;
    EXPECT_EQ(CountOf(run.Err, "left out"), inJapanese ? 0u : CountOf(run.Err, english)) << run.Err;
    EXPECT_FALSE(fs::exists(root_ / "e/pellarn2/a|b\\c.txt"));
    EXPECT_TRUE(fs::exists(root_ / "e/pellarn2/version.dat"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CommandLineFolderNoteTest,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return info.param == Language::Japanese ? std::string("Japanese")
                                                                     : std::string("English");
                         });

// The program in a folder whose name holds "\": it cannot reach its INI file, so only --lang gives the
// refusal a language.
TEST(CommandLineUnnameableProgramTest, RefusesInTheLanguageAskedForElseInEnglish)
{
    // On the host "a\\b" is a single folder named a\b, not a folder b inside a. The full program
    // path is built before the cases because their expected texts quote it.
    testing::TempFolder root;
    testing::TempFolder output;
    const fs::path folder = fs::path(root.Path()) / "a\\b";
    fs::create_directories(folder);
    fs::copy_file(PELLARN_SETUP_PROGRAM, folder / "pellarn-setup");
    const std::string program = (folder / "pellarn-setup").string();
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Said;
    } cases[] = {
        {{"--drive", "E:"},
         "The setup cannot run from " + program +
             ": a name on its path holds \"\\\", which a Windows path cannot hold.\n"},
        {{"--lang", "ja", "--drive", "E:"},
         "このセットアップは " + program +
             " からは実行できません: パスの名前に、Windows のパスに使えない \"\\\" が含まれています。\n"},
    };
    for (const auto& c : cases) {
        const testing::SetupResult run = testing::RunSetupProgram(program, c.Arguments, output.Path());
        EXPECT_EQ(run.Exit, 1) << run.Err;
        // The whole of standard error is compared, so the refusal must be the only thing written,
        // with no note or step before it.
        EXPECT_EQ(run.Err, c.Said);
    }
}

} // namespace
} // namespace pellarn
