// The card lock on Linux: one holder per card, whatever path leads to its root, others refused at once
// with 170; let go by Unlock, and by the system when the holder's process ends however it ends; nothing
// written onto the card for it. Whether a card is held is read from the kernel's table of locks, which
// the asking never changes.

#include "platform/card_lock.h"

#include "platform/errors.h"
#include "platform/posix/file_locks.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

TEST(ParseHeldFlocksTest, ListsTheFlocksHeldAndNothingElse)
{
    std::ifstream file(std::string(PELLARN_FIXTURES) + "/platform/locks/proc_locks");
    std::ostringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty());
    // The waiter on the second lock, the POSIX, open-file, lease and delegation locks and the lock of no
    // file are left out; devices are hexadecimal, inodes decimal.
    const std::vector<HeldFlock> expected = {{0x00, 0x2d, 10969799}, {0x103, 0x0a, 1}};
    EXPECT_EQ(ParseHeldFlocks(text.str()), expected);
}

TEST(ParseHeldFlocksTest, SkipsLinesOfAnotherShape)
{
    EXPECT_TRUE(ParseHeldFlocks("").empty());
    EXPECT_TRUE(ParseHeldFlocks("FLOCK  ADVISORY  WRITE 1 08:01:2 0 EOF\n" // no number
                                "1: FLOCK  ADVISORY  WRITE 1\n"            // cut off
                                "2: FLOCK  ADVISORY  WRITE 1 08:01:2x 0 EOF\n"
                                "3: FLOCK  ADVISORY  WRITE 1 08:01 0 EOF\n")
                    .empty());
    const std::vector<HeldFlock> last = {{8, 1, 3}};
    EXPECT_EQ(ParseHeldFlocks("garbage\n4: FLOCK ADVISORY WRITE 7 08:01:3 0 EOF"), last)
        << "the last line needs no new line";
}

class CardLockTest : public ::testing::Test
{
  protected:
    testing::TempFolder card, elsewhere;
    const std::string link = elsewhere / "card";
    const bool linked = (fs::create_directory_symlink(card.Path(), link), true);
    testing::TestDrives drives{
        {{'E', "path=" + card.Path() + "\ntype=removable\n"}, {'F', "path=" + link + "\ntype=removable\n"}}};
};

TEST_F(CardLockTest, OneHolderPerCardWhateverPathLeadsThere)
{
    CardLock first;
    ASSERT_EQ(first.Lock("E:\\"), ErrorSuccess);
    EXPECT_TRUE(first.Held());
    CardLock second;
    EXPECT_EQ(second.Lock("E:\\"), ErrorBusy);
    EXPECT_EQ(second.Lock("F:\\"), ErrorBusy);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(fs::is_empty(card.Path())) << "nothing is written onto the card";

    first.Unlock();
    EXPECT_EQ(second.Lock("F:\\"), ErrorSuccess);
    EXPECT_EQ(first.Lock("E:\\"), ErrorBusy);
}

TEST_F(CardLockTest, AHeldCardIsToldWithoutTakingItsLock)
{
    EXPECT_FALSE(IsCardLocked("E:\\"));
    CardLock lock;
    ASSERT_EQ(lock.Lock("E:\\"), ErrorSuccess);
    EXPECT_TRUE(IsCardLocked("E:\\"));
    EXPECT_TRUE(IsCardLocked("F:\\")) << "another path to the same root";
    EXPECT_FALSE(IsCardLocked("C:\\")) << "no such drive";
    lock.Unlock();
    EXPECT_FALSE(IsCardLocked("E:\\"));
    // Asked again and again, the card stays free for a run to take.
    EXPECT_EQ(lock.Lock("E:\\"), ErrorSuccess);
}

TEST_F(CardLockTest, AHolderThatIsKilledLetsGo)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        CardLock lock;
        const char held = lock.Lock("E:\\") == ErrorSuccess ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &held, 1));
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    CardLock mine;
    EXPECT_EQ(mine.Lock("E:\\"), ErrorBusy);
    EXPECT_TRUE(IsCardLocked("E:\\")) << "held by another process";

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(IsCardLocked("E:\\"));
    EXPECT_EQ(mine.Lock("E:\\"), ErrorSuccess);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace pellarn
