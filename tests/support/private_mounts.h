#pragma once
// Mounts that only the test process sees, for root tests that mount over the machine's own folders.

#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"
#include "platform/posix/mountinfo.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace pellarn::testing {

// Moves the test process into a mount namespace of its own, so that what it mounts vanishes with it
// and no other program sees it. Call it under ASSERT_NO_FATAL_FAILURE.
inline void EnterPrivateMountNamespace()
{
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
}

// The namespace began as a copy of the machine's mounts, with the cards of tests beside this one that
// mount without a namespace of their own. When such a test removes its mount point, its card vanishes
// from here too and the letters detected after it move, so they are dropped from this namespace first.
inline void DropInheritedTemporaryMounts()
{
    const std::string temporary = std::filesystem::temp_directory_path().string() + "/";
    const std::vector<MountInfoEntry> mounts = ParseMountInfo(ReadHostFile("/proc/self/mountinfo"));
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount)
        if (mount->MountPoint.starts_with(temporary))
            umount2(mount->MountPoint.c_str(), MNT_DETACH);
}

// Undoes the mounts, the last made first: a later one may stand inside an earlier one.
inline void UnmountAll(const std::vector<std::string>& points)
{
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

// A root test whose mounts (in a mount namespace of its own) and loop devices are undone at its end,
// with the drive table detected from the machine's volumes rather than read from a file.
class DetectedDrivesAsRoot : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount";
        ASSERT_NO_FATAL_FAILURE(EnterPrivateMountNamespace());
        DropInheritedTemporaryMounts();
        unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
    }
    void TearDown() override
    {
        UnmountAll(mounted_);
        for (const std::string& loop : loops_)
            std::system(("losetup -d " + loop + " 2>/dev/null").c_str()); // deferred while still busy
        ResetCurrentDrives();
    }

    std::vector<std::string> mounted_; // mount points, undone the last first
    std::vector<std::string> loops_;   // loop devices, detached
};

} // namespace pellarn::testing
