// A run that could not finish, end to end on the real program: a card that kills the setup with SIGKILL
// at a chosen call (the backup's renames, each image's move, the folders pass, the copy, before the
// flush, the read-back), then the next run. That run removes what the killed one left half-written,
// keeps the earlier installation in its backup folder, says so and installs: the card holds the
// payload and exactly the earlier installation's backup, name for name and byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/failing_card.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;
using Tree = std::map<std::string, std::string>;

enum class Earlier
{
    None,         // a new installation
    Installation, // pellarn2\ and both images at the root
};

enum class Outcome
{
    BackupKept,    // the earlier installation stays in the killed run's backup folder
    BackedUpAgain, // the killed run had not changed the card; the next run makes the backup
    NoBackup,      // the killed run made none; the next run is a new installation
};

struct KillCase
{
    const char* Name;
    const char* KillAt;
    std::vector<std::string> FirstRun = {};  // options of the run that is killed, after --drive E:
    std::vector<std::string> SecondRun = {}; // of the next one
    Earlier Card = Earlier::Installation;
    Outcome Expected = Outcome::BackupKept;
    // The killed run fails its writes after this many bytes first, so that it is killed while it puts the
    // earlier installation back.
    std::optional<uint64_t> FailWritesAfter = std::nullopt;
    // The next run is killed too, at this point of its recovery or of its own run after it, and the one
    // after it is checked.
    const char* RecoveryKillAt = nullptr;
};

void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << kill.Name << " (" << kill.KillAt << ")";
}

const std::string SoundBank(600 << 10, 'x');

// What the payload makes of a card: every file, the folders the run always makes, the memo folder
// and the two new images.
Tree Installed()
{
    return {{"pellarn2/", ""},
            {"pellarn2/small.dat", "small"},
            {"pellarn2/big/", ""},
            {"pellarn2/big/sounds.bin", SoundBank},
            {"pellarn2/extlink/", ""},
            {"pellarn2/launch/", ""},
            {"pellmemo/", ""},
            {"pellarn2.nds", "new image"},
            {"pellarn2_DirectBoot.nds", "new direct"}};
}

// The earlier installation as its backup holds it.
Tree EarlierBackup(const std::string& folder)
{
    return {{folder + "/", ""},
            {folder + "/old.dat", "old"},
            {folder + "/version.dat", std::string("\x07\x00\x00\x02", 4)},
            {folder + "/pellarn2.backup.nds", "old image"},
            {folder + "/pellarn2_DirectBoot.backup.nds", "old direct"}};
}

// The program on C: with its payload, and the card E: as the test makes it.
class InterruptedRunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/small.dat", "small");
        WriteHostFile(Prog() / "pellarn2/big/sounds.bin", SoundBank);
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        WriteHostFile(Prog() / "pellarn2_DirectBoot.nds", "new direct");
    }
    void TearDown() override { unsetenv("PELLARN_DRIVES"); }
    fs::path Prog() const { return fs::path(root.Path()) / "c/prog"; }
    void UseCard(const std::string& path)
    {
        WriteHostFile(root / "drives.ini", "[C]\npath=" + root / "c" + "\ntype=fixed\n[E]\npath=" + path +
                                               "\ntype=removable\nlabel=CARD\n");
        setenv("PELLARN_DRIVES", (root / "drives.ini").c_str(), 1);
    }
    static void WriteEarlierInstallation(const fs::path& at)
    {
        WriteHostFile(at / "pellarn2/old.dat", "old");
        WriteHostFile(at / "pellarn2/version.dat", std::string("\x07\x00\x00\x02", 4));
        WriteHostFile(at / "pellarn2.nds", "old image");
        WriteHostFile(at / "pellarn2_DirectBoot.nds", "old direct");
    }
    testing::SetupResult Run(std::vector<std::string> arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output.Path());
    }

    testing::TempFolder root, output;
};

class InterruptedRunAsRoot : public InterruptedRunTest, public ::testing::WithParamInterface<KillCase>
{
  protected:
    void SetUp() override
    {
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        InterruptedRunTest::SetUp();
    }
};

