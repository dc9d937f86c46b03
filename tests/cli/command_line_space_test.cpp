// What the card really needs and what its file system can hold, end to end on the real program: a
// pellarn2 that links elsewhere frees nothing, a file of 4 GiB is refused on FAT before the card is
// touched, and a source that grows while it is copied is named as such.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "setup_process.h"
#include "support/failing_card.h"
#include "support/fat_cards.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;
using Tree = std::map<std::string, std::string>;

// The program on C: with a payload of a few bytes. Each test makes its own kind of card and adds
// the large file that its case needs, so that the sizes compared stand in the test itself.
class CommandLineSpaceAsRoot : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        // The folder has to exist before the program is copied into it, since copy_file makes no
        // folders.
        fs::create_directories(Prog() / "pellarn2");
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/small.dat", "small");
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
    }
    // The unmounting comes before root is destroyed, since a card may be mounted on a folder
    // inside it.
    void TearDown() override
    {
        testing::UnmountAll(mounts);
        unsetenv("PELLARN_DRIVES");
    }
    fs::path Prog() const { return fs::path(root.Path()) / "c/prog"; }
    // Called once the card's folder is known, and before Run, whose child reads the variable from
    // the environment it inherits.
    void UseCard(const fs::path& path)
    {
        WriteHostFile(root / "drives.ini", "[C]\npath=" + root / "c" + "\ntype=fixed\n[E]\npath=" +
                                               path.string() + "\ntype=removable\nlabel=CARD\n");
        setenv("PELLARN_DRIVES", (root / "drives.ini").c_str(), 1);
    }
    testing::SetupResult Run(const std::vector<std::string>& arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output.Path());
    }

    testing::TempFolder root, output;
    // Mount points that the test made itself with mount(); a test adds each one right after
    // mounting, so that a later failed assertion still leaves it to TearDown.
    std::vector<std::string> mounts;
};

// If the files behind the link counted as space won by replacing pellarn2, 0.5 MB free and 2 MB
// there would cover the 0.6 MB needed, and no question would be asked. The refusal shows that they
// do not count.
TEST_F(CommandLineSpaceAsRoot, APellarn2LinkedToALargeFolderElsewhereFreesNothing)
{
    ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
    const fs::path card = fs::path(root.Path()) / "e";
    fs::create_directories(card);
    // Has to come before the link is made, which would otherwise lie hidden under the mount.
    ASSERT_EQ(mount("pellarn-card", card.c_str(), "tmpfs", 0, "size=512k"), 0);
    mounts.push_back(card.string());
    const fs::path outside = fs::path(root.Path()) / "outside";
    WriteHostFile(outside / "photos/holiday.raw", std::string(2 << 20, 'p'));
    // The folder behind the link carries the same version.dat as an earlier installation in the
    // other tests, not just foreign files.
    WriteHostFile(outside / "version.dat", std::string("\x05\x02\x00\x00", 4));
    fs::create_directory_symlink(outside, card / "pellarn2");
    WriteHostFile(Prog() / "pellarn2/big/sounds.bin", std::string(600 << 10, 'x'));
    UseCard(card);
    // Two snapshots, one for each side of the link, so that a file changed or deleted through it
    // is noticed too.
    const Tree before = testing::HostTree(card), elsewhere = testing::HostTree(outside);

    const testing::SetupResult refused = Run({"--drive", "E:", "--no-backup"});
    EXPECT_EQ(refused.Exit, 3);
    EXPECT_EQ(refused.Err, "Install...\n"
                           "The card has 0.5 MB free, the installation needs 0.6 MB. Install anyway?\n"
                           "Answered No; --yes answers Yes.\n");
    EXPECT_EQ(testing::HostTree(card), before);
    // The link itself must survive: a real folder put in its place would also be a change to the
    // card.
    EXPECT_TRUE(fs::is_symlink(card / "pellarn2"));
    EXPECT_EQ(testing::HostTree(outside), elsewhere);
}

