/*
 * Tests how changes to the drives are noticed: first the filter that picks block device events out
 * of datagrams, on texts written here, then the real event sources, as root. The root tests share
 * a fixture whose SetUp opens the sources; each test then keeps only the kind it is about, and the
 * waiting methods poll what is left in sources_. A ready descriptor is not enough: a source counts
 * only when TakeNotices answers Changed. Notices from before the change under test must be taken
 * first, or they would pass for it.
 */
#include "platform/posix/drive_events.h"

#include "support/loop_cards.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace pellarn {
namespace {

using namespace std::string_literals;

// A datagram of udev's monitor: its header, then the properties at the offset that the header names.
std::string UdevDatagram(const std::string& properties, uint32_t magic = 0xfeedcafe)
{
    // The s suffix keeps the zero after the name, which makes 8 bytes. With the eight fields of 4
    // bytes below, the header comes to the 40 that its size and offset fields state, so adding a
    // field means changing both.
    std::string header("libudev\0"s);
    auto field = [&](uint32_t value) { header.append(reinterpret_cast<const char*>(&value), sizeof value); };
    // Only the magic number is in network byte order; the other fields stay in the host's.
    field(htonl(magic));
    field(40);                                       // the header's size
    field(40);                                       // the properties' offset
    field(static_cast<uint32_t>(properties.size())); // their length
    field(0), field(0), field(0), field(0);          // the filter's hashes and bloom
    return header + properties;
}

struct EventCase
{
    std::string Datagram;
    bool Block;
    const char* What;
};

// Zeros separate the properties, hence the s literals: a plain C string would end at the first
// one. The two cut datagrams end in different places: 20 bytes stop inside the 40-byte header,
// while 44 bytes hold the whole header but only 4 of the 16 property bytes it promises.
TEST(DriveEventsTest, OnlyTheBlockDevicesEventsOfTheKernelAndOfUdevCount)
{
    const EventCase cases[] = {
        {"change@/devices/virtual/block/loop0\0ACTION=change\0DEVPATH=/devices/virtual/block/loop0\0"
         "SUBSYSTEM=block\0DISK_MEDIA_CHANGE=1\0"s,
         true, "the kernel: a reader's medium changed"},
        {"add@/devices/virtual/bdi/7:1\0ACTION=add\0SUBSYSTEM=bdi\0"s, false, "the kernel: no block device"},
        {"remove@/devices/x\0SUBSYSTEM=blocks\0"s, false, "a subsystem that only begins like block"},
        {"remove@/devices/x\0SUBSYSTEM=block"s, true, "the last property without its zero"},
        {"SUBSYSTEM=block\0"s, false, "no action and device path"},
        {""s, false, "an empty datagram"},
        {UdevDatagram("ACTION=add\0DEVNAME=/dev/sdb1\0SUBSYSTEM=block\0DEVTYPE=partition\0"s), true,
         "udev: a partition probed"},
        {UdevDatagram("ACTION=add\0SUBSYSTEM=usb\0"s), false, "udev: no block device"},
        {"change@/devices/virtual/block/loop0\0ACTION=change\0SUBSYSTEM=block\0SYNTH_UUID=0\0"s, false,
         "the kernel: a change synthesised after a device written to was closed"},
        {UdevDatagram("ACTION=change\0SUBSYSTEM=block\0SYNTH_UUID=0\0"s), false, "udev: the same, probed"},
        {UdevDatagram("SUBSYSTEM=block\0"s, 0xdeadbeef), false, "udev: a header of another format"},
        {UdevDatagram("SUBSYSTEM=block\0"s).substr(0, 20), false, "udev: a header cut short"},
        {UdevDatagram("SUBSYSTEM=block\0"s).substr(0, 44), false,
         "udev: properties longer than the datagram"},
    };
    for (const EventCase& c : cases)
        EXPECT_EQ(IsBlockDeviceEvent(c.Datagram), c.Block) << c.What;
}

class DriveEventsAsRoot : public testing::DetectedDrivesAsRoot
{
  protected:
    // Opened in the test's own mount namespace: the mount table's descriptor tells of the namespace
    // where it was opened.
    void SetUp() override
    {
        // A fatal failure in the base's SetUp ends this one before any source is opened.
        ASSERT_NO_FATAL_FAILURE(DetectedDrivesAsRoot::SetUp());
        sources_ = OpenDriveEventSources();
    }