TEST_P(InterruptedRunAsRoot, TheNextRunLeavesThePayloadAndExactlyTheEarlierBackup)
{
    const KillCase& kill = GetParam();
    const std::string backing = (fs::path(root.Path()) / "backing").string();
    fs::create_directories(backing);
    if (kill.Card == Earlier::Installation)
        WriteEarlierInstallation(backing);
    // Each run gets a card of its own over the same files, so that a failing or killing card ends with it.
    {
        testing::FailingCard card(
            {.FailWritesAfterBytes = kill.FailWritesAfter, .KillAt = kill.KillAt, .Backing = backing});
        REQUIRE_CARD(card);
        UseCard(card.Path());
        std::vector<std::string> first = {"--drive", "E:"};
        first.insert(first.end(), kill.FirstRun.begin(), kill.FirstRun.end());
        const testing::SetupResult killed = Run(first);
        ASSERT_EQ(killed.Exit, -1) << "not killed at " << kill.KillAt << ":\n" << killed.Err << card.Log();
    }
    if (kill.RecoveryKillAt != nullptr) {
        testing::FailingCard card({.KillAt = kill.RecoveryKillAt, .Backing = backing});
        REQUIRE_CARD(card);
        UseCard(card.Path());
        const testing::SetupResult killed = Run({"--drive", "E:"});
        ASSERT_EQ(killed.Exit, -1) << "not killed at " << kill.RecoveryKillAt << ":\n"
                                   << killed.Err << card.Log();
    }
    testing::FailingCard card({.Backing = backing});
    REQUIRE_CARD(card);
    UseCard(card.Path());

    const testing::SetupResult listed = Run({"--list-drives"});
    EXPECT_EQ(listed.Out, "C:\\ Fixed-HDD []  -\nE:\\ Removable [CARD]  interrupted\n") << listed.Err;

    std::vector<std::string> second = {"--drive", "E:"};
    second.insert(second.end(), kill.SecondRun.begin(), kill.SecondRun.end());
    const testing::SetupResult next = Run(second);
    EXPECT_EQ(next.Exit, 0) << next.Err;
    EXPECT_NE(next.Err.find("The last run of the setup on E: did not finish.\n"), std::string::npos)
        << next.Err;

    Tree found = testing::HostTree(card.Backing());
    std::vector<std::string> backups;
    for (const auto& [path, bytes] : found)
        if (path.rfind("pellarn2_Backup", 0) == 0 && path.back() == '/' && path.find('/') == path.size() - 1)
            backups.push_back(path.substr(0, path.size() - 1));
    Tree expected = Installed();
    if (kill.Expected == Outcome::NoBackup) {
        EXPECT_EQ(backups.size(), 0u) << next.Err;
        EXPECT_NE(next.Err.find("Its unfinished E:\\pellarn2\\ was removed.\n"), std::string::npos)
            << next.Err;
    } else {
        ASSERT_EQ(backups.size(), 1u) << next.Err;
        const Tree backup = EarlierBackup(backups[0]);
        expected.insert(backup.begin(), backup.end());
        const std::string said = kill.Expected == Outcome::BackupKept
                                     ? "The earlier installation is kept in E:\\" + backups[0] + "\\\n"
                                     : "The card holds what it held before that run.\n";
        EXPECT_NE(next.Err.find(said), std::string::npos) << next.Err;
    }
    EXPECT_EQ(found, expected) << next.Err;

    const testing::SetupResult after = Run({"--list-drives"});
    EXPECT_EQ(after.Out, "C:\\ Fixed-HDD []  -\nE:\\ Removable [CARD]  -\n") << after.Err;
}

const std::vector<std::string> NoBackup = {"--no-backup"};

