// The card lock on Windows: a named mutex of the volume, held by one run; another holder is refused at
// once with 170, and one that ended without letting go (abandoned) passes it on. Whether the volume is
// held is told without taking the mutex.

#include "platform/card_lock.h"

#include "platform/errors.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace pellarn {
namespace {

struct Attempt
{
    std::string Root;
    uint32_t Result = 0;
    bool KeepHeld = false; // the thread ends without letting go
};

// Another run, as far as the mutex can tell: a thread of its own.
DWORD WINAPI TryLock(void* parameter)
{
    auto* attempt = static_cast<Attempt*>(parameter);
    auto* lock = new CardLock;
    attempt->Result = lock->Lock(attempt->Root);
    if (!attempt->KeepHeld)
        delete lock;
    return 0;
}

uint32_t LockOnAnotherThread(const std::string& root, bool keepHeld = false)
{
    Attempt attempt{root, 0, keepHeld};
    HANDLE thread = ::CreateThread(nullptr, 0, TryLock, &attempt, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return attempt.Result;
}

class Win32CardLockTest : public testing::WindowsFolderTest
{
  protected:
    std::string Root() const { return folder_.Path().substr(0, 3); }
};

// One test: the lock is the volume's for every process of the prefix, and tests run side by side.
TEST_F(Win32CardLockTest, OneHolderPerVolumeAndAnAbandonedLockPassesOn)
{
    EXPECT_FALSE(IsCardLocked(Root()));
    CardLock lock;
    ASSERT_EQ(lock.Lock(Root()), ErrorSuccess);
    EXPECT_TRUE(IsCardLocked(Root()));
    EXPECT_EQ(LockOnAnotherThread(Root()), ErrorBusy);
    EXPECT_EQ(LockOnAnotherThread(Root().substr(0, 2)), ErrorBusy) << "the bare letter names the same volume";
    lock.Unlock();
    EXPECT_FALSE(IsCardLocked(Root()));
    EXPECT_EQ(LockOnAnotherThread(Root()), ErrorSuccess);

    // A holder that ended without letting go, as a killed run does.
    ASSERT_EQ(LockOnAnotherThread(Root(), true), ErrorSuccess);
    EXPECT_EQ(lock.Lock(Root()), ErrorSuccess);
}

} // namespace
} // namespace pellarn
