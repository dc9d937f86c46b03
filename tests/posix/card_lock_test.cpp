// The card lock on Linux: one holder per card, whatever path leads to its root, others refused at once
// with 170; let go by Unlock, and by the system when the holder's process ends however it ends; nothing
// written onto the card for it.

#include "platform/card_lock.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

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

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(mine.Lock("E:\\"), ErrorSuccess);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace pellarn
