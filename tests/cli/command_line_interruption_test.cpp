// The command line stopped from outside and run twice, end to end on the real program and a slowed
// card: a stop signal in the middle of the copy puts the earlier installation back and leaves no partial
// file; a closed pipe on standard error does not stop the run; a second run onto a card that a run holds
// refuses before touching it, a listing shows it as installing, and two runs from one folder onto two
// cards both complete.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/failing_card.h"
#include "support/test_drives.h"
#include "support/udisks_daemon.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;
using Tree = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// Large enough that its copy onto the slowed card takes seconds, in many pieces.
const std::string bigFile(6 << 20, 'b');

// The program on C: with a payload beside it; the cards as the test mounts them, E: and F:.
class CommandLineInterruptionAsRoot : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/a.dat", "first");
        WriteHostFile(Prog() / "pellarn2/big/sounds.bin", bigFile);
        WriteHostFile(Prog() / "pellarn2/z/last.dat", "last");
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
    }
    void TearDown() override { unsetenv("PELLARN_DRIVES"); }
    fs::path Prog() const { return fs::path(root.Path()) / "c/prog"; }
    std::string Program() const { return (Prog() / "pellarn-setup").string(); }
    void UseCards(const std::string& e, const std::string& f = "")
    {
        std::string table = "[C]\npath=" + (fs::path(root.Path()) / "c").string() +
                            "\ntype=fixed\n[E]\npath=" + e + "\ntype=removable\nlabel=CARD\n";
        if (!f.empty())
            table += "[F]\npath=" + f + "\ntype=removable\nlabel=OTHER\n";
        WriteHostFile(fs::path(root.Path()) / "drives.ini", table);
        setenv("PELLARN_DRIVES", (fs::path(root.Path()) / "drives.ini").c_str(), 1);
    }
    static void WriteEarlierInstallation(const fs::path& at)
    {
        WriteHostFile(at / "pellarn2/old.dat", "old");
        WriteHostFile(at / "pellarn2/version.dat", std::string("\x05\x02\x00\x00", 4));
        WriteHostFile(at / "pellarn2.nds", "old image");
    }
    // The setup at work in the background, its standard output and error going to the log.
    void Start(testing::ChildProcess& setup, const std::vector<std::string>& arguments,
               const std::string& log) const
    {
        std::vector<std::string> command = {Program()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(setup.Start(command, log));
    }
    // Once the copy of the big file has begun on the card.
    static bool CopyingBigFile(const std::string& backing)
    {
        return testing::WaitFor([&] { return fs::exists(backing + "/pellarn2/big/sounds.bin"); }, 60s);
    }
    static int ExitCodeOf(const std::optional<int>& status)
    {
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    testing::TempFolder root, output;
};

struct StopCase
{
    const char* Name;
    int Signal;
};

class CommandLineStopSignalAsRoot : public CommandLineInterruptionAsRoot,
                                    public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(CommandLineStopSignalAsRoot, StopsMidCopyAndPutsTheEarlierInstallationBackUnasked)
{
    testing::FailingCard card({.DelayMilliseconds = 20});
    REQUIRE_CARD(card);
    WriteEarlierInstallation(card.Backing());
    UseCards(card.Path());
    const Tree before = testing::HostTree(card.Backing());

    testing::ChildProcess setup;
    const std::string log = output.Path() + "/setup.log";
    ASSERT_NO_FATAL_FAILURE(Start(setup, {"--drive", "E:"}, log));
    ASSERT_TRUE(CopyingBigFile(card.Backing())) << testing::ReadLog(log);
    const auto sent = std::chrono::steady_clock::now();
    setup.Signal(GetParam().Signal);
    const std::optional<int> status = setup.WaitForExit(30s);
    const auto took = std::chrono::steady_clock::now() - sent;

    const std::string err = testing::ReadLog(log);
    EXPECT_EQ(ExitCodeOf(status), 128 + GetParam().Signal) << err;
    EXPECT_LT(took, 5s) << "the copy stops between two of its pieces";
    EXPECT_NE(err.find(std::string("The installation was stopped by ") + GetParam().Name +
                       ".\n"
                       "The earlier "
                       "installation was "
                       "put back.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Put the earlier installation back?"), std::string::npos) << err;
    EXPECT_EQ(testing::HostTree(card.Backing()), before) << "name for name and byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandLineStopSignalAsRoot,
                         ::testing::Values(StopCase{"SIGINT", SIGINT}, StopCase{"SIGTERM", SIGTERM},
                                           StopCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CommandLineInterruptionAsRoot, AStopWithoutBackupLeavesNoPartialFile)
{
    testing::FailingCard card({.DelayMilliseconds = 20});
    REQUIRE_CARD(card);
    WriteEarlierInstallation(card.Backing());
    UseCards(card.Path());

    testing::ChildProcess setup;
    const std::string log = output.Path() + "/setup.log";
    ASSERT_NO_FATAL_FAILURE(Start(setup, {"--drive", "E:", "--no-backup"}, log));
    ASSERT_TRUE(CopyingBigFile(card.Backing())) << testing::ReadLog(log);
    setup.Signal(SIGTERM);
    EXPECT_EQ(ExitCodeOf(setup.WaitForExit(30s)), 128 + SIGTERM) << testing::ReadLog(log);

    // What was written before the stop is whole; the file in the middle of its copy is gone.
    const Tree after = testing::HostTree(card.Backing());
    EXPECT_EQ(after.count("pellarn2/big/sounds.bin"), 0u);
    for (const auto& [path, content] : after) {
        if (path.rfind("pellarn2/", 0) == 0 && path.back() != '/') {
            EXPECT_EQ(content, testing::ReadHostFile((Prog() / path).string())) << path;
        }
    }
    EXPECT_EQ(after.at("pellarn2.nds"), "old image") << "the images come after the payload";
}

TEST_F(CommandLineInterruptionAsRoot, AClosedStandardErrorDoesNotStopTheRun)
{
    testing::FailingCard card({.DelayMilliseconds = 5});
    REQUIRE_CARD(card);
    WriteEarlierInstallation(card.Backing());
    UseCards(card.Path());

    // As `pellarn-setup --drive E: 2>&1 | head -3`: both streams into a pipe whose reader goes early.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    testing::SetupCommand command(Program(), {"--drive", "E:"});
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        command.Execute();
    }
    ASSERT_GT(pid, 0);
    ::close(pipeEnds[1]);
    std::string head;
    char c = 0;
    for (int lines = 0; lines < 3 && ::read(pipeEnds[0], &c, 1) == 1;)
        if ((head += c, c == '\n'))
            ++lines;
    ::close(pipeEnds[0]);
    EXPECT_EQ(head, "Install...\nBackup files...\nMake folders...\n");

    EXPECT_EQ(testing::WaitForExitCode(pid, std::chrono::seconds(120)), 0);
    const Tree after = testing::HostTree(card.Backing());
    EXPECT_EQ(after.at("pellarn2/big/sounds.bin"), bigFile);
    EXPECT_EQ(after.at("pellarn2/z/last.dat"), "last");
    EXPECT_EQ(after.at("pellarn2.nds"), "new image");
}

TEST_F(CommandLineInterruptionAsRoot, ASecondRunOntoACardThatARunHoldsRefusesWithoutTouchingIt)
{
    testing::FailingCard card({.DelayMilliseconds = 50});
    REQUIRE_CARD(card);
    WriteEarlierInstallation(card.Backing());
    UseCards(card.Path());

    testing::ChildProcess first;
    const std::string log = output.Path() + "/first.log";
    ASSERT_NO_FATAL_FAILURE(Start(first, {"--drive", "E:"}, log));
    ASSERT_TRUE(CopyingBigFile(card.Backing())) << testing::ReadLog(log);
    // Through another path to the same folder as well: the lock is the card's, not the path's.
    const std::string link = output.Path() + "/card-link";
    fs::create_directory_symlink(card.Path(), link);
    for (const std::string& path : {card.Path(), link}) {
        UseCards(path);
        const testing::SetupResult second =
            testing::RunSetupProgram(Program(), {"--drive", "E:"}, output.Path());
        EXPECT_EQ(second.Exit, 3) << path;
        EXPECT_EQ(second.Err, "Another setup is installing onto the drive E: at this moment.\n"
                              "Wait until it has ended, then try again.\n")
            << second.Err;
    }
    EXPECT_TRUE(first.Running()) << "the second run did not disturb the first";

    EXPECT_EQ(ExitCodeOf(first.WaitForExit(120s)), 0) << testing::ReadLog(log);
    const Tree after = testing::HostTree(card.Backing());
    EXPECT_EQ(after.at("pellarn2/big/sounds.bin"), bigFile);
    EXPECT_EQ(after.at("pellarn2.nds"), "new image");
    std::vector<std::string> backups;
    for (const auto& [path, content] : after)
        if (path.rfind("pellarn2_Backup", 0) == 0 && path.back() == '/' && path.find('/') == path.size() - 1)
            backups.push_back(path);
    ASSERT_EQ(backups.size(), 1u) << "one backup: the earlier installation, once";
    EXPECT_EQ(after.at(backups[0] + "old.dat"), "old");
    EXPECT_EQ(after.at(backups[0] + "pellarn2.backup.nds"), "old image");
}

TEST_F(CommandLineInterruptionAsRoot, ACardThatARunHoldsIsListedAsInstalling)
{
    testing::FailingCard card({.DelayMilliseconds = 50});
    REQUIRE_CARD(card);
    WriteEarlierInstallation(card.Backing());
    UseCards(card.Path());
    // The listing comes from another setup folder, as a second copy of the setup would give it.
    const fs::path other = fs::path(root.Path()) / "c/other";
    fs::create_directories(other);
    fs::copy_file(PELLARN_SETUP_PROGRAM, other / "pellarn-setup");

    testing::ChildProcess run;
    const std::string log = output.Path() + "/run.log";
    ASSERT_NO_FATAL_FAILURE(Start(run, {"--drive", "E:"}, log));
    ASSERT_TRUE(CopyingBigFile(card.Backing())) << testing::ReadLog(log);
    const testing::SetupResult during =
        testing::RunSetupProgram((other / "pellarn-setup").string(), {"--list-drives"}, output.Path());
    EXPECT_EQ(during.Out, "C:\\ Fixed-HDD []  -\nE:\\ Removable [CARD]  installing\n") << during.Err;
    ASSERT_TRUE(fs::exists(card.Backing() + "/pellarn2_Unfinished.txt")) << "the run's mark is on the card";
    EXPECT_TRUE(run.Running()) << "the listing did not disturb the run";

    EXPECT_EQ(ExitCodeOf(run.WaitForExit(120s)), 0) << testing::ReadLog(log);
    const testing::SetupResult after =
        testing::RunSetupProgram((other / "pellarn-setup").string(), {"--list-drives"}, output.Path());
    EXPECT_EQ(after.Out, "C:\\ Fixed-HDD []  -\nE:\\ Removable [CARD]  -\n") << after.Err;
}

TEST_F(CommandLineInterruptionAsRoot, TwoRunsFromOneFolderOntoTwoCardsBothComplete)
{
    testing::FailingCard e({.DelayMilliseconds = 40});
    REQUIRE_CARD(e);
    testing::FailingCard f({.DelayMilliseconds = 40});
    REQUIRE_CARD(f);
    UseCards(e.Path(), f.Path());

    testing::ChildProcess onE, onF;
    ASSERT_NO_FATAL_FAILURE(Start(onE, {"--drive", "E:"}, output.Path() + "/e.log"));
    ASSERT_TRUE(CopyingBigFile(e.Backing())) << testing::ReadLog(output.Path() + "/e.log");
    // The second opens the payload's big file while the first still reads it.
    ASSERT_NO_FATAL_FAILURE(Start(onF, {"--drive", "F:"}, output.Path() + "/f.log"));
    ASSERT_TRUE(CopyingBigFile(f.Backing())) << testing::ReadLog(output.Path() + "/f.log");
    EXPECT_TRUE(onE.Running()) << "the two copies overlapped";

    EXPECT_EQ(ExitCodeOf(onE.WaitForExit(120s)), 0) << testing::ReadLog(output.Path() + "/e.log");
    EXPECT_EQ(ExitCodeOf(onF.WaitForExit(120s)), 0) << testing::ReadLog(output.Path() + "/f.log");
    for (const std::string& backing : {e.Backing(), f.Backing()}) {
        const Tree after = testing::HostTree(backing);
        EXPECT_EQ(after.at("pellarn2/big/sounds.bin"), bigFile) << backing;
        EXPECT_EQ(after.at("pellarn2.nds"), "new image") << backing;
    }
}

} // namespace
} // namespace pellarn
