#pragma once
// The calls that the setup makes of UDisks2 over the system bus: the list of its objects, and the
// mount, unmount, power-off and eject of what a desktop user may do without a password.

#include "platform/posix/udisks_objects.h"

#include <optional>
#include <string>

struct DBusConnection;

namespace pellarn {

struct UdisksCallResult
{
    bool Succeeded = false;
    std::string ErrorName; // "org.freedesktop.UDisks2.Error.DeviceBusy"
    std::string Message;   // UDisks2's own text
    std::string Answer;    // the mount point a mount chose
};

inline constexpr const char* UdisksBusyError = "org.freedesktop.UDisks2.Error.DeviceBusy";

class UdisksClient
{
  public:
    // A connection of its own to the system bus where UDisks2 holds its name; none when there is no
    // system bus or UDisks2 does not run on it. The bus is not asked to start UDisks2.
    [[nodiscard]] static std::optional<UdisksClient> Connect();

    ~UdisksClient();
    UdisksClient(UdisksClient&& other) noexcept;
    UdisksClient& operator=(UdisksClient&& other) noexcept;
    UdisksClient(const UdisksClient&) = delete;
    UdisksClient& operator=(const UdisksClient&) = delete;

    // Every block device and drive UDisks2 manages; none with the reason when the call fails.
    [[nodiscard]] std::optional<UdisksObjects> ListObjects(std::string& failure) const;

    // Mounts the file system of a block object where UDisks2 mounts it for a desktop user.
    [[nodiscard]] UdisksCallResult MountFileSystem(const std::string& blockPath) const;
    // Unmounts it from every place, once the kernel has written out what the file system holds.
    [[nodiscard]] UdisksCallResult UnmountFileSystem(const std::string& blockPath) const;
    [[nodiscard]] UdisksCallResult PowerOffDrive(const std::string& drivePath) const;
    [[nodiscard]] UdisksCallResult EjectMedium(const std::string& drivePath) const;

  private:
    explicit UdisksClient(DBusConnection* connection) : connection_(connection) {}
    [[nodiscard]] UdisksCallResult CallWithOptions(const std::string& objectPath, const char* interfaceName,
                                                   const char* method, int timeoutMs) const;

    DBusConnection* connection_ = nullptr;
};

} // namespace pellarn
