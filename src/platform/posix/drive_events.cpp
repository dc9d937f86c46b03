#include "platform/posix/drive_events.h"

#include <dbus/dbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace pellarn {
namespace {

class OwnedFd
{
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// The kernel raises POLLPRI on the mount table once for each change since the last poll; the poll
// itself takes the notice, so nothing is read.
class MountTableSource : public DriveEventSource
{
  public:
    explicit MountTableSource(int fd) : fd_(fd) {}
    int Descriptor() const override { return fd_.Get(); }
    DriveEventWait Wait() const override { return DriveEventWait::Priority; }
    DriveNotice TakeNotices() override { return DriveNotice::Changed; }

  private:
    OwnedFd fd_;
};

// The kernel's own multicast group of uevents, and udev's, which comes once udev has probed the device
// (its label then known).
constexpr unsigned KernelEventGroup = 1;
constexpr unsigned UdevEventGroup = 2;

class UeventSource : public DriveEventSource
{
  public:
    explicit UeventSource(int fd) : fd_(fd) {}
    int Descriptor() const override { return fd_.Get(); }
    DriveEventWait Wait() const override { return DriveEventWait::Readable; }
    DriveNotice TakeNotices() override
    {
        DriveNotice notice = DriveNotice::None;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(fd_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0) {
                // Events lost to a full buffer may have been about the drives.
                if (errno == ENOBUFS)
                    notice = DriveNotice::Changed;
                if (errno == EINTR || errno == ENOBUFS)
                    continue;
                return notice;
            }
            if (IsBlockDeviceEvent({buffer, static_cast<size_t>(got)}))
                notice = DriveNotice::Changed;
        }
    }

  private:
    OwnedFd fd_;
};

constexpr std::string_view JobObjects = "/org/freedesktop/UDisks2/jobs/";

// The job objects that UDisks2 makes for each call, a mount among them, tell of no drive: following
// them, a mount that fails would be tried again and again. Nor does the bus's greeting of the
// connection (NameAcquired).
bool IsSignalOfNoDrive(DBusMessage* message)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameAcquired"))
        return true;
    const char* path = dbus_message_get_path(message);
    if (path != nullptr && std::string_view(path).starts_with(JobObjects))
        return true;
    // InterfacesAdded and InterfacesRemoved name the object in their first argument.
    DBusMessageIter arguments;
    const char* object = nullptr;
    if (dbus_message_iter_init(message, &arguments) &&
        dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_OBJECT_PATH)
        dbus_message_iter_get_basic(&arguments, &object);
    return object != nullptr && std::string_view(object).starts_with(JobObjects);
}

class UdisksSignalSource : public DriveEventSource
{
  public:
    UdisksSignalSource(DBusConnection* connection, int fd) : connection_(connection), fd_(fd) {}
    ~UdisksSignalSource() override
    {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    UdisksSignalSource(const UdisksSignalSource&) = delete;
    UdisksSignalSource& operator=(const UdisksSignalSource&) = delete;
    int Descriptor() const override { return fd_; }
    DriveEventWait Wait() const override { return DriveEventWait::Readable; }
    DriveNotice TakeNotices() override
    {
        if (!dbus_connection_read_write(connection_, 0))
            return DriveNotice::Ended;
        DriveNotice notice = DriveNotice::None;
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
                notice = DriveNotice::Ended;
            else if (notice == DriveNotice::None &&
                     dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL &&
                     !IsSignalOfNoDrive(message))
                notice = DriveNotice::Changed;
            dbus_message_unref(message);
        }
        if (notice != DriveNotice::Ended && !dbus_connection_get_is_connected(connection_))
            notice = DriveNotice::Ended;
        return notice;
    }

  private:
    DBusConnection* connection_;
    int fd_;
};

std::unique_ptr<DriveEventSource> OpenMountTable()
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<MountTableSource>(fd);
}

std::unique_ptr<DriveEventSource> OpenUevents()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return nullptr;
    auto source = std::make_unique<UeventSource>(fd);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = KernelEventGroup | UdevEventGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    return source;
}

// The bus passes UDisks2's signals on whenever it holds its name, also once it starts later.
std::unique_ptr<DriveEventSource> OpenUdisksSignals()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (connection == nullptr)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    int fd = -1;
    if (!dbus_connection_get_unix_fd(connection, &fd)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    auto source = std::make_unique<UdisksSignalSource>(connection, fd);
    for (const char* rule :
         {"type='signal',sender='org.freedesktop.UDisks2',interface='org.freedesktop.DBus.ObjectManager'",
          "type='signal',sender='org.freedesktop.UDisks2',interface='org.freedesktop.DBus.Properties'",
          "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop."
          "UDisks2'"})
        dbus_bus_add_match(connection, rule, nullptr);
    dbus_connection_flush(connection);
    return source;
}

// udev's header: "libudev" and a zero, a magic number in network order, the header's size, and the
// offset and length of the properties.
constexpr std::string_view UdevPrefix{"libudev\0", 8};
constexpr uint32_t UdevMagic = 0xfeedcafe;
constexpr size_t UdevHeaderFields = 24;

uint32_t FieldAt(std::string_view datagram, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, datagram.data() + offset, sizeof value);
    return value;
}

} // namespace

bool IsBlockDeviceEvent(std::string_view datagram)
{
    std::string_view properties;
    if (datagram.starts_with(UdevPrefix)) {
        if (datagram.size() < UdevHeaderFields || ntohl(FieldAt(datagram, 8)) != UdevMagic)
            return false;
        const uint32_t offset = FieldAt(datagram, 16);
        const uint32_t length = FieldAt(datagram, 20);
        if (offset > datagram.size() || length > datagram.size() - offset)
            return false;
        properties = datagram.substr(offset, length);
    } else {
        // The kernel's: "action@devpath", then the properties.
        const size_t end = datagram.find('\0');
        if (end == std::string_view::npos || datagram.substr(0, end).find('@') == std::string_view::npos)
            return false;
        properties = datagram.substr(end + 1);
    }
    bool block = false;
    while (!properties.empty()) {
        const size_t end = properties.find('\0');
        const std::string_view property = properties.substr(0, end);
        if (property == "SUBSYSTEM=block")
            block = true;
        if (property.starts_with("SYNTH_UUID="))
            return false;
        if (end == std::string_view::npos)
            break;
        properties.remove_prefix(end + 1);
    }
    return block;
}

std::vector<std::unique_ptr<DriveEventSource>> OpenDriveEventSources()
{
    std::vector<std::unique_ptr<DriveEventSource>> sources;
    for (auto open : {&OpenMountTable, &OpenUevents, &OpenUdisksSignals})
        if (std::unique_ptr<DriveEventSource> source = open())
            sources.push_back(std::move(source));
    return sources;
}

} // namespace pellarn
