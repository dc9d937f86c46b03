// The command line's answers to the run's own questions, end to end on the real program: a card too
// small refuses without --yes, and after an error the earlier installation is put back without asking.
// A card that stores a wrong byte stops the run with the read-back's error unless --no-verify.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/failing_card.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::WriteHostFile;
using Tree = std::map<std::string, std::string>;

// The program on C: with a payload of 600 KiB beside it, and the card E: as the test makes it.
class CommandLineSafeguardsAsRoot : public ::testing::Test
{
  protected:
    // GTEST_SKIP leaves this method at once. The test body is then left out, but TearDown still
    // runs, with mounts still empty.
    void SetUp() override
    {
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/small.dat", "small");
        // 600 KiB is 614400 bytes, more than the 524288 bytes of the 512 KiB card, so this file
        // cannot fit even on an empty one.
        WriteHostFile(Prog() / "pellarn2/big/sounds.bin", std::string(600 << 10, 'x'));
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        fs::create_directories(card);
    }
    // Runs before the members are destroyed, so the card is unmounted while the folder it is
    // mounted on still exists. The variable belongs to the whole process and would otherwise carry
    // over to the next test.
    void TearDown() override
    {
        testing::UnmountAll(mounts);
        unsetenv("PELLARN_DRIVES");
    }
    fs::path Prog() const { return fs::path(root.Path()) / "c/prog"; }
    // Maps E: to the given folder through a drive table. The program finds the table through the
    // environment, which a child started by Run inherits, so this has to come before Run.
    void UseCard(const fs::path& path)
    {
        // The slash binds tighter than the plus, so root / "c" is joined to a path first and then
        // put into the text.
        WriteHostFile(root / "drives.ini", "[C]\npath=" + root / "c" + "\ntype=fixed\n[E]\npath=" +
                                               path.string() + "\ntype=removable\nlabel=CARD\n");
        setenv("PELLARN_DRIVES", (root / "drives.ini").c_str(), 1);
    }
    static void WriteEarlierInstallation(const fs::path& at)
    {
        WriteHostFile(at / "pellarn2/old.dat", "old");
        // The length is given because the text holds zero bytes: without it the string would end
        // after the first two.
        WriteHostFile(at / "pellarn2/version.dat", std::string("\x05\x02\x00\x00", 4));
        WriteHostFile(at / "pellarn2.nds", "old image");
    }
    // Each call overwrites the output files of the one before, but the result holds their text, so
    // earlier results stay usable. The files go to a folder apart from both drives and never show
    // up in a comparison of the card.
    testing::SetupResult Run(const std::vector<std::string>& arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output.Path());
    }

    testing::TempFolder root, output;
    // Initialised from root, so it must stay declared after it.
    fs::path card = fs::path(root.Path()) / "e";
    std::vector<std::string> mounts;
};

// Both runs use the same card: the first must leave it untouched, so that the second starts from
// the same earlier installation. Backup stays on, since the second run needs something to put
// back.
TEST_F(CommandLineSafeguardsAsRoot, ACardTooSmallRefusesWithoutYesAndIsPutBackAfterTheErrorWithIt)
{
    ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
    // Mounted before the earlier installation is written, as the mount would hide files already in
    // the folder.
    ASSERT_EQ(mount("pellarn-card", card.c_str(), "tmpfs", 0, "size=512k"), 0);
    mounts.push_back(card.string());
    WriteEarlierInstallation(card);
    UseCard(card);
    const Tree before = testing::HostTree(card);

    const testing::SetupResult refused = Run({"--drive", "E:"});
    EXPECT_EQ(refused.Exit, 3);
    // The three small files take a page each. With pages of 4 KiB that leaves 500 of 512 KiB, or
    // 0.488 MB, expected as 0.4 and not 0.5; the payload's 600 KiB are 0.586 MB, expected as 0.6.
    // The whole text is compared, so any further step would show.
    EXPECT_EQ(refused.Err, "Install...\n"
                           "The card has 0.4 MB free, the installation needs 0.6 MB. Install anyway?\n"
                           "Answered No; --yes answers Yes.\n");
    EXPECT_EQ(testing::HostTree(card), before);

    const testing::SetupResult full = Run({"--drive", "E:", "--yes"});
    EXPECT_EQ(full.Exit, 1);
    // Searched for within the output, because the progress printed before the error is not fixed
    // here. The block is one piece, so the order of error, question, answer and result is checked
    // as well.
    EXPECT_NE(full.Err.find("システムエラー。コード：112.\nThere is not enough space on the disk.\n"
                            "Put the earlier installation back?\n"
                            "Answered Yes (--yes).\n"
                            "The earlier installation was put back.\n"),
              std::string::npos)
        << full.Err;
    EXPECT_EQ(testing::HostTree(card), before) << "byte for byte and name for name";
}

// The same fault is met twice, and only the options differ: the read-back is what notices it, and
// without it the run counts as a success.
TEST_F(CommandLineSafeguardsAsRoot, ACardThatStoresAWrongByteFailsTheReadBackUnlessItIsOff)
{
    // Offset 4096 lies well inside the 614400 bytes of sounds.bin, so the altered byte is one that
    // the copy does write.
    testing::FailingCard lying({.AlteredName = "sounds.bin", .AlteredOffset = 4096});
    REQUIRE_CARD(lying);
    UseCard(lying.Path());

    const testing::SetupResult caught = Run({"--drive", "E:", "--no-backup"});
    EXPECT_EQ(caught.Exit, 1);
    const std::string error = "The file E:\\pellarn2\\big\\sounds.bin on the card does not hold what was "
                              "written to it.\nThe card may be faulty or smaller than it claims.\n";
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw instead of failing the test with a readable message.
    ASSERT_GE(caught.Err.size(), error.size()) << caught.Err;
    EXPECT_EQ(caught.Err.substr(caught.Err.size() - error.size()), error);
    EXPECT_NE(caught.Err.find("Verify... 1 / 2\n"), std::string::npos) << caught.Err;

    const testing::SetupResult unchecked = Run({"--drive", "E:", "--no-backup", "--no-verify"});
    EXPECT_EQ(unchecked.Exit, 0) << unchecked.Err;
    EXPECT_EQ(unchecked.Err.find("Verify"), std::string::npos) << unchecked.Err;
}

} // namespace
} // namespace pellarn
