#pragma once
// The notices by which the host tells that its drives may have changed, as descriptors that an event
// loop waits on: the mount table's change (poll gives POLLPRI on /proc/self/mountinfo), the block
// events of the kernel and of udev (netlink uevents: a medium put into a reader or taken out, a device
// added or removed), and UDisks2's signals on the system bus where it runs.

#include <memory>
#include <string_view>
#include <vector>

namespace pellarn {

enum class DriveEventWait
{
    Readable, // data to read
    Priority, // priority data (POLLPRI)
};

enum class DriveNotice
{
    None,    // nothing that concerns the drives
    Changed, // the drives may have changed
    Ended,   // the source is gone for good (the bus disconnected): wait on it no more
};

class DriveEventSource
{
  public:
    virtual ~DriveEventSource() = default;
    virtual int Descriptor() const = 0;
    virtual DriveEventWait Wait() const = 0;
    // Takes every notice waiting on the descriptor, without blocking.
    virtual DriveNotice TakeNotices() = 0;
};

// Every source that this host offers; one that cannot be opened (no system bus) is left out.
std::vector<std::unique_ptr<DriveEventSource>> OpenDriveEventSources();

// Pure: whether a datagram of the uevent socket, the kernel's ("change@/devices/...\0KEY=value\0...")
// or udev's (a "libudev" header, then the properties), is about a block device and was not synthesised
// (SYNTH_UUID): udev synthesises a change when a program closes a device that it opened for writing,
// as a mount that fails does, and a mount tried at every change would then be tried again and again.
bool IsBlockDeviceEvent(std::string_view datagram);

} // namespace pellarn
