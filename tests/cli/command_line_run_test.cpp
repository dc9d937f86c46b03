/*
 * Runs the built setup program with many command lines and checks its exit code, its two output
 * streams and what the drives hold afterwards. The fixture makes host folders that stand for
 * drives and names them in a table, whose path reaches the program through the variable
 * PELLARN_DRIVES. The list of payload files feeds both the files that are written beside the
 * program and the tree expected on the card, so the two cannot drift apart. Tests of refusals and
 * bad usage compare all drives before and after the run. The exit codes checked are 0 for success,
 * 1 for an error, 2 for bad usage and 3 for a refusal or a failed backup.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/ini_fixtures.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::WriteHostFile;
using Tree = std::map<std::string, std::string>;

// The closing text of an English run, which follows the progress lines. The last progress line has
// the same words as the first line here, so that sentence stands twice in a row in the output.
const std::string Completion = "The installation was completed.\n"
                               "Please execute pellarn2.nds after taking out the SD card.\n";

// The program in a folder of its own on C:, with a payload of every component beside it, and drives
// of each kind that the command line meets: an empty card E:, a card F: with an earlier installation,
// a fixed drive D:, a reader G: without a card and a CD-ROM drive H:.
class CommandLineRunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        // Each file's content is its own path, so a file copied to the wrong name shows up in a
        // comparison of trees.
        for (const char* file : PayloadFiles)
            WriteHostFile(Prog() / "pellarn2" / file, std::string("payload ") + file);
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        WriteHostFile(Prog() / "pellarn2_DirectBoot.nds", "new direct boot");
        fs::create_directories(Drive('E'));
        fs::create_directories(Drive('D'));
        fs::create_directories(Drive('H'));
        // The length is given because the text holds zero bytes: built from the bare literal, the
        // string would end after its first byte. From this file the drive list takes the version
        // that it shows for F:.
        WriteHostFile(Drive('F') / "pellarn2/version.dat", std::string("\x07\x00\x00\x02", 4));
        // No payload file has this name, so it can only disappear when the earlier installation's
        // folder is removed, not when files are merely written over.
        WriteHostFile(Drive('F') / "pellarn2/old.dat", "old");
        WriteHostFile(Drive('F') / "pellarn2.nds", "old image");
        // Stands for the user's own files outside the installation, which an update must leave
        // alone.
        WriteHostFile(Drive('F') / "photos/holiday.jpg", "mine");
        const std::string table = "[C]\npath=" + Drive('C').string() + "\ntype=fixed\nlabel=SYSTEM\n" +
                                  "[D]\npath=" + Drive('D').string() + "\ntype=fixed\nlabel=DATA\n" +
                                  "[E]\npath=" + Drive('E').string() + "\ntype=removable\nlabel=CARD\n" +
                                  "[F]\npath=" + Drive('F').string() + "\ntype=removable\nlabel=OLD\n" +
                                  "[G]\npath=" + Drive('G').string() + "\ntype=removable\nmedium=no\n" +
                                  "[H]\npath=" + Drive('H').string() + "\ntype=cdrom\nlabel=DISC\n";
        WriteHostFile(root / "drives.ini", table);
        setenv("PELLARN_DRIVES", (root / "drives.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("PELLARN_DRIVES"); }

    // Takes a capital letter and gives the folder with the small one: 'E' becomes "e" under root.
    // Any other character would give a folder that the table does not name.
    fs::path Drive(char letter) const { return root / std::string(1, static_cast<char>(letter + 'a' - 'A')); }
    fs::path Prog() const { return Drive('C') / "prog"; }
    fs::path Ini() const { return Prog() / "pellarn-setup.ini"; }

    testing::SetupResult Run(const std::vector<std::string>& arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output.Path());
    }

    // What every drive holds, to show that a run touched none.
    std::map<char, Tree> AllDrives() const
    {
        std::map<char, Tree> drives;
        // The loop runs over a std::string and not over the literal, whose closing zero byte would
        // count as one more drive.
        for (char letter : std::string("CDEFGH"))
            drives[letter] = testing::HostTree(Drive(letter));
        return drives;
    }

    // The payload's files that a run with these packs and options installs, as the card holds them.
    Tree Installed(const std::vector<std::string>& leftOut) const
    {
        // These two folders are expected even when every file in them is left out. Without the
        // launch component, for example, clock.nds is missing but "launch/" is still there.
        Tree tree = {{"extlink/", ""}, {"launch/", ""}};
        for (const char* file : PayloadFiles) {
            bool kept = true;
            // A part may stand anywhere in the path: "932" takes out language/messages.932, and
            // "TextEdit" the file in extlink/TextEdit. A new payload file must therefore not
            // contain one of these parts by chance.
            for (const std::string& part : leftOut)
                kept = kept && std::string(file).find(part) == std::string::npos;
            if (!kept)
                continue;
            tree[file] = std::string("payload ") + file;
            // Adds each folder above a kept file, with a "/" at the end and no content.
            // extlink/TextEdit/_te.TextEdit.nds gives "extlink/TextEdit/" and then "extlink/";
            // version.dat has no parent and gives none.
            for (fs::path folder = fs::path(file).parent_path(); !folder.empty();
                 folder = folder.parent_path())
                tree[folder.string() + "/"] = "";
        }
        return tree;
    }

    // Paths below the payload folder, twelve in all. A default English run installs eleven, and
    // the terminal test has that number written out in its expected progress, so a change here
    // must be carried over there.
    static constexpr const char* PayloadFiles[] = {
        "version.dat",
        "system/pellarn.ini",
        "system/sc88proe.bin",
        "extlink/imageview.nds",
        "extlink/TextEdit/_te.TextEdit.nds",
        "launch/clock.nds",
        "language/messages.101",
        "language/messages.866",
        "language/messages.932",
        "language/messages.936",
        "language/messages.949",
        "language/messages.950",
    };

    // Must stay declared before root, which is initialized from it; members are built in the order
    // of their declaration.
    testing::TempFolder rootFolder;
    fs::path root = rootFolder.Path();
    testing::TempFolder output;
};

TEST_F(CommandLineRunTest, VersionHelpAndTheDriveListGoToStandardOutput)
{
    const auto before = AllDrives();
    const testing::SetupResult version = Run({"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, "Pellarn Ver2.06 stable setup\n");
    EXPECT_EQ(version.Err, "");

    const testing::SetupResult help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    // rfind with position 0 can only match at the very start, so a result of 0 means that the text
    // begins so. The other tests use the same form for the start of standard error.
    EXPECT_EQ(help.Out.rfind("Usage: pellarn-setup --drive E: [--lang en|ja]", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("extlink, textedit, midi, launch, 101, 866, 932, 936, 949, 950"),
              std::string::npos);
    EXPECT_EQ(help.Err, "");
    for (const char* shortForm : {"-h", "/?"}) {
        const testing::SetupResult same = Run({shortForm});
        EXPECT_EQ(same.Exit, 0) << shortForm;
        EXPECT_EQ(same.Out, help.Out) << shortForm;
        EXPECT_EQ(same.Err, "") << shortForm;
    }

    // The reader without a card and the CD-ROM drive are not listed, as in the drive dialog.
    const testing::SetupResult list = Run({"--list-drives"});
    EXPECT_EQ(list.Exit, 0) << list.Err;
    // Only F: shows a version, since it alone has an installation folder at its root. The payload
    // on C: lies in the program's own folder and does not count as one.
    EXPECT_EQ(list.Out, "C:\\ Fixed-HDD [SYSTEM]  -\n"
                        "D:\\ Fixed-HDD [DATA]  -\n"
                        "E:\\ Removable [CARD]  -\n"
                        "F:\\ Removable [OLD]  Ver2.05\n");
    EXPECT_EQ(list.Err, "");
    EXPECT_EQ(AllDrives(), before);
}

TEST_F(CommandLineRunTest, BadUsageExitsWithTwoAndTouchesNothing)
{
    const auto before = AllDrives();
    // In turn: an option without its value, an unknown component, no drive at all, an unknown
    // option, and --version together with another option.
    const std::vector<std::string> cases[] = {
        {"--drive"},         {"--drive", "E:", "--without", "fonts"}, {"--lang", "ja"},
        {"--install", "E:"}, {"--version", "--drive", "E:"},
    };
    for (const auto& arguments : cases) {
        const testing::SetupResult run = Run(arguments);
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Err.rfind("pellarn-setup: ", 0), 0u) << run.Err;
        // The message is followed by an empty line and the usage text, all on standard error, so
        // standard output stays empty.
        EXPECT_NE(run.Err.find("\n\nUsage: pellarn-setup --drive E:"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(AllDrives(), before);
}

TEST_F(CommandLineRunTest, ANewInstallationOnAFileShowsOneLinePerStep)
{
    // The drive letter may be small. With --no-verify the run has just the two counted passes that
    // the loop below spells out.
    const testing::SetupResult run = Run({"--drive", "e:", "--no-verify"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    std::string steps = "Install...\nMake folders...\n";
    const size_t count = std::size(PayloadFiles) - 1; // all but the Japanese pack
    // Both passes count the same files from 1 to 11, one line each: "Makes... 1 / 11" up to
    // "Makes... 11 / 11", then "Copy..." likewise.
    for (const char* pass : {"Makes...", "Copy..."})
        for (size_t i = 1; i <= count; ++i)
            steps += std::string(pass) + " " + std::to_string(i) + " / " + std::to_string(count) + "\n";
    EXPECT_EQ(run.Err, steps + "The installation was completed.\n" + Completion);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(testing::HostTree(Drive('E') / "pellarn2"), Installed({"932"}));
    EXPECT_EQ(ReadHostFile(Drive('E') / "pellarn2.nds"), "new image");
    EXPECT_EQ(ReadHostFile(Drive('E') / "pellarn2_DirectBoot.nds"), "new direct boot");
    EXPECT_TRUE(fs::is_directory(Drive('E') / "pellmemo"));
    EXPECT_FALSE(fs::exists(Ini())) << "the command line never writes the INI file";
}

TEST_F(CommandLineRunTest, TheLanguageAndTheComponentsFollowTheIniAndTheOptions)
{
    struct Case
    {
        const char* Name;
        const char* Ini; // nullptr: none
        std::vector<std::string> Arguments;
        std::vector<std::string> LeftOut; // parts of the payload's paths
        bool Memo;
        const char* LastLine;
    };
    // The language chooses the packs: English leaves out 932, Japanese the other five. What
    // --without names comes on top of that, and a second --without adds to the first. extlink
    // takes the text editor with it, while textedit takes only the editor, in capitals or not. The
    // cases also try both spellings, "--lang en" and "--lang=ja".
    const Case cases[] = {
        {"English without an INI file", nullptr, {}, {"932"}, true, "Please execute pellarn2.nds"},
        {"Japanese from the INI file",
         "[system]\r\nisJP=1\r\n",
         {},
         {"101", "866", "936", "949", "950"},
         true,
         "注意！！"},
        {"English over the INI file",
         "[system]\r\nisJP=1\r\n",
         {"--lang", "en"},
         {"932"},
         true,
         "Please execute pellarn2.nds"},
        {"Japanese over the INI file",
         "[system]\r\nisJP=0\r\n",
         {"--lang=ja"},
         {"101", "866", "936", "949", "950"},
         true,
         "注意！！"},
        {"components left out",
         nullptr,
         {"--without", "midi,extlink", "--without=101,950", "--no-memo"},
         {"932", "sc88proe", "imageview", "TextEdit", "101", "950"},
         false,
         "Please execute pellarn2.nds"},
        {"the text editor and the accessories",
         nullptr,
         {"--without", "TextEdit,launch"},
         {"932", "TextEdit", "clock"},
         true,
         "Please execute pellarn2.nds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with an empty card and without the INI file of the case before, so no
        // run is an update and no language is carried over.
        fs::remove_all(Drive('E'));
        fs::create_directories(Drive('E'));
        fs::remove(Ini());
        if (c.Ini)
            WriteHostFile(Ini(), c.Ini);
        std::vector<std::string> arguments = {"--drive", "E:"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        const testing::SetupResult run = Run(arguments);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(testing::HostTree(Drive('E') / "pellarn2"), Installed(c.LeftOut));
        EXPECT_EQ(fs::is_directory(Drive('E') / "pellmemo"), c.Memo);
        // Standard error ends with a line break, so the search starts one character before it. In
        // "a\nbc\n", of size 5, it starts at 3 and finds the break at 1, and the last line begins
        // at 2. With only one line rfind gives npos, and adding 1 makes that 0.
        const size_t lastLine = run.Err.rfind('\n', run.Err.size() - 2);
        EXPECT_EQ(run.Err.compare(lastLine + 1, std::string(c.LastLine).size(), c.LastLine), 0) << run.Err;
        EXPECT_EQ(c.Ini ? ReadHostFile(Ini()) : std::string(), c.Ini ? c.Ini : "");
    }
}

TEST_F(CommandLineRunTest, AVerifyOrEjectThatIsNoNumberIsNamedOnStandardErrorBeforeTheRun)
{
    // The notes name the INI file by its Windows path, not by the host's: the table puts C: at the
    // folder that holds prog.
    const std::string ini = "C:\\prog\\pellarn-setup.ini";
    auto note = [&](const std::string& key) {
        return "The value of " + key + " in " + ini + " is not a number, so " + key +
               " is on, as when it is missing; a comment goes on a line of its own.\n";
    };
    WriteHostFile(Ini(), testing::ReadIniFixtureFile("readme-system-inline-comments.ini"));
    const testing::SetupResult commented = Run({"--drive", "E:"});
    ASSERT_EQ(commented.Exit, 0) << commented.Err;
    // Both notes come before the first step, verify first and then eject, with nothing in front of
    // them or between them.
    EXPECT_EQ(commented.Err.rfind(note("verify") + note("eject") + "Install...\n", 0), 0u) << commented.Err;

    // An option that turns an addition off leaves its key unread.
    fs::remove_all(Drive('E') / "pellarn2");
    // The card's installation folder was removed above, so this run installs anew instead of
    // meeting the result of the last one. Only eject gets a note now, and the Japanese step text
    // must follow it at once.
    const testing::SetupResult japanese = Run({"--drive", "E:", "--lang", "ja", "--no-verify"});
    ASSERT_EQ(japanese.Exit, 0) << japanese.Err;
    EXPECT_EQ(
        japanese.Err.rfind(ini + " の eject の値は数値ではないため、eject は指定がないときと同じくオンです。"
                                 "コメントは別の行に書きます。\nインストール",
                           0),
        0u)
        << japanese.Err;

    // The README's example as it stands.
    fs::remove_all(Drive('E') / "pellarn2");
    WriteHostFile(Ini(), testing::ReadIniFixtureFile("readme-system.ini"));
    const testing::SetupResult own = Run({"--drive", "E:"});
    ASSERT_EQ(own.Exit, 0) << own.Err;
    // Standard error begins with the first step, so the example's values are accepted without a
    // note.
    EXPECT_EQ(own.Err.rfind("Install...\n", 0), 0u) << own.Err;
}

TEST_F(CommandLineRunTest, AnUpdateIsBackedUpUnlessTheOptionSaysNo)
{
    const testing::SetupResult backedUp = Run({"--drive", "F:"});
    ASSERT_EQ(backedUp.Exit, 0) << backedUp.Err;
    std::vector<std::string> backups;
    // The backup folder is looked up by the start of its name, as the test does not fix the rest.
    // Exactly one may be there.
    for (const auto& item : fs::directory_iterator(Drive('F')))
        if (item.path().filename().string().rfind("pellarn2_Backup", 0) == 0)
            backups.push_back(item.path().filename().string());
    ASSERT_EQ(backups.size(), 1u);
    // The backup holds the old folder's files and, beside them, the old image from the card's root
    // under the name pellarn2.backup.nds.
    EXPECT_EQ(testing::HostTree(Drive('F') / backups[0]),
              (Tree{{"version.dat", std::string("\x07\x00\x00\x02", 4)},
                    {"old.dat", "old"},
                    {"pellarn2.backup.nds", "old image"}}));
    // The folder has the payload's files and nothing else: old.dat has gone to the backup and does
    // not stay behind among the new files.
    EXPECT_EQ(testing::HostTree(Drive('F') / "pellarn2"), Installed({"932"}));
    EXPECT_NE(backedUp.Err.find("Backup files...\n"), std::string::npos);

    // The first backup is cleared away and old.dat is put back, so the second run again meets a
    // file that the payload does not have. The exact comparison after it shows that the old folder
    // is cleared without a backup too.
    fs::remove_all(Drive('F') / backups[0]);
    WriteHostFile(Drive('F') / "pellarn2/old.dat", "old");
    const testing::SetupResult removed = Run({"--drive", "F:", "--no-backup"});
    ASSERT_EQ(removed.Exit, 0) << removed.Err;
    EXPECT_EQ(testing::HostTree(Drive('F') / "pellarn2"), Installed({"932"}));
    EXPECT_EQ(removed.Err.find("Backup files..."), std::string::npos);
    EXPECT_EQ(ReadHostFile(Drive('F') / "photos/holiday.jpg"), "mine");
    EXPECT_EQ(testing::HostTree(Drive('F')).count("pellarn2_Backup"), 0u);
}

TEST_F(CommandLineRunTest, RefusalsExitWithThreeBeforeTheCardIsTouched)
{
    // The program started from the card: a copy of it at F:'s root, where its payload is F:'s own
    // installation folder.
    fs::copy_file(Prog() / "pellarn-setup", Drive('F') / "pellarn-setup");
    // Taken after the copy to F:, which is itself a change to that drive and would otherwise look
    // like the work of a run.
    const auto before = AllDrives();
    struct Case
    {
        std::vector<std::string> Arguments;
        std::string Said;
        // The program to start; empty means the usual one on C:.
        std::string Program;
    };
    // --yes does not lift the refusal of C:; it only answers the question asked for another fixed
    // drive such as D:. Without it the answer is No, which ends with the same exit code as a
    // refusal.
    const Case cases[] = {
        {{"--drive", "Q:"}, "There is no drive Q:.\n", ""},
        {{"--drive", "G:"}, "The drive G: holds no medium.\n", ""},
        {{"--drive", "H:"}, "The drive H: cannot take the installation.\n", ""},
        {{"--drive", "C:", "--yes"}, "Can not installed to C: drive.\n", ""},
        {{"--drive", "D:"},
         "The drive such as HDD was selected.\nIs the installation continued?\nAnswered No; --yes answers "
         "Yes.\n",
         ""},
        {{"--drive", "D:", "--lang", "ja"},
         "リムーバブルディスク（SDカード等）以外のドライブが選択されました。\nインストールを続行しますか？\n"
         "「いいえ」と答えました。--yes を付けると「はい」と答えます。\n",
         ""},
        {{"--drive", "F:"},
         "The setup cannot install onto the folder that it was started from.\n"
         "Copy the setup to another drive and start it from there.\n",
         (Drive('F') / "pellarn-setup").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Arguments));
        const testing::SetupResult run =
            c.Program.empty() ? Run(c.Arguments)
                              : testing::RunSetupProgram(c.Program, c.Arguments, output.Path());
        EXPECT_EQ(run.Exit, 3);
        // The whole of standard error is compared, so a refused run does not even get to its
        // "Install..." line.
        EXPECT_EQ(run.Err, c.Said);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(AllDrives(), before);
}

TEST_F(CommandLineRunTest, YesAnswersTheQuestionOfAFixedDrive)
{
    const testing::SetupResult run = Run({"--drive", "D:", "--yes"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The question is still written, followed by the answer that --yes gave, and only then does
    // the installation begin.
    EXPECT_EQ(run.Err.rfind("The drive such as HDD was selected.\nIs the installation continued?\n"
                            "Answered Yes (--yes).\nInstall...\n",
                            0),
              0u)
        << run.Err;
    EXPECT_EQ(testing::HostTree(Drive('D') / "pellarn2"), Installed({"932"}));
}

TEST_F(CommandLineRunTest, AnErrorStopsTheRunWithOneAndItsText)
{
    // A read-only file of the earlier installation, removed without backup: the removal stops there.
    WriteHostFile(Drive('F') / "pellarn2/locked/keep.dat", "locked");
    testing::MakeReadOnly(Drive('F') / "pellarn2/locked/keep.dat");
    // --no-backup matters here: with a backup the old folder would be moved as a whole, and the
    // read-only file would not have to be deleted.
    const testing::SetupResult run = Run({"--drive", "F:", "--no-backup"});
    EXPECT_EQ(run.Exit, 1);
    // The run is in English, but this error text is Japanese.
    EXPECT_EQ(run.Err, "Install...\nI/O エラー (145)\n");
    EXPECT_EQ(ReadHostFile(Drive('F') / "pellarn2/locked/keep.dat"), "locked");
    // The old image is still in place, so the run stopped before it put the new one on the card.
    EXPECT_EQ(ReadHostFile(Drive('F') / "pellarn2.nds"), "old image");

    // A drive table that cannot be read stops the install and the drive list alike.
    WriteHostFile(root / "drives.ini", "[E]\npath=" + Drive('E').string() + "\ntype=bogus\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--drive", "E:"}, std::vector<std::string>{"--list-drives"}}) {
        const testing::SetupResult broken = Run(arguments);
        EXPECT_EQ(broken.Exit, 1);
        EXPECT_EQ(broken.Err, (root / "drives.ini").string() + ":3: unknown drive type \"bogus\"\n");
        EXPECT_EQ(broken.Out, "");
    }
    EXPECT_TRUE(fs::is_empty(Drive('E')));
}

TEST_F(CommandLineRunTest, ALinkInThePayloadGivesTheCardARealFolderAndEveryFileOfTheFolderItself)
{
    const fs::path payload = Prog() / "pellarn2";
    WriteHostFile(payload / "skins/blue/skin.dat", "blue skin");
    WriteHostFile(payload / "skins/blue.ini", "blue");
    // A link's target counts from the folder that holds it: from skins/blue, "../.." is the
    // payload folder itself. A walk that followed this link would come back to skins/blue again
    // and again. The expected tree has no entry for "top".
    fs::create_directory_symlink("../..", payload / "skins/blue/top");
    // The link stands beside skins, points to it and comes before it in the folder's listing, so
    // the walk meets the files through the link first. They must still be copied under the real
    // folder's name as well. An empty result means that no such link could be made.
    const std::string link = testing::MakeLinkListedBefore(payload.string(), "skins", "theme");
    ASSERT_FALSE(link.empty()) << "no link is listed before the folder";

    const testing::SetupResult run = Run({"--drive", "E:"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    Tree expected = Installed({"932"});
    for (const std::string& folder : {std::string("skins"), link}) {
        expected[folder + "/"] = "";
        expected[folder + "/blue/"] = "";
        expected[folder + "/blue/skin.dat"] = "blue skin";
        expected[folder + "/blue.ini"] = "blue";
    }
    EXPECT_EQ(testing::HostTree(Drive('E') / "pellarn2"), expected);
    // The card must hold copies, not links, at every depth.
    for (const auto& item : fs::recursive_directory_iterator(Drive('E')))
        EXPECT_FALSE(item.is_symlink()) << item.path();
}

TEST_F(CommandLineRunTest, OnATerminalTheProgressIsOneRewrittenLine)
{
    const testing::SetupResult run =
        testing::RunSetupOnTerminal((Prog() / "pellarn-setup").string(), {"--drive", "E:", "--no-verify"});
    ASSERT_EQ(run.Exit, 0) << run.Out;
    // The terminal turns each "\n" into "\r\n".
    const std::string last = "\rThe installation was completed.\x1b[K\r\n";
    const size_t end = run.Out.find(last);
    ASSERT_NE(end, std::string::npos) << run.Out;
    const std::string progress = run.Out.substr(0, end);
    EXPECT_EQ(progress.find('\n'), std::string::npos) << "every step rewrites the one line: " << progress;
    EXPECT_EQ(progress.rfind("\rInstall...\x1b[K\rMake folders...\x1b[K\rMakes... 1 / 11  [....", 0), 0u)
        << progress;
    // The bar shows the files already done, not the one in hand: at file 6 of 11 five are done,
    // which is 45 percent, or 9 of the 20 places. At file 1 it is still empty.
    EXPECT_NE(progress.find("\rCopy... 6 / 11  [#########...........]  45%\x1b[K"), std::string::npos)
        << progress;
    EXPECT_EQ(
        run.Out.substr(end + last.size()),
        "The installation was completed.\r\nPlease execute pellarn2.nds after taking out the SD card.\r\n");
    EXPECT_EQ(testing::HostTree(Drive('E') / "pellarn2"), Installed({"932"}));
}

// The earlier installation's folder is a mount point, which cannot be renamed into the backup folder.
class CommandLineBackupAsRoot : public CommandLineRunTest
{
  protected:
    // The check for root comes before the base's SetUp, so a skipped test makes no folders.
    // TearDown runs even after a skip or a failure here, which is why it asks the mounted flag
    // first.
    void SetUp() override
    {
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount";
        CommandLineRunTest::SetUp();
        // Keeps the mount below away from the rest of the system. The macro is needed because a
        // fatal failure inside the helper leaves only the helper.
        ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
        ASSERT_EQ(mount("tmpfs", (Drive('F') / "pellarn2").c_str(), "tmpfs", 0, "size=1m"), 0);
        mounted = true;
        // The new mount hides the files that the base put into this folder, so the earlier
        // installation gets a file again, now on the tmpfs.
        WriteHostFile(Drive('F') / "pellarn2/old.dat", "old");
    }
    void TearDown() override
    {
        // Comes before the base's TearDown and before the temporary folder goes, since a mount
        // point cannot be deleted. MNT_DETACH takes the mount away even if something still uses
        // it.
        if (mounted)
            umount2((Drive('F') / "pellarn2").c_str(), MNT_DETACH);
        CommandLineRunTest::TearDown();
    }
    bool mounted = false;
};

TEST_F(CommandLineBackupAsRoot, AFailedBackupExitsWithThreeAndTheCardAsItWas)
{
    const auto before = AllDrives();
    const testing::SetupResult run = Run({"--drive", "F:"});
    EXPECT_EQ(run.Exit, 3);
    // The messages end with the failed backup: no step of the installation follows, and the
    // comparison below shows that nothing was moved or copied on the drives.
    EXPECT_EQ(run.Err, "Install...\nBackup files...\n"
                       "The installation was discontinued because it had failed in the backup.\n"
                       "Is not the folder at the installation destination opened?\n");
    EXPECT_EQ(AllDrives(), before);
}

} // namespace
} // namespace pellarn