INSTANTIATE_TEST_SUITE_P(
    KillPoints, InterruptedRunAsRoot,
    ::testing::Values(
        // Nothing had changed: the earlier installation is still pellarn2\, and the next run backs it up.
        KillCase{"WritingTheFirstMark",
                 "write:20:pellarn2_Unfinished.new",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackedUpAgain},
        KillCase{"MarkedBeforeTheBackupRename",
                 "rename:1:pellarn2_Unfinished.txt",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackedUpAgain},
        KillCase{"AfterTheBackupRename", "rename:2"},
        KillCase{"AfterOneImageMoved", "rename:1:pellarn2.backup.nds"},
        KillCase{"AfterBothImagesMoved", "rename:1:pellarn2_DirectBoot.backup.nds"},
        KillCase{"RewritingTheMarkOnlyTheDraftLeft", "unlink:1:pellarn2_Unfinished.txt"},
        KillCase{"MarkRewritten", "rename:2:pellarn2_Unfinished.txt"},
        KillCase{"InTheFoldersPass", "mkdir:1:big"}, KillCase{"MidCopy", "write:300000:sounds.bin"},
        KillCase{"NewImageHalfWritten", "write:3:pellarn2_DirectBoot.nds"},
        KillCase{"BeforeTheFlush", "write:10:pellarn2_DirectBoot.nds"},
        KillCase{"InTheReadBack", "read:1:sounds.bin"},
        KillCase{"MidCopyThenNoBackup", "write:300000:sounds.bin", {}, NoBackup},
        // Without a backup the half-written folder goes and the next run is a new installation.
        KillCase{"DeletingTheEarlierFolder",
                 "unlink:1:old.dat",
                 NoBackup,
                 {},
                 Earlier::Installation,
                 Outcome::NoBackup},
        KillCase{"MidCopyWithoutBackup",
                 "write:300000:sounds.bin",
                 NoBackup,
                 {},
                 Earlier::Installation,
                 Outcome::NoBackup},
        KillCase{
            "NewInstallationMidCopy", "write:300000:sounds.bin", {}, {}, Earlier::None, Outcome::NoBackup},
        // Killed while the earlier installation was being put back after an error.
        KillCase{"RestoreHadPutAnImageBack",
                 "rename:1:pellarn2.nds",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackupKept,
                 150000},
        KillCase{"RestoreHadRenamedTheBackupBack",
                 "rename:1:pellarn2",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackedUpAgain,
                 150000},
        // The next run killed in its own recovery: the one after it finishes the job.
        KillCase{"RecoveryRemovingTheUnfinishedFolder",
                 "write:300000:sounds.bin",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackupKept,
                 std::nullopt,
                 "unlink:1:small.dat"},
        KillCase{"RecoveryMovingAnImageIntoTheBackup",
                 "rename:2",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackupKept,
                 std::nullopt,
                 "rename:1:pellarn2.backup.nds"},
        // The next run recovered and was killed in its own run: its mark still names where the earlier
        // installation is kept, which the run after it says.
        KillCase{"AfterARecoveryInItsOwnMark",
                 "write:300000:sounds.bin",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackupKept,
                 std::nullopt,
                 "rename:1:pellarn2_Unfinished.txt"},
        KillCase{"AfterARecoveryMidCopy",
                 "write:300000:sounds.bin",
                 {},
                 {},
                 Earlier::Installation,
                 Outcome::BackupKept,
                 std::nullopt,
                 "write:300000:sounds.bin"}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace pellarn

namespace pellarn {
namespace {

// A card whose folder moves by copying (a FAT card served through FUSE) and whose run was cut off in
// that move: the mark of the backup, the earlier folder and the backup folder both there.
class FolderMovedByCopyingTest : public InterruptedRunTest
{
  protected:
    void SetUp() override
    {
        InterruptedRunTest::SetUp();
        WriteEarlierInstallation(card);
        WriteHostFile(card / "pellarn2_Unfinished.txt", "stage=backup\r\nbackup=" + backup + "\r\nend\r\n");
        UseCard(card.string());
    }
    Tree Expected() const
    {
        Tree expected = Installed();
        const Tree earlier = EarlierBackup(backup);
        expected.insert(earlier.begin(), earlier.end());
        return expected;
    }
    const std::string backup = "pellarn2_Backup20240105-090307";
    fs::path card = fs::path(root.Path()) / "e";
};

TEST_F(FolderMovedByCopyingTest, ACopyCutOffGoesAndTheEarlierFolderIsBackedUpAsItStands)
{
    WriteHostFile(card / backup / "old.dat", "ol");
    const testing::SetupResult next = Run({"--drive", "E:"});
    EXPECT_EQ(next.Exit, 0) << next.Err;
    EXPECT_NE(next.Err.find("The card holds what it held before that run.\n"), std::string::npos) << next.Err;
    Tree found = testing::HostTree(card);
    std::string made;
    for (const auto& [path, bytes] : found)
        if (path.rfind("pellarn2_Backup", 0) == 0 && path.back() == '/' && path.find('/') == path.size() - 1)
            made = path.substr(0, path.size() - 1);
    ASSERT_NE(made, backup) << "the cut-off copy was removed and a backup made anew";
    Tree expected = Installed();
    const Tree earlier = EarlierBackup(made);
    expected.insert(earlier.begin(), earlier.end());
    EXPECT_EQ(found, expected);
}

TEST_F(FolderMovedByCopyingTest, AWholeCopyStaysAndWhatIsLeftOfTheEarlierFolderGoes)
{
    WriteHostFile(card / backup / "old.dat", "old");
    WriteHostFile(card / backup / "version.dat", std::string("\x07\x00\x00\x02", 4));
    fs::remove(card / "pellarn2/old.dat");
    const testing::SetupResult next = Run({"--drive", "E:"});
    EXPECT_EQ(next.Exit, 0) << next.Err;
    EXPECT_NE(next.Err.find("The earlier installation is kept in E:\\" + backup + "\\\n"), std::string::npos)
        << next.Err;
    EXPECT_EQ(testing::HostTree(card), Expected());
}

} // namespace
} // namespace pellarn
