#pragma once
// Mounts that only the test process sees, for root tests that mount over the machine's own folders.

#include <gtest/gtest.h>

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

// Undoes the mounts, the last made first: a later one may stand inside an earlier one.
inline void UnmountAll(const std::vector<std::string>& points)
{
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

} // namespace pellarn::testing