// The run is given --yes and still has to refuse: this is no question that can be answered, as a
// lack of space is. Both languages run against one card, which works only because neither run may
// change it.
TEST_F(CommandLineSpaceAsRoot, AFileOfFourGibibytesOntoAFatCardIsRefusedBeforeTheCardIsTouched)
{
    testing::FatCard card;
    REQUIRE_CARD(card);
    WriteHostFile(card / "pellarn2/old.dat", "old");
    WriteHostFile(card / "pellarn2.nds", "old image");
    const fs::path big = Prog() / "pellarn2/movies/intro.bin";
    // resize_file needs an existing file, so an empty one is made first.
    WriteHostFile(big, "");
    // 4 << 30 is 4294967296, one byte above the 4294967295 that FAT can hold and so the smallest
    // size to be refused. The 64-bit type is needed, as the value does not fit an int.
    fs::resize_file(big, uint64_t{4} << 30); // sparse: only its size is read
    UseCard(card.Path());
    const Tree before = testing::HostTree(card.Path());

    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        const testing::SetupResult refused =
            Run({"--drive", "E:", "--no-backup", "--yes", "--lang", language});
        EXPECT_EQ(refused.Exit, 3);
        const std::string english =
            "The file C:\\prog\\pellarn2\\movies\\intro.bin is too large for the card: its file system, FAT, "
            "holds files of at most 4294967295 bytes, and this one has 4294967296 bytes.\n"
            "Nothing on the card was changed.\n";
        const std::string japanese = "ファイル C:\\prog\\pellarn2\\movies\\intro.bin "
                                     "はカードには大きすぎます。カードのファイルシステム "
                                     "(FAT) に保存できるファイルは 4294967295 "
                                     "バイトまでですが、このファイルは 4294967296 バイトです。\n"
                                     "カードには何も変更を加えていません。\n";
        const std::string& message = std::string(language) == "en" ? english : japanese;
        // Guards the subtraction in the next line, which would wrap around for an output shorter
        // than the message.
        ASSERT_GE(refused.Err.size(), message.size()) << refused.Err;
        EXPECT_EQ(refused.Err.substr(refused.Err.size() - message.size()), message) << refused.Err;
        EXPECT_EQ(testing::HostTree(card.Path()), before);
    }
}

// The writer is forked before the run because Run blocks until the program ends. It waits for the
// copy to appear in the card's backing folder, then changes the source's size. Each round relies
// on the one before having put the card back: a copy left there would set the writer off too
// early.
TEST_F(CommandLineSpaceAsRoot, ASourceThatChangesDuringItsCopyIsNamedAndTheEarlierInstallationPutBack)
{
    testing::FailingCard card;
    REQUIRE_CARD(card);
    WriteHostFile(fs::path(card.Backing()) / "pellarn2/old.dat", "old");
    WriteHostFile(fs::path(card.Backing()) / "pellarn2/version.dat", std::string("\x05\x02\x00\x00", 4));
    WriteHostFile(fs::path(card.Backing()) / "pellarn2.nds", "old image");
    UseCard(card.Path());
    const Tree before = testing::HostTree(card.Backing());
    const std::string source = (Prog() / "pellarn2/big/sounds.bin").string();
    // Built before the fork, like the source's path, so that the child only has to make plain
    // system calls on them.
    const std::string copy = (fs::path(card.Backing()) / "pellarn2/big/sounds.bin").string();
    static const char more[1 << 16] = {'m'};

    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows ? "grows" : "shrinks");
        // Written anew in each round, since the one before left it longer or shorter. 64 MiB give
        // the writer time to act between the copy's first appearance and its end.
        WriteHostFile(source, std::string(64 << 20, 's'));
        // Another program writes to the source once its copy has begun on the card.
        const pid_t writer = ::fork();
        // The child leaves through _exit on every path, so it never returns into the test or runs
        // the destructors of the fixture it shares by copy.
        if (writer == 0) {
            struct stat st;
            const timespec pause{0, 1000000};
            for (int polls = 0; ::stat(copy.c_str(), &st) != 0; ++polls) {
                // At a millisecond or more for each poll this gives up after at least two minutes,
                // well past the 60 seconds that Run allows, so the wait below always ends.
                if (polls > 120000)
                    ::_exit(2);
                ::nanosleep(&pause, nullptr);
            }
            const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            // Growing appends 65536 bytes, from 67108864 to 67174400; shrinking cuts the file to
            // 1048576. O_APPEND puts the new bytes at the end and has no effect on ftruncate.
            const bool written = fd >= 0 && (grows ? ::write(fd, more, sizeof more) == sizeof more
                                                   : ::ftruncate(fd, 1 << 20) == 0);
            ::_exit(written ? 0 : 1);
        }
        ASSERT_GT(writer, 0);
        const testing::SetupResult run = Run({"--drive", "E:"});
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        // Checked before the program's result, which means nothing if the source was never
        // changed. Code 2 stands for a copy that never appeared, 1 for a failed change.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was never seen to begin";

        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find("The file C:\\prog\\pellarn2\\big\\sounds.bin changed while the setup was "
                               "installing it.\nClose the program that writes to it, then install again.\n"),
                  std::string::npos)
            << run.Err;
        // "faulty" is a word of the read-back's error: a changed source must not be blamed on the
        // card.
        EXPECT_EQ(run.Err.find("faulty"), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("The earlier installation was put back."), std::string::npos) << run.Err;
        // Compared inside EXPECT_TRUE, which prints only the outcome; EXPECT_EQ would print both
        // trees on failure.
        EXPECT_TRUE(testing::HostTree(card.Backing()) == before) << "the card as it was, name for name";
    }
}

} // namespace
} // namespace pellarn
