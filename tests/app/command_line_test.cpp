/*
 * Checks the terminal side of the setup: how arguments become a command or an error text, how
 * steps, questions and messages are written out, and which switches the INI file gives. The parse
 * tests compare plain return values. The front-end tests write into string streams and set the
 * language mode by hand, then reset it, because the mode belongs to the whole process. The switch
 * test registers a services object whose program path decides which INI file is read, and takes it
 * back before that object dies.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/command_line.h"
#include "app/terminal_front_end.h"
#include "install/run_switches.h"
#include "platform/application_services.h"
#include "support/ini_fixtures.h"
#include "support/test_drives.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

namespace pellarn {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLineParse, AnInstallTakesItsOptionsInAnyFormAndOrder)
{
    // Mixes both ways to give a value, after "=" and as the next argument. The drive "e:\" has to
    // come out as the bare capital E.
    const ParsedCommandLine parsed =
        ParseCommandLine({"--lang=ja", "--without", "MIDI,101", "--drive", "e:\\", "--no-backup", "--no-memo",
                          "--without=101,launch", "--no-verify", "--no-eject", "--yes"});
    ASSERT_TRUE(parsed.Command) << parsed.Error;
    const CommandLine& command = *parsed.Command;
    EXPECT_EQ(command.Kind, CommandKind::Install);
    EXPECT_EQ(command.Drive, 'E');
    EXPECT_EQ(command.Language, 1);
    // Two --without lists add up in order of first appearance: "MIDI,101" and "101,launch" give
    // midi, 101, launch, lower-cased and with the second 101 dropped.
    EXPECT_EQ(command.Without, (Arguments{"midi", "101", "launch"}));
    EXPECT_FALSE(command.Backup);
    EXPECT_FALSE(command.CreateMemoFolder);
    EXPECT_FALSE(command.Verify);
    EXPECT_FALSE(command.Eject);
    EXPECT_TRUE(command.Yes);

    // A bare letter is enough for a drive, and whatever is not mentioned stays at its default:
    // additions on, --yes off.
    const ParsedCommandLine plain = ParseCommandLine({"--drive", "F"});
    ASSERT_TRUE(plain.Command) << plain.Error;
    EXPECT_EQ(plain.Command->Drive, 'F');
    EXPECT_FALSE(plain.Command->Language) << "the INI's language, else English, is the run's to find";
    EXPECT_TRUE(plain.Command->Backup && plain.Command->CreateMemoFolder && plain.Command->Verify &&
                plain.Command->Eject);
    EXPECT_FALSE(plain.Command->Yes);
    EXPECT_TRUE(plain.Command->Without.empty());
}

TEST(CommandLineParse, TheStandaloneCommands)
{
    const std::pair<const char*, CommandKind> cases[] = {
        {"--help", CommandKind::Help},
        {"-h", CommandKind::Help},
        {"/?", CommandKind::Help},
        {"--version", CommandKind::Version},
        {"--list-drives", CommandKind::ListDrives},
    };
    for (const auto& [argument, kind] : cases) {
        const ParsedCommandLine parsed = ParseCommandLine({argument});
        ASSERT_TRUE(parsed.Command) << argument << ": " << parsed.Error;
        EXPECT_EQ(parsed.Command->Kind, kind) << argument;
    }
}

TEST(CommandLineParse, BadUsageSaysWhatIsWrong)
{
    // Each text is compared whole, so a change of wording in the parser must be made here too. A
    // missing value and an empty one differ: "--drive" needs a value, while "--drive=" is refused
    // as a bad drive letter. The standalone options are named in the error wherever they stand, as
    // "-h" after "--drive E:" shows. "-h" and "--help" count as one option, and the second
    // spelling is the one reported.
    const std::pair<Arguments, std::string> cases[] = {
        {{}, "no option given"},
        {{"--no-memo"}, "--drive is missing"},
        {{"--drive"}, "--drive needs a value"},
        {{"--drive", "EF"}, "--drive takes a drive letter such as E:, not \"EF\""},
        {{"--drive", "E:/"}, "--drive takes a drive letter such as E:, not \"E:/\""},
        {{"--drive", "1:"}, "--drive takes a drive letter such as E:, not \"1:\""},
        {{"--drive="}, "--drive takes a drive letter such as E:, not \"\""},
        {{"--drive", "E:", "--drive", "F:"}, "--drive is given twice"},
        {{"--drive", "E:", "--lang", "fr"}, "--lang takes en or ja, not \"fr\""},
        {{"--drive", "E:", "--without", "midi,,101"}, "--without takes component names, not \"\""},
        {{"--drive", "E:", "--without", "fonts"}, "--without takes component names, not \"fonts\""},
        {{"--drive", "E:", "--yes=1"}, "--yes takes no value"},
        {{"--drive", "E:", "--force"}, "unknown option --force"},
        {{"-d", "E:"}, "unexpected argument \"-d\""},
        {{"--drive", "E:", "--"}, "unexpected argument \"--\""},
        {{"E:"}, "unexpected argument \"E:\""},
        {{"--version", "--drive", "E:"}, "--version takes no other option"},
        {{"--list-drives", "--help"}, "--list-drives takes no other option"},
        {{"/?", "--drive", "E:"}, "/? takes no other option"},
        {{"--drive", "E:", "-h"}, "-h takes no other option"},
        {{"-h", "--help"}, "--help is given twice"},
        {{"-?"}, "unexpected argument \"-?\""},
        {{"/h"}, "unexpected argument \"/h\""},
    };
    for (const auto& [arguments, error] : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        // An error must leave no command behind, so a caller can test Command alone.
        EXPECT_FALSE(parsed.Command) << ::testing::PrintToString(arguments);
        EXPECT_EQ(parsed.Error, error) << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLineParse, EachComponentNameLeavesOutItsOwnOption)
{
    // Every name clears exactly one option, and no two names the same one.
    std::set<size_t> cleared;
    for (const std::string& name : ComponentNames()) {
        // Made afresh for each name, so that an option cleared by an earlier name is not counted
        // again.
        payload::ComponentOptions options;
        ASSERT_TRUE(LeaveOutComponent(name, options)) << name;
        // The position in this array stands for the option in the set of cleared ones. A new
        // component needs an entry here and a higher count below.
        const bool states[] = {options.SetInstallExtLink,  options.SetInstallTextEditor,
                               options.SetInstallSoftMIDI, options.SetInstallLaunchApp,
                               options.Set101FRA,          options.Set866RUS,
                               options.Set932JPN,          options.Set936CHS,
                               options.Set949KOR,          options.Set950CHT};
        size_t off = 0;
        for (size_t i = 0; i < std::size(states); ++i)
            if (!states[i]) {
                cleared.insert(i);
                ++off;
            }
        // Also fails if an option were off by default, since it would then be counted beside the
        // one that the name clears.
        EXPECT_EQ(off, 1u) << name;
    }
    // Ten names that clear one option each can reach ten different positions only if no two share
    // one.
    EXPECT_EQ(cleared.size(), 10u);
    EXPECT_EQ(ComponentNames(),
              (Arguments{"extlink", "textedit", "midi", "launch", "101", "866", "932", "936", "949", "950"}));
    payload::ComponentOptions options;
    EXPECT_FALSE(LeaveOutComponent("pellmemo", options));
}

TEST(TerminalProgress, TheLineShowsTheCaptionABarAndThePercentageDone)
{
    // The number in the caption is the entry being worked on, while the bar counts entries done,
    // so entry 1 of 8 starts at 0%. The bar has 20 cells, and cells and percentage are both
    // rounded down: 7 of 8 is 17.5 cells and 87.5%, shown as 17 and 87%.
    EXPECT_EQ(ProgressLine("Copy... 1 / 8", 0, 8), "Copy... 1 / 8  [....................]   0%");
    EXPECT_EQ(ProgressLine("Copy... 3 / 8", 2, 8), "Copy... 3 / 8  [#####...............]  25%");
    EXPECT_EQ(ProgressLine("コピー中… 8 / 8", 7, 8), "コピー中… 8 / 8  [#################...]  87%");
    EXPECT_EQ(ProgressLine("Copy... 3 / 3", 3, 3), "Copy... 3 / 3  [####################] 100%");
    // A pass without entries must give 0% and not divide by zero.
    EXPECT_EQ(ProgressLine("Makes...", 0, 0), "Makes...  [....................]   0%");
    // Only the pair CR LF becomes a line feed; a CR on its own stays.
    EXPECT_EQ(TerminalText("one\r\ntwo\r\n\r\nthree\r"), "one\ntwo\n\nthree\r");
}

// The recorded calls of a run, as the terminal shows them in each of its two modes.
TEST(TerminalProgress, ATerminalRewritesOneLineAndAFileGetsALinePerStep)
{
    ResetMLStateForTests();
    // With the mode set, nothing tries to load it from an INI file.
    SetMLType(0);
    // Both front ends get exactly the same calls, so the outputs differ by their mode alone.
    // BeginProgress and BeginPass write nothing in either.
    auto drive = [](TerminalFrontEnd& frontEnd) {
        frontEnd.BeginProgress();
        frontEnd.ShowStep("Install...");
        frontEnd.BeginPass(2);
        frontEnd.ShowPassEntry("Copy... 1 / 2", 0, 2);
        frontEnd.ShowPassEntry("Copy... 2 / 2", 1, 2);
        frontEnd.EndProgress("The installation was completed.");
        frontEnd.ShowMessage("The installation was completed.\r\nPlease execute pellarn2.nds.");
    };
    std::ostringstream terminal;
    TerminalFrontEnd onTerminal(terminal, ProgressLines::Rewritten, Answers::ByDefault);
    drive(onTerminal);
    // Each step returns to the start of the line and ends with the sequence that erases the rest
    // of it; otherwise a short caption would leave the tail of a longer one. EndProgress closes
    // the line, so that the message starts on a fresh one.
    EXPECT_EQ(terminal.str(), "\rInstall...\x1b[K"
                              "\rCopy... 1 / 2  [....................]   0%\x1b[K"
                              "\rCopy... 2 / 2  [##########..........]  50%\x1b[K"
                              "\rThe installation was completed.\x1b[K\n"
                              "The installation was completed.\nPlease execute pellarn2.nds.\n");
    std::ostringstream file;
    TerminalFrontEnd toFile(file, ProgressLines::OnePerStep, Answers::ByDefault);
    drive(toFile);
    // A file gets neither bar nor control characters, just the captions.
    EXPECT_EQ(file.str(), "Install...\nCopy... 1 / 2\nCopy... 2 / 2\nThe installation was completed.\n"
                          "The installation was completed.\nPlease execute pellarn2.nds.\n");
    ResetMLStateForTests();
}

TEST(TerminalProgress, QuestionsTakeYesWithTheSwitchAndTheirDefaultWithout)
{
    ResetMLStateForTests();
    SetMLType(0);
    struct Case
    {
        Answers Given;
        Answer ByDefault;
        Answer Expected;
        // True only when No was given for want of the switch; a default of Yes does not count as
        // declining.
        bool Declined;
        const char* Said;
    };
    const Case cases[] = {
        {Answers::Yes, Answer::No, Answer::Yes, false, "Answered Yes (--yes)."},
        {Answers::Yes, Answer::Yes, Answer::Yes, false, "Answered Yes (--yes)."},
        {Answers::ByDefault, Answer::No, Answer::No, true, "Answered No; --yes answers Yes."},
        {Answers::ByDefault, Answer::Yes, Answer::Yes, false, "Answered Yes."},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        TerminalFrontEnd frontEnd(out, ProgressLines::Rewritten, c.Given);
        // Leaves a progress line open on purpose: the question must first end it with a line feed,
        // or it would run on behind "Install...".
        frontEnd.ShowStep("Install...");
        EXPECT_EQ(frontEnd.Ask("Go on?\r\nReally?", c.ByDefault), c.Expected);
        EXPECT_EQ(frontEnd.Declined(), c.Declined);
        EXPECT_EQ(out.str(), std::string("\rInstall...\x1b[K\nGo on?\nReally?\n") + c.Said + "\n");
    }
    ResetMLStateForTests();
}

// The services that the INI file name is taken from: the program file in a folder of the test's.
class ProgramInFolder : public ApplicationServices
{
  public:
    // Takes a Windows path, from which the INI file's name is formed.
    explicit ProgramInFolder(std::string exeName) : exeName_(std::move(exeName)) {}
    void ShowMessage(const std::string&) override {}
    void Terminate() override {}
    bool Terminated() const override { return false; }
    std::string ExeName() const override { return exeName_; }

  private:
    std::string exeName_;
};

TEST(RunSwitchesTest, ZeroTurnsAnAdditionOffAndAnythingElseLeavesItOn)
{
    testing::TempFolder folder;
    // Drive C stands for the temporary folder, so the program path C:\pellarn-setup leads to the
    // pellarn-setup.ini written there. The name has no extension, so ".ini" is appended.
    testing::TestDrives drives('C', folder.Path());
    ProgramInFolder services("C:\\pellarn-setup");
    SetServices(&services);
    struct Case
    {
        std::string Ini; // empty: no INI file
        bool Verify;
        bool Eject;
        // The keys expected to be reported because their value is no number; such a switch stays
        // on.
        Arguments NotNumbers;
    };
    // Zero counts in any notation: "0x0", a quoted "0" and a 0 with blanks around it all turn a
    // switch off. An empty or blank value leaves it on without a report, while "no" leaves it on
    // and is reported. Keys outside [system] have no effect, and the section's case does not
    // matter.
    const Case cases[] = {
        {"", true, true, {}},
        {"[system]\r\nisJP=1\r\n", true, true, {}},
        {"[system]\r\nverify=0\r\n", false, true, {}},
        {"[system]\r\neject=0\r\nisJP=0\r\n", true, false, {}},
        {"[SYSTEM]\r\n verify = 0 \r\neject=0x0\r\n", false, false, {}},
        {"[system]\r\nverify=1\r\neject=2\r\n", true, true, {}},
        {"[system]\r\nverify=no\r\neject=\r\n", true, true, {"verify"}},
        {"[system]\r\neject=\" \"\r\nverify=\"0\"\r\n", false, true, {}},
        {"[other]\r\nverify=0\r\neject=0\r\n", true, true, {}},
        {testing::ReadIniFixtureFile("readme-system.ini"), false, false, {}},
        {testing::ReadIniFixtureFile("readme-system-inline-comments.ini"), true, true, {"verify", "eject"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ini.empty() ? "no file" : c.Ini);
        // Without this the file of the case before would still be there for the case that wants
        // none.
        std::filesystem::remove(folder / "pellarn-setup.ini");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read. Binary mode keeps the line ends exact for the comparison below.
        if (!c.Ini.empty())
            std::ofstream(folder / "pellarn-setup.ini", std::ios::binary) << c.Ini;
        const RunSwitches switches = ReadRunSwitches();
        EXPECT_EQ(switches.Verify, c.Verify);
        EXPECT_EQ(switches.Eject, c.Eject);
        EXPECT_EQ(switches.NotNumbers, c.NotNumbers);
        if (!c.Ini.empty()) {
            EXPECT_EQ(testing::ReadHostFile(folder / "pellarn-setup.ini"), c.Ini) << "the file is only read";
        }
    }
    // The registered object is a local of this test, so the pointer must not outlive it.
    SetServices(nullptr);
}

// The README's [system] example is the fixture that reads as it says, as it stands there.
TEST(RunSwitchesTest, TheReadmesExampleIsTheFixtureThatTurnsBothOff)
{
    std::ifstream readme(std::string(PELLARN_FIXTURES) + "/../../README.md");
    std::string example;
    bool inExample = false;
    for (std::string line; std::getline(readme, line);) {
        // The example starts at the indented "[system]" line and goes on while lines begin with
        // four blanks. An empty line ends it, so the README's block must have none inside.
        inExample = line == "    [system]" || (inExample && line.rfind("    ", 0) == 0);
        if (inExample)
            example += line.substr(4) + "\n";
    }
    EXPECT_EQ(example, testing::ReadIniFixtureFile("readme-system.ini"));
}

} // namespace
} // namespace pellarn
