#pragma once
// A UDisks2 of the test's own: a system bus, udev and udisksd started inside the test's mount and network
// namespaces over private /run, /media, /var/lib/udisks2 and /dev/disk, so that neither the machine nor a
// test beside it sees them.

#include "platform/posix/mountinfo.h"
#include "platform/posix/udisks_client.h"
#include "support/child_process.h"
#include "support/loop_cards.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pellarn::testing {

// What udev tells UDisks2 of a loop device, as a desktop system's rules would of a card.
enum class CardHint
{
    Automount, // a card to mount when it comes: HintAuto, not HintSystem
    Ignored,   // the same, but hidden from users: HintIgnore
    Manual,    // a card that the user mounts: no HintAuto
    System,    // a device of the system's own: HintSystem
};

struct DeviceHints
{
    std::string Device; // "/dev/loop3"
    CardHint Hint = CardHint::Automount;
};

inline std::string UdevRuleFor(const DeviceHints& device)
{
    const CardHint hint = device.Hint;
    const bool automount = hint != CardHint::Manual;
    return "KERNEL==\"" + std::filesystem::path(device.Device).filename().string() +
           "\", ENV{UDISKS_AUTO}=\"" + (automount ? "1" : "0") + "\", ENV{UDISKS_SYSTEM}=\"" +
           (hint == CardHint::System ? "1" : "0") + "\", ENV{UDISKS_IGNORE}=\"" +
           (hint == CardHint::Ignored ? "1" : "0") + "\"\n";
}

// A system bus that starts no service on demand and lets root and every other user talk to anyone.
inline constexpr const char* BusConfiguration =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

inline bool HasUdisks()
{
    return ::access("/usr/libexec/udisks2/udisksd", X_OK) == 0 && !FindProgram("dbus-daemon").empty() &&
           ::access("/lib/systemd/systemd-udevd", X_OK) == 0 && !FindProgram("udevadm").empty();
}

// Waits up to `timeout` for `ready`, looking again every few milliseconds.
inline bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class PrivateUdisks
{
  public:
    // Call in a private mount namespace, after the loop devices are attached; mounted receives the
    // mounts to undo at the end, the last first. Use under ASSERT_NO_FATAL_FAILURE.
    void Start(const std::vector<DeviceHints>& hints, std::vector<std::string>& mounted)
    {
        // udev passes what it learnt of a device to udisksd over netlink, which a network namespace of the
        // test's own keeps from the udev of a test beside it; the kernel's own events still arrive.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        // udisksd keeps what it mounted under /run/udisks2, and under /var/lib/udisks2 for mounts outside
        // /run/media; a second udisksd that read another's list would remove its mount points.
        std::filesystem::create_directories("/var/lib/udisks2");
        for (const char* folder : {"/run", "/media", "/var/lib/udisks2"}) {
            ASSERT_EQ(mount("pellarn-test", folder, "tmpfs", 0, "size=4m"), 0) << folder;
            mounted.push_back(folder);
        }
        // An empty /dev/disk is left behind: removing it would drop the private mounts of a test that runs
        // beside this one.
        ::mkdir("/dev/disk", 0755);
        ASSERT_EQ(mount("pellarn-test", "/dev/disk", "tmpfs", 0, "size=1m"), 0);
        mounted.push_back("/dev/disk");
        std::filesystem::create_directories("/run/dbus");
        std::string rules;
        for (const DeviceHints& device : hints)
            rules += UdevRuleFor(device);
        WriteHostFile("/run/udev/rules.d/99-pellarn-test.rules", rules);

        // The system bus's own configuration would start polkitd for udisksd; root needs no polkit.
        const std::string config = logs_ / "bus.conf";
        WriteHostFile(config, BusConfiguration);
        ASSERT_TRUE(
            bus_.Start({FindProgram("dbus-daemon"), "--config-file=" + config, "--nofork"}, Log("dbus")));
        ASSERT_TRUE(WaitFor([] { return ::access("/run/dbus/system_bus_socket", F_OK) == 0; },
                            std::chrono::seconds(10)))
            << ReadLog(Log("dbus"));
        ASSERT_TRUE(udev_.Start({"/lib/systemd/systemd-udevd"}, Log("udev")));
        const std::string udevadm = FindProgram("udevadm");
        ASSERT_TRUE(WaitFor(
            [&] {
                return RunProgram({udevadm, "control", "--ping"}, Log("udevadm")) == 0;
            },
            std::chrono::seconds(10)))
            << ReadLog(Log("udev"));
        ASSERT_EQ(RunProgram({udevadm, "trigger", "--action=add", "--subsystem-match=block"}, Log("udevadm")),
                  0);
        ASSERT_EQ(RunProgram({udevadm, "settle", "--timeout=60"}, Log("udevadm")), 0)
            << ReadLog(Log("udevadm"));
        ASSERT_TRUE(udisks_.Start({"/usr/libexec/udisks2/udisksd"}, Log("udisksd")));
        // Ready once it lists every hinted device with the file system that udev found on it and its hints.
        ASSERT_TRUE(WaitFor(
            [&] {
                std::optional<UdisksClient> client = UdisksClient::Connect();
                std::string failure;
                std::optional<UdisksObjects> objects = client ? client->ListObjects(failure) : std::nullopt;
                if (!objects)
                    return false;
                for (const DeviceHints& device : hints) {
                    bool listed = false;
                    for (const UdisksBlock& block : objects->Blocks)
                        listed = listed || (block.Device == device.Device && block.HasFileSystem &&
                                            block.HintAuto == (device.Hint != CardHint::Manual));
                    if (!listed)
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30)))
            << ReadLog(Log("udisksd"));
    }

    // UDisks2's view of one device now; an empty block when it lists none.
    static UdisksBlock BlockOf(const std::string& device)
    {
        std::optional<UdisksClient> client = UdisksClient::Connect();
        std::string failure;
        if (std::optional<UdisksObjects> objects = client ? client->ListObjects(failure) : std::nullopt)
            for (const UdisksBlock& block : objects->Blocks)
                if (block.Device == device)
                    return block;
        return {};
    }

    // Ends udisksd, then udev, then the bus, before the mounts under them are undone.
    void Stop()
    {
        udisks_.Stop();
        udev_.Stop();
        bus_.Stop();
    }

    std::string Logs() const { return ReadLog(Log("udisksd")) + ReadLog(Log("udev")) + ReadLog(Log("dbus")); }

  private:
    std::string Log(const std::string& name) const { return logs_ / (name + ".log"); }

    TempFolder logs_;
    // Stopped the last started first: udisksd, then udev, then the bus.
    ChildProcess bus_;
    ChildProcess udev_;
    ChildProcess udisks_;
};

// Cards on loop devices with a UDisks2 of the test's own, which the test starts once its cards are
// attached; skipped where udisksd, dbus-daemon or udev is not installed.
class UdisksCardsAsRoot : public LoopCardsAsRoot
{
  protected:
    void SetUp() override
    {
        LoopCardsAsRoot::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!HasUdisks())
            GTEST_SKIP() << "udisksd, dbus-daemon or udev is not installed";
    }
    void TearDown() override
    {
        udisks_.Stop();
        LoopCardsAsRoot::TearDown();
    }

    // Where the test's namespace has the device mounted; empty when nowhere.
    static std::string MountPointOf(const std::string& device)
    {
        for (const MountInfoEntry& mount : ParseMountInfo(ReadHostFile("/proc/self/mountinfo")))
            if (mount.Source == device)
                return mount.MountPoint;
        return {};
    }

    PrivateUdisks udisks_;
};

} // namespace pellarn::testing