    // Waits up to five seconds for a source that tells of a change; nullptr when none does.
    DriveEventSource* WaitForChange()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        DriveEventSource* changed = nullptr;
        // One wait can end early with nullptr, when a source was ready but told of no change, so
        // only the deadline ends the search. The steady clock keeps the five seconds right even if
        // the system time is set meanwhile.
        while (changed == nullptr && std::chrono::steady_clock::now() < deadline)
            changed = WaitForChangeWithin(std::chrono::milliseconds(100));
        return changed;
    }

    // Takes what is waiting already: a machine beside the test makes block events of its own.
    void Drain()
    {
        while (WaitForChangeWithin(std::chrono::milliseconds(200)) != nullptr) {
        }
    }

    // The entries of waits stand in the order of sources_, so one index serves both. Only a source
    // that poll found ready is asked for its notices, and the first with a change ends the search;
    // those after it keep theirs for the next call. The pointer returned still belongs to
    // sources_.
    DriveEventSource* WaitForChangeWithin(std::chrono::milliseconds wait)
    {
        std::vector<pollfd> waits;
        for (const auto& source : sources_)
            waits.push_back(
                {source->Descriptor(),
                 static_cast<short>(source->Wait() == DriveEventWait::Priority ? POLLPRI : POLLIN), 0});
        // Zero is a timeout and a negative value an error, such as an interrupting signal; both
        // count as no change.
        if (::poll(waits.data(), waits.size(), static_cast<int>(wait.count())) <= 0)
            return nullptr;
        // Poll may also set error bits nobody asked for; the mask keeps them from counting on
        // their own.
        for (size_t i = 0; i < waits.size(); ++i)
            if ((waits[i].revents & waits[i].events) != 0 &&
                sources_[i]->TakeNotices() == DriveNotice::Changed)
                return sources_[i].get();
        return nullptr;
    }

    testing::TempFolder folder_;
    std::vector<std::unique_ptr<DriveEventSource>> sources_;
};

TEST_F(DriveEventsAsRoot, AMountAndAnUnmountWakeTheMountTableAndNothingElseDoes)
{
    // Moving the pointers out leaves nulls in sources_, so it has to be replaced before the next
    // wait, which reads through every element.
    std::vector<std::unique_ptr<DriveEventSource>> only;
    for (auto& source : sources_)
        if (source->Wait() == DriveEventWait::Priority)
            only.push_back(std::move(source));
    ASSERT_EQ(only.size(), 1u) << "the mount table is waited on for priority data";
    sources_ = std::move(only);
    EXPECT_EQ(WaitForChangeWithin(std::chrono::milliseconds(300)), nullptr) << "no change, no notice";

    const std::string point = folder_ / "card";
    std::filesystem::create_directories(point);
    ASSERT_EQ(mount("pellarn-test", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    mounted_.push_back(point);
    EXPECT_NE(WaitForChange(), nullptr) << "the mount";
    EXPECT_EQ(WaitForChangeWithin(std::chrono::milliseconds(300)), nullptr) << "one notice per change";
    ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
    mounted_.clear();
    EXPECT_NE(WaitForChange(), nullptr) << "the unmount";
}

TEST_F(DriveEventsAsRoot, ALoopDeviceAttachedWakesTheBlockEvents)
{
    if (!testing::CanMakeExt4Cards())
        GTEST_SKIP() << "no loop devices";
    // A source that has already ended is left out along with the mount table, so the assertion
    // below fails only when no readable source remains.
    std::vector<std::unique_ptr<DriveEventSource>> only;
    for (auto& source : sources_)
        if (source->Wait() == DriveEventWait::Readable && source->TakeNotices() != DriveNotice::Ended)
            only.push_back(std::move(source));
    sources_ = std::move(only);
    ASSERT_FALSE(sources_.empty());
    // Has to come before losetup: an older block event would otherwise satisfy the wait at the
    // end.
    Drain();
    const std::string image = folder_ / "card.img";
    ASSERT_EQ(std::system(("truncate -s 4M '" + image + "'").c_str()), 0);
    const std::string device = testing::FirstLineOf("losetup -f --show '" + image + "' 2>/dev/null");
    ASSERT_FALSE(device.empty());
    loops_.push_back(device);
    EXPECT_NE(WaitForChange(), nullptr) << "the kernel tells of the new block device";
}

} // namespace
} // namespace pellarn
