#pragma once
// Cards made of disk images on loop devices for root tests, in a mount namespace of the test's own,
// with a loop device shown to this namespace as a removable disk, as a card reader's is.

#include "platform/posix/drive_table.h"
#include "platform/posix/mountinfo.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace pellarn::testing {

inline bool CanMakeExt4Cards()
{
    return ::access("/dev/loop-control", R_OK | W_OK) == 0 &&
           std::system("command -v losetup mkfs.ext4 >/dev/null 2>&1") == 0;
}

// The first line a command prints, without its line end.
inline std::string FirstLineOf(const std::string& command)
{
    FILE* output = popen(command.c_str(), "r");
    char line[256] = {};
    const bool read = output != nullptr && std::fgets(line, sizeof line, output) != nullptr;
    if (output != nullptr)
        pclose(output);
    std::string text = read ? line : "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class LoopCardsAsRoot : public DetectedDrivesAsRoot
{
  protected:
    void SetUp() override
    {
        DetectedDrivesAsRoot::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!CanMakeExt4Cards())
            GTEST_SKIP() << "no loop devices, losetup or mkfs.ext4";
    }

    // An image of 16 MiB on a loop device ("/dev/loop3"), made by the command `make`, which gets the label
    // and then the image's path.
    std::string AttachCard(const std::string& label, const std::string& make)
    {
        const std::string image = folder_ / (label + ".img");
        if (std::system(
                ("truncate -s 16M '" + image + "' && " + make + " '" + label + "' '" + image + "' >/dev/null")
                    .c_str()) != 0) {
            ADD_FAILURE() << make << " " << image;
            return {};
        }
        const std::string device = FirstLineOf("losetup -f --show '" + image + "' 2>/dev/null");
        if (device.empty())
            ADD_FAILURE() << "losetup " << image;
        else
            loops_.push_back(device);
        return device;
    }

    std::string AttachExt4Card(const std::string& label) { return AttachCard(label, "mkfs.ext4 -q -L"); }

    // sysfs says "removable" 0 of every loop device; a file bound over it says 1 to this namespace.
    void ShowAsRemovable(const std::string& device)
    {
        const std::string name = std::filesystem::path(device).filename().string();
        const std::string flag = folder_ / (name + ".removable");
        WriteHostFile(flag, "1\n");
        const std::string target = "/sys/block/" + name + "/removable";
        ASSERT_EQ(mount(flag.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0)
            << target << ": " << std::strerror(errno);
        mounted_.push_back(target);
    }

    std::string MountCard(const std::string& device, const std::string& name)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount(device.c_str(), point.c_str(), "ext4", 0, nullptr) != 0)
            ADD_FAILURE() << "mount " << device << " on " << point << ": " << std::strerror(errno);
        mounted_.push_back(point);
        return point;
    }

    std::string MountTmpfs(const std::string& name)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount("pellarn-test", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ADD_FAILURE() << "mount tmpfs on " << point;
        mounted_.push_back(point);
        return point;
    }

    // The letter that the detection gives the volume at that host folder; 0 when it lists none there.
    static char LetterAt(const std::string& hostRoot)
    {
        for (const DriveEntry& entry : CurrentDrives().Entries())
            if (entry.HostRoot == hostRoot)
                return entry.Letter;
        return 0;
    }

    TempFolder folder_;
};

} // namespace pellarn::testing
