#pragma once
// What the memory cards of the root tests share: a FUSE daemon serving a mount point, started in a mount
// namespace of the test's own, waited for and torn down again.

#include "support/child_process.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pellarn::testing {

// One line of the mount table.
struct MountEntry
{
    std::string Point;
    std::string Type; // "fuse.fusefat", "fuseblk", ...
    std::string Source;
    std::string Device; // "major:minor"
};

// The kernel writes blanks, tabs, newlines and backslashes in the mount table as octal escapes.
inline std::string UnescapeMountField(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The mount on `point` (a path without links) in the test process's mount table; the last one when
// several stand on it.
inline std::optional<MountEntry> FindMount(const std::string& point)
{
    std::ifstream table("/proc/self/mountinfo");
    std::optional<MountEntry> found;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        size_t separator = 6;
        while (separator < words.size() && words[separator] != "-")
            ++separator;
        if (words.size() < separator + 3 || UnescapeMountField(words[4]) != point)
            continue;
        found = MountEntry{point, words[separator + 1], UnescapeMountField(words[separator + 2]), words[2]};
    }
    return found;
}

// The cards are mounted in a mount namespace of the test process's own, so that no other program sees
// them (the drive scan of a test running beside it, a desktop's automounter), and so that the mounts go
// away with the test process even when it crashes: its daemons are ended when it dies (ChildProcess).
// The process moves once; one already in a namespace apart from its parent's (EnterPrivateMountNamespace)
// stays where it is. Mounts the test made before moving stay behind in the old namespace, where their
// helpers cannot undo them: a root test that mounts anything else calls this first, in SetUp. A process
// that the kernel does not let move (one with threads) mounts in its parent's namespace, which the cards'
// destructors clean up as well. Returns what happened, for the card's log.
inline std::string EnterOwnMountNamespace()
{
    static std::string entered;
    if (!entered.empty())
        return entered;
    std::error_code ownError, parentError;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/mnt", ownError);
    const auto parent =
        std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/ns/mnt", parentError);
    if (!ownError && !parentError && own != parent)
        return entered = "mounting in the test process's own mount namespace";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("mounting in the parent's mount namespace: unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return entered = std::string("mounts may be seen outside the test: ") + std::strerror(errno);
    return entered = "entered a mount namespace of the test process's own";
}

// A memory card mounted by a daemon on a fresh folder. A test checks it with REQUIRE_CARD, which skips
// the test where the card cannot be had here (not root, a tool not installed) and fails it where making
// the card went wrong. Destroying the card unmounts it and ends its daemon, in every case.
class MountedCard
{
  public:
    virtual ~MountedCard() { Unmount(); }
    MountedCard(const MountedCard&) = delete;
    MountedCard& operator=(const MountedCard&) = delete;

    // The mount point: the card's root folder.
    const std::string& Path() const { return point_; }
    std::string operator/(const std::string& name) const { return point_ + "/" + name; }
    bool Mounted() const { return mounted_; }
    // Why the card cannot be had on this machine; empty when it can.
    const std::string& SkipReason() const { return skipReason_; }
    // Why making the card failed, with the daemon's output; empty when it is mounted.
    const std::string& Error() const { return error_; }

    pid_t DaemonPid() const { return daemon_.Pid(); }
    bool DaemonRunning() const { return daemon_.Running(); }
    // What the daemon and the tools have written.
    std::string Log() const { return ReadLog(work_ / "log"); }

    // The card vanishes as if pulled out of its slot: its connection is aborted and its daemon killed,
    // so that every later call that reaches the card fails with ENOTCONN; one in progress at that moment
    // fails with ECONNABORTED. The kernel still answers from what it has cached: the failing card caches
    // nothing, the FAT and exFAT daemons let it keep attributes for a second, so a stat of an entry looked
    // up just before may still succeed. Returns once the daemon is gone. The dead mount stays until the
    // card is destroyed.
    void Vanish()
    {
        // The daemon stands still meanwhile: one that saw its connection aborted would unmount, and the
        // card's folder would show the empty folder beneath it.
        if (daemon_.Suspend())
            AbortConnection();
        daemon_.Signal(SIGKILL);
        daemon_.WaitForExit(std::chrono::seconds(30));
    }

    // Unmounts the card, so that the daemon writes everything out and exits, and ends the daemon if it
    // does not; true when nothing is mounted on the card's folder any more.
    bool Unmount()
    {
        bool busy = false;
        if (mounted_) {
            // A plain unmount first: for a block device it waits until the daemon has written back.
            busy = ::umount2(point_.c_str(), 0) != 0;
            if (busy)
                ::umount2(point_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
        // A daemon whose mount is still held open after detaching would serve it until it is ended.
        if (busy || !daemon_.WaitForExit(std::chrono::seconds(10)))
            daemon_.Stop();
        // Whatever still stands on the folder, so that the work folder can be removed.
        while (FindMount(point_) && ::umount2(point_.c_str(), MNT_DETACH) == 0)
            ;
        return !FindMount(point_);
    }

  protected:
    MountedCard()
    {
        std::filesystem::create_directory(work_ / "card");
        std::filesystem::create_directory(ControlPath());
        point_ = std::filesystem::canonical(work_ / "card").string();
    }

    // Records why the card cannot be had when the test is not root, cannot reach FUSE or lacks one of
    // `programs` (name and the package that has it); their full paths otherwise, in the same order.
    std::vector<std::string> Require(const std::vector<std::pair<std::string, std::string>>& programs)
    {
        std::vector<std::string> paths;
        if (!IsRoot())
            skipReason_ = "needs root to mount a card";
        else if (::access("/dev/fuse", R_OK | W_OK) != 0)
            skipReason_ = "no /dev/fuse to mount a card with";
        for (const auto& [name, package] : programs) {
            paths.push_back(FindProgram(name));
            if (paths.back().empty() && skipReason_.empty())
                skipReason_ = name + " is not installed (Debian package " + package + ")";
        }
        return paths;
    }

    std::string WorkPath(const std::string& name) const { return work_ / name; }
    // An empty folder where the FUSE control file system can be mounted for a moment.
    std::string ControlPath() const { return work_ / "control"; }

    // Runs a tool to its end; false, with the card's error set, when it fails.
    bool Run(const std::vector<std::string>& arguments)
    {
        if (RunProgram(arguments, WorkPath("log")) == 0)
            return true;
        Fail(arguments[0] + " failed");
        return false;
    }

    // Starts the daemon in the card's mount namespace and waits until its mount stands on the card's
    // folder and answers; false, with the card's error set, when the daemon exits first or takes too long.
    bool StartDaemon(const std::vector<std::string>& arguments)
    {
        std::ofstream(WorkPath("log"), std::ios::app) << EnterOwnMountNamespace() << "\n";
        // Opened before the daemon starts, so that no change of the table can be missed.
        const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (table < 0 || !daemon_.Start(arguments, WorkPath("log"))) {
            if (table >= 0)
                ::close(table);
            Fail("cannot start " + arguments[0]);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!FindMount(point_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd events[] = {{table, POLLPRI, 0}, {daemon_.PidFd(), POLLIN, 0}};
            const int ready = ::poll(events, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (events[1].revents & POLLIN) != 0)
                break;
        }
        ::close(table);
        mounted_ = FindMount(point_).has_value();
        struct stat root = {};
        if (!mounted_ || ::stat(point_.c_str(), &root) != 0) {
            Fail(arguments[0] +
                 (mounted_ ? " mounted a card that does not answer" : " did not mount the card"));
            return false;
        }
        return true;
    }

    void Skip(const std::string& reason) { skipReason_ = reason; }

    void Fail(const std::string& what)
    {
        error_ = what + "; log:\n" + Log();
        Unmount();
    }

  private:
    // Ends every request at once through the FUSE control file system, where the connection is named
    // by the mount's device number. Without it, killing the daemon ends the request in progress before
    // the connection, and a call made in between fails with ECONNABORTED as well.
    void AbortConnection() const
    {
        const std::optional<MountEntry> mount = FindMount(point_);
        unsigned int major = 0, minor = 0;
        if (!mount || std::sscanf(mount->Device.c_str(), "%u:%u", &major, &minor) != 2)
            return;
        if (::mount("fusectl", ControlPath().c_str(), "fusectl", 0, nullptr) != 0)
            return;
        std::ofstream(ControlPath() + "/" + std::to_string((major << 20) | minor) + "/abort") << "1";
        ::umount2(ControlPath().c_str(), MNT_DETACH);
    }

    TempFolder work_;
    std::string point_;
    bool mounted_ = false;
    std::string skipReason_;
    std::string error_;
    ChildProcess daemon_;
};

} // namespace pellarn::testing

// Skips the test where the card cannot be had on this machine, fails it where making it went wrong.
#define REQUIRE_CARD(card)                                                                                   \
    do {                                                                                                     \
        if (!(card).SkipReason().empty())                                                                    \
            GTEST_SKIP() << (card).SkipReason();                                                             \
        ASSERT_TRUE((card).Mounted()) << (card).Error();                                                     \
    } while (false)
