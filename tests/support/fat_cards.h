#pragma once
// Memory cards with the file systems that real cards have: FAT (fusefat on an image) and exFAT
// (exfat-fuse on a loop device), both labelled CARD.

#include "support/mounted_card.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pellarn::testing {

// Makes an empty image file of `bytes`; false when it cannot.
inline bool MakeImage(const std::string& path, uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// A FAT card. fusefat keeps ASCII long names in mixed case and refuses with EPERM names with non-ASCII
// characters and an ftruncate that grows a file (shrinking works). fallocate fails with EOPNOTSUPP, so
// glibc's posix_fallocate writes zeros instead: that works on a fresh file, fails with EPERM on one that
// has been shrunk and with EBADF on one with data opened write-only. It shows in the mount table as
// "fuse.fusefat".
class FatCard : public MountedCard
{
  public:
    // formatOptions go to mkfs.vfat, e.g. {"-s", "2"} for clusters of 1 KiB, the unit that fusefat
    // reports as the block size whatever the clusters are.
    explicit FatCard(uint64_t bytes = 32 * 1024 * 1024, const std::vector<std::string>& formatOptions = {})
    {
        const auto programs = Require({{"mkfs.vfat", "dosfstools"}, {"fusefat", "fusefat"}});
        if (!SkipReason().empty())
            return;
        if (!MakeImage(ImagePath(), bytes)) {
            Fail("cannot make " + ImagePath());
            return;
        }
        std::vector<std::string> format = {programs[0], "-n", "CARD"};
        format.insert(format.end(), formatOptions.begin(), formatOptions.end());
        format.push_back(ImagePath());
        if (Run(format))
            StartDaemon({programs[1], "-f", "-s", "-o", "rw+", ImagePath(), Path()});
    }

    // The image stays until the card is destroyed, e.g. for fsck.vfat after Unmount.
    std::string ImagePath() const { return WorkPath("fat.img"); }
};

// An exFAT card, the file system of cards above 32 GB. It accepts Japanese names and posix_fallocate.
// It shows in the mount table as "fuseblk" with its loop device as source.
class ExfatCard : public MountedCard
{
  public:
    explicit ExfatCard(uint64_t bytes = 32 * 1024 * 1024)
    {
        const auto programs = Require({{"mkfs.exfat", "exfatprogs"}, {"mount.exfat-fuse", "exfat-fuse"}});
        if (!SkipReason().empty())
            return;
        if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
            Skip("no /dev/loop-control to attach the card's image with");
            return;
        }
        if (!MakeImage(ImagePath(), bytes)) {
            Fail("cannot make " + ImagePath());
            return;
        }
        if (!Run({programs[0], "-L", "CARD", ImagePath()}) || !AttachLoopDevice())
            return;
        // exfat-fuse stays in the foreground only with debug output, which goes to the card's log.
        StartDaemon({programs[1], "-d", device_, Path()});
    }
    ~ExfatCard()
    {
        Unmount();
        if (loop_ >= 0) {
            // At once when nothing else holds the device, else when its last holder lets go.
            ::ioctl(loop_, LOOP_CLR_FD, 0);
            ::close(loop_);
        }
    }

    std::string ImagePath() const { return WorkPath("exfat.img"); }
    // "/dev/loopN", empty when none is attached.
    const std::string& LoopDevice() const { return device_; }

  private:
    // Attached with auto-clear and held open by the card, so that the device goes away with the card or
    // with a test process that dies.
    bool AttachLoopDevice()
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int image = ::open(ImagePath().c_str(), O_RDWR | O_CLOEXEC);
        std::string failure = control < 0 ? "cannot open /dev/loop-control"
                              : image < 0 ? "cannot open " + ImagePath()
                                          : "";
        for (int attempt = 0; attempt < 20 && loop_ < 0 && failure.empty(); ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                failure = std::string("no free loop device: ") + std::strerror(errno);
                break;
            }
            const std::string device = "/dev/loop" + std::to_string(number);
            const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            loop_config config = {};
            config.fd = static_cast<uint32_t>(image);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (fd >= 0 && ::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                loop_ = fd;
                device_ = device;
                break;
            }
            // EBUSY: another process took that device first, so the next free one is tried.
            if (fd < 0 || errno != EBUSY)
                failure = "cannot attach " + device + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
        }
        if (control >= 0)
            ::close(control);
        if (image >= 0)
            ::close(image);
        if (loop_ < 0)
            Fail(failure.empty() ? "no loop device could be attached" : failure);
        return loop_ >= 0;
    }

    int loop_ = -1;
    std::string device_;
};

} // namespace pellarn::testing
