/*
 * Checks that the mounted test cards behave as their tests need: what they pass through, how they
 * fail, and that they leave nothing behind. A typical test builds a card, runs REQUIRE_CARD before
 * touching it, makes plain system calls under its path and compares the outcome with the backing
 * folder, the image or the expected errno. Descriptors are usually declared after the card, so
 * that they close before it is unmounted. Tests that let a card vanish or a process die first save
 * the path and process id they check later. A parameterised suite then runs each kind of card
 * through the same set of endings.
 */
#include "support/failing_card.h"
#include "support/fat_cards.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellarn::testing {
namespace {

// The errno of a call that returns -1 on failure, 0 when it succeeds.
int ErrorOf(int result)
{
    // The call stands in the argument, so errno is read before the temporary path strings of that
    // expression are destroyed.
    return result < 0 ? errno : 0;
}

// The errno of posix_fallocate, which returns it instead of setting it.
int ReserveError(int fd, off_t bytes)
{
    // Reserves from offset 0, so a fresh file ends up exactly this long.
    return posix_fallocate(fd, 0, bytes);
}

// One repeated letter lets a test judge a file's content by its length alone.
std::string Text(size_t bytes)
{
    return std::string(bytes, 'x');
}

// Makes a single write and returns its raw count, because the tests look at short writes; a loop
// would hide them.
ssize_t WriteText(int fd, size_t bytes)
{
    const std::string text = Text(bytes);
    return ::write(fd, text.data(), text.size());
}

// Signal 0 delivers nothing and only looks the process up. A process that has exited but was not
// reaped still counts as present, so this also proves that someone waited for it.
bool ProcessGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// True when the process has exited or exits within a few seconds, whoever its parent is.
bool ExitsSoon(pid_t pid)
{
    // A process descriptor becomes readable when the process ends, which also works for one that
    // is not a child and that waitpid would refuse. ESRCH means that it had gone before it could
    // be opened.
    const int exited = OpenProcessDescriptor(pid);
    if (exited < 0)
        return errno == ESRCH;
    const bool gone = WaitReadable(exited, std::chrono::seconds(30));
    ::close(exited);
    return gone;
}

// Owns one descriptor. It also accepts the negative result of a failed open, so a test can wrap
// first and check Get afterwards.
class Descriptor
{
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Two owners would close the same number twice, and the second close could hit a file opened
    // in between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // The errno of closing it, 0 when it closed cleanly.
    int Close() { return ErrorOf(::close(std::exchange(fd_, -1))); }

  private:
    // Negative when there is nothing to close: the open failed, or Close has handed the number
    // over before closing it, which keeps the destructor from closing it again.
    int fd_;
};

// Empties a file that already exists. O_CLOEXEC keeps the descriptor out of programs started
// meanwhile, where it would hold the card busy.
int Create(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

TEST(FailingCardAsRoot, PassesEveryCallThroughToItsBackingFolder)
{
    FailingCard card;
    REQUIRE_CARD(card);
    EXPECT_EQ(FindMount(card.Path())->Type, "fuse.failing-card");

    WriteHostFile(card / "Data/Notes.txt", "first");
    EXPECT_EQ(ReadHostFile(card.Backing() + "/Data/Notes.txt"), "first");
    // The new text is longer than the old one, 23 characters against 5, so a card that remembered
    // the old size would return it cut short.
    WriteHostFile(card.Backing() + "/Data/Notes.txt", "changed beside the card");
    EXPECT_EQ(ReadHostFile(card / "Data/Notes.txt"), "changed beside the card");

    std::filesystem::rename(card / "Data/Notes.txt", card / "Data/Renamed.txt");
    // The target does not have to exist: a link is kept as text, and the card must hand it back
    // unresolved.
    std::filesystem::create_symlink("../../outside", card / "Data/Link");
    EXPECT_EQ(std::filesystem::read_symlink(card / "Data/Link"), "../../outside");
    ASSERT_EQ(ErrorOf(::chmod((card / "Data/Renamed.txt").c_str(), 0444)), 0);
    // Access time, then modification time. Both are whole seconds, so comparing tv_sec below is
    // enough.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(ErrorOf(::utimensat(AT_FDCWD, (card / "Data/Renamed.txt").c_str(), times, 0)), 0);
    struct stat status = {};
    ASSERT_EQ(::stat((card.Backing() + "/Data/Renamed.txt").c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(std::filesystem::is_symlink(card.Backing() + "/Data/Link"));

    Descriptor file(Create(card / "Reserved.bin"));
    EXPECT_EQ(ReserveError(file.Get(), 65536), 0);
    EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Reserved.bin"), 65536u);
    // Closed explicitly to see the result, which the destructor would drop.
    EXPECT_EQ(file.Close(), 0);
    struct statvfs space = {};
    EXPECT_EQ(ErrorOf(::statvfs(card.Path().c_str(), &space)), 0);

    // Removes the link itself rather than what it points to, and needs listing, unlinking and
    // rmdir to work through the mount.
    std::filesystem::remove_all(card / "Data");
    EXPECT_FALSE(HostExists(card.Backing() + "/Data"));
}

TEST(FailingCardAsRoot, WritesFailWithEioOnceTheBudgetIsSpent)
{
    // Of the 5000 bytes the first write takes 3000 and leaves 2000, the second gets those 2000,
    // and the third finds nothing left and fails.
    FailingCard card({.FailWritesAfterBytes = 5000});
    REQUIRE_CARD(card);
    Descriptor file(Create(card / "Copy.bin"));
    ASSERT_GE(file.Get(), 0);
    EXPECT_EQ(WriteText(file.Get(), 3000), 3000);
    EXPECT_EQ(WriteText(file.Get(), 3000), 2000); // cut short at the budget
    EXPECT_EQ(WriteText(file.Get(), 3000), -1);
    EXPECT_EQ(errno, EIO);
    // A reservation is refused as well once the budget is spent, although it carries no data of
    // its own.
    EXPECT_EQ(ReserveError(file.Get(), 65536), EIO);
    EXPECT_EQ(file.Close(), 0);

    EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Copy.bin"), 5000u);
    // Sets this failure apart from a vanished card, whose daemon ends.
    EXPECT_TRUE(card.DaemonRunning());
    EXPECT_EQ(ReadHostFile(card / "Copy.bin"), Text(5000)); // the card still answers everything else
}

// Every call on a card that has vanished fails, with the file that was open on it as with any path.
void ExpectEverythingFails(const MountedCard& card, int fd)
{
    const std::string path = card / "Copy.bin";
    char byte = 0;
    struct stat status = {};
    struct statvfs space = {};
    // The order matters: close comes last because earlier entries still use fd. Even a failing
    // close releases the descriptor, so callers pass a plain number and must not close it again.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"write", [&] { return ErrorOf(static_cast<int>(WriteText(fd, 10))); }},
        {"read", [&] { return ErrorOf(static_cast<int>(::pread(fd, &byte, 1, 0))); }},
        {"fsync", [&] { return ErrorOf(::fsync(fd)); }},
        {"stat", [&] { return ErrorOf(::stat(path.c_str(), &status)); }},
        {"stat root", [&] { return ErrorOf(::stat(card.Path().c_str(), &status)); }},
        {"open", [&] { return ErrorOf(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"create", [&] { return ErrorOf(Create(card / "New.bin")); }},
        {"mkdir", [&] { return ErrorOf(::mkdir((card / "Folder").c_str(), 0755)); }},
        {"rename", [&] { return ErrorOf(::rename(path.c_str(), (card / "Other.bin").c_str())); }},
        {"unlink", [&] { return ErrorOf(::unlink(path.c_str())); }},
        {"opendir", [&] { return ErrorOf(::open(card.Path().c_str(), O_RDONLY | O_DIRECTORY)); }},
        {"statvfs", [&] { return ErrorOf(::statvfs(card.Path().c_str(), &space)); }},
        {"close", [&] { return ErrorOf(::close(fd)); }},
    };
    // ENOTCONN is the kernel's answer once a FUSE file system has lost its daemon. The name tells
    // which call broke the rule, and the remaining calls still run.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), ENOTCONN) << name;
}

TEST(FailingCardAsRoot, WaitsBeforeEveryWriteWhenSlowed)
{
    FailingCard card({.DelayMilliseconds = 100});
    REQUIRE_CARD(card);
    Descriptor file(Create(card / "Slow.bin"));
    ASSERT_GE(file.Get(), 0);
    // Taken after mounting and creating, so that only the writes are timed.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WriteText(file.Get(), 1000), 1000);
    // Three writes at 100 ms each. There is no upper limit, because a busy machine may take
    // longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadHostFile(card.Backing() + "/Slow.bin").size(), 3000u);
}

TEST(FailingCardAsRoot, VanishesInTheWriteThatSpendsItsBudget)
{
    FailingCard card({.VanishAfterBytes = 5000});
    REQUIRE_CARD(card);
    // Not wrapped in a Descriptor, since ExpectEverythingFails closes it.
    const int fd = Create(card / "Copy.bin");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteText(fd, 3000), 3000);
    // 3000 + 3000 passes 5000, so the card goes during this call. The caller gets an error
    // although the first 2000 bytes reach the backing folder, as the size of 5000 below shows.
    EXPECT_EQ(WriteText(fd, 3000), -1);
    // A request under way when the connection is cut gets ECONNABORTED; later ones get ENOTCONN.
    EXPECT_EQ(errno, ECONNABORTED);
    ExpectEverythingFails(card, fd);
    EXPECT_TRUE(ExitsSoon(card.DaemonPid())); // by itself, still a moment after the failing call returned
    EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Copy.bin"), 5000u);
}

// Runs the calls in a child process; true when the card killed it with SIGKILL.
bool KilledIn(const std::function<void()>& calls)
{
    const pid_t child = ::fork();
    // _exit runs none of the exit handlers inherited from the test process. A child that survives
    // its calls ends with status 0, which counts as not killed.
    if (child == 0) {
        calls();
        ::_exit(0);
    }
    int status = 0;
    // A failed fork gives false here, before waitpid could wait for some other child.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

TEST(FailingCardAsRoot, KillsTheProcessOfTheChosenCallOnceTheCardHasDoneIt)
{
    {
        // Counts bytes for Copy.bin alone. The 5000 bytes of Other.bin do not matter; the first
        // 2000 for Copy.bin pass, and the second write is cut after 1000, at byte 3000, where the
        // process dies.
        FailingCard card({.KillAt = "write:3000:Copy.bin"});
        REQUIRE_CARD(card);
        EXPECT_TRUE(KilledIn([&] {
            const int fd = Create(card / "Other.bin");
            WriteText(fd, 5000);
            const int copy = Create(card / "Copy.bin");
            for (int i = 0; i < 3; ++i)
                WriteText(copy, 2000);
        }));
        EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Other.bin"), 5000u) << "another name";
        EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Copy.bin"), 3000u) << "cut at the byte";
        // Creating the file again empties it, and 5000 bytes then pass the old mark of 3000
        // unharmed.
        const int fd = Create(card / "Copy.bin");
        EXPECT_EQ(WriteText(fd, 5000), 5000) << "once killed, the card goes on";
        ::close(fd);
    }
    // Without a name every rename counts: a to b is the first, b to c the second. The file must
    // therefore be found as c, and d must never come about.
    FailingCard card({.KillAt = "rename:2"});
    REQUIRE_CARD(card);
    ::close(Create(card / "a"));
    EXPECT_TRUE(KilledIn([&] {
        ::rename((card / "a").c_str(), (card / "b").c_str());
        ::rename((card / "b").c_str(), (card / "c").c_str());
        ::rename((card / "c").c_str(), (card / "d").c_str());
    }));
    EXPECT_TRUE(std::filesystem::exists(card.Backing() + "/c")) << "the second rename was done, no third";
}

TEST(FailingCardAsRoot, VanishesWhenTheTestPullsItOut)
{
    FailingCard card;
    REQUIRE_CARD(card);
    const int fd = Create(card / "Copy.bin");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteText(fd, 3000), 3000);
    // Pulled between calls, so no write is under way and the 3000 bytes already written stay in
    // the backing folder.
    card.Vanish();
    ExpectEverythingFails(card, fd);
    EXPECT_EQ(std::filesystem::file_size(card.Backing() + "/Copy.bin"), 3000u);
}

TEST(FailingCardAsRoot, BackingFolderOfTheTestsChoice)
{
    // Checked here because this test mounts something itself before REQUIRE_CARD is reached.
    if (!IsRoot())
        GTEST_SKIP() << "needs root to mount";
    EnterOwnMountNamespace(); // before the test's own mount, which the card's namespace would copy
    TmpfsMount small("64k");
    ASSERT_TRUE(small.Mounted());
    // Declared after the tmpfs that it stands on, so it is taken down first.
    FailingCard card({.Backing = small.Path()});
    REQUIRE_CARD(card);
    Descriptor file(Create(card / "Big.bin"));
    ASSERT_GE(file.Get(), 0);
    // Cleared so that an ENOSPC left from earlier cannot satisfy the check. The loop is bounded:
    // 64k holds at most 16 writes of 4096 bytes.
    errno = 0;
    while (WriteText(file.Get(), 4096) > 0)
        ;
    EXPECT_EQ(errno, ENOSPC); // full as its backing folder
}

TEST(FatCardAsRoot, KeepsAsciiLongNamesAndWritesThemToItsImage)
{
    FatCard card;
    REQUIRE_CARD(card);
    EXPECT_EQ(FindMount(card.Path())->Type, "fuse.fusefat");
    WriteHostFile(card / "Pellarn Data/MixedCase Long Name.TXT", "on the card");
    EXPECT_EQ(ReadHostFile(card / "Pellarn Data/MixedCase Long Name.TXT"), "on the card");
    EXPECT_TRUE(HostExists(card / "Pellarn Data/MixedCase Long Name.TXT"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(card / "Pellarn Data"))
        names.push_back(entry.path().filename().string());
    // One entry in its exact spelling: neither upper-cased nor accompanied by a short 8.3 name.
    EXPECT_EQ(names, std::vector<std::string>{"MixedCase Long Name.TXT"});

    // Unmounted before the check, so that everything is written to the image and nothing changes
    // it meanwhile.
    ASSERT_TRUE(card.Unmount());
    const std::string check = FindProgram("fsck.vfat");
    ASSERT_FALSE(check.empty());
    // With -n the checker only reads; status 0 means that it found no errors.
    EXPECT_EQ(RunProgram({check, "-n", card.ImagePath()}, card.ImagePath() + ".fsck"), 0)
        << ReadLog(card.ImagePath() + ".fsck");
}

TEST(FatCardAsRoot, RefusesNonAsciiNamesAndGrowingAFileWithEperm)
{
    FatCard card;
    REQUIRE_CARD(card);
    EXPECT_EQ(ErrorOf(Create(card / "写真テスト.txt")), EPERM);
    EXPECT_EQ(ErrorOf(::mkdir((card / "Fotos é").c_str(), 0755)), EPERM);
    Descriptor file(Create(card / "Copy.bin"));
    ASSERT_GE(file.Get(), 0);
    ASSERT_EQ(WriteText(file.Get(), 100), 100);
    // Calls fallocate directly, since posix_fallocate would fall back to writing zeros and hide
    // the refusal.
    EXPECT_EQ(ErrorOf(::fallocate(file.Get(), 0, 0, 65536)), EOPNOTSUPP);
    // Growing from 100 to 200 bytes is refused, while shrinking to 10 is allowed.
    EXPECT_EQ(ErrorOf(::ftruncate(file.Get(), 200)), EPERM);
    EXPECT_EQ(ErrorOf(::ftruncate(file.Get(), 10)), 0);
    // Cutting the file did not move the descriptor's offset, which is still 100. This write
    // therefore starts beyond the end at 10 and makes the file longer, which ftruncate could not.
    EXPECT_EQ(WriteText(file.Get(), 100), 100);
}

// The file system has no reservations, so glibc's posix_fallocate writes zeros instead, which fusefat
// takes on a fresh file.
TEST(FatCardAsRoot, FillsTheReservationOfAFreshFileWithZeros)
{
    FatCard card;
    REQUIRE_CARD(card);
    Descriptor file(Create(card / "Copy.bin"));
    ASSERT_GE(file.Get(), 0);
    EXPECT_EQ(ReserveError(file.Get(), 65536), 0);
    EXPECT_EQ(std::filesystem::file_size(card / "Copy.bin"), 65536u);
}

TEST(ExfatCardAsRoot, TakesJapaneseNamesAndReservationsOnALoopDevice)
{
    ExfatCard card;
    REQUIRE_CARD(card);
    const std::optional<MountEntry> mount = FindMount(card.Path());
    // The type that the kernel shows for a FUSE file system on a block device, here the loop
    // device compared next.
    EXPECT_EQ(mount->Type, "fuseblk");
    EXPECT_EQ(mount->Source, card.LoopDevice());

    WriteHostFile(card / "写真/テスト.txt", "カード");
    EXPECT_EQ(ReadHostFile(card / "写真/テスト.txt"), "カード");
    Descriptor file(Create(card / "Reserved.bin"));
    ASSERT_GE(file.Get(), 0);
    EXPECT_EQ(ReserveError(file.Get(), 1 << 20), 0);
    EXPECT_EQ(std::filesystem::file_size(card / "Reserved.bin"), 1u << 20);
}

// The image a loop device stands for; empty when it is free (or taken by another test since).
std::string LoopImage(const std::string& device)
{
    // Keeps what follows the last slash: "/dev/loop3" is looked up as
    // /sys/block/loop3/loop/backing_file.
    std::string image =
        ReadHostFile("/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file");
    // The kernel ends the path with a newline. The test for empty comes first because back() needs
    // a character.
    if (!image.empty() && image.back() == '\n')
        image.pop_back();
    return image;
}

TEST(ExfatCardAsRoot, DetachesItsLoopDevice)
{
    std::string device, image;
    {
        ExfatCard card;
        REQUIRE_CARD(card);
        device = card.LoopDevice();
        // The kernel reports the resolved path, so links must be resolved here too, and while the
        // image exists, because canonical throws on a missing path.
        image = std::filesystem::canonical(card.ImagePath()).string();
        ASSERT_EQ(LoopImage(device), image);
    }
    // Compared with this image and not with "", because another test may already have taken the
    // freed device.
    EXPECT_NE(LoopImage(device), image) << device;
}

// Holds a function that makes the card rather than a card, so nothing is mounted while the list of
// tests is being built.
struct EndingCase
{
    std::string Name;
    std::function<std::unique_ptr<MountedCard>()> Make;
    bool Vanish;
    bool LeaveFileOpen; // as a test that fails half-way through a copy may leave it
};

// GoogleTest finds this by its name and prints the case with it instead of dumping its bytes.
void PrintTo(const EndingCase& ending, std::ostream* out)
{
    *out << ending.Name;
}

class CardsAsRoot : public ::testing::TestWithParam<EndingCase>
{
};

TEST_P(CardsAsRoot, LeaveNothingMountedOrRunning)
{
    std::unique_ptr<MountedCard> card = GetParam().Make();
    REQUIRE_CARD(*card);
    // Copied now, because the card that knows them is destroyed before they are checked.
    const std::string point = card->Path();
    const pid_t daemon = card->DaemonPid();
    Descriptor file(Create(*card / "Copy.bin"));
    ASSERT_GE(file.Get(), 0);
    ASSERT_EQ(WriteText(file.Get(), 100), 100);
    if (GetParam().Vanish) {
        card->Vanish();
        struct stat status = {};
        EXPECT_EQ(ErrorOf(::stat(point.c_str(), &status)), ENOTCONN);
    }
    if (!GetParam().LeaveFileOpen)
        file.Close();

    // Destroying the card is what is tested. In the cases with an open file, the descriptor
    // outlives the card and closes only at the end of the test.
    card.reset();
    EXPECT_FALSE(FindMount(point)) << point;
    // Looks once without waiting, so the card's destructor must itself have seen the daemon end.
    EXPECT_TRUE(ProcessGone(daemon)) << daemon;
}

std::vector<EndingCase> Endings()
{
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<MountedCard>()>>> kinds = {
        {"Failing", [] { return std::make_unique<FailingCard>(); }},
        {"Fat", [] { return std::make_unique<FatCard>(); }},
        {"Exfat", [] { return std::make_unique<ExfatCard>(); }},
    };
    // Three kinds, vanished or not, file open or not: 12 cases, with names such as
    // "FatVanishedWithFileOpen". The names use letters only, as GoogleTest does not take spaces or
    // punctuation in them.
    std::vector<EndingCase> endings;
    for (const auto& [kind, make] : kinds)
        for (const bool vanish : {false, true})
            for (const bool leaveOpen : {false, true})
                endings.push_back(
                    {kind + (vanish ? "Vanished" : "Unmounted") + (leaveOpen ? "WithFileOpen" : ""), make,
                     vanish, leaveOpen});
    return endings;
}

INSTANTIATE_TEST_SUITE_P(Endings, CardsAsRoot, ::testing::ValuesIn(Endings()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.Name; });

// A test process that dies with its card mounted takes the card's daemon and mount along.
TEST(CrashedTestAsRoot, LeavesNoCardBehind)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to mount";
    EnterOwnMountNamespace(); // shared with the dying process, so that its mount would show here
    int channel[2];
    // O_CLOEXEC keeps programs started by the child from holding the writing end, which would stop
    // the reader below from seeing the end of the report.
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(channel[0]);
        FailingCard card;
        // Process id, a space, then the path, as in "4711 /some/path"; a leading 0 means that
        // mounting failed, and the reason follows. It is sent before SIGKILL, which lets no
        // destructor run.
        const std::string report =
            card.Mounted() ? std::to_string(card.DaemonPid()) + " " + card.Path() : "0 " + card.Error();
        static_cast<void>(::write(channel[1], report.data(), report.size()));
        ::close(channel[1]);
        ::raise(SIGKILL);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Ends when no writing end is left, which is why the parent closed its own copy first.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(count));
    ::close(channel[0]);
    ::waitpid(test, nullptr, 0);

    // stoi stops at the space, so it takes only the number; the path is cut out after that space
    // below.
    const pid_t daemon = std::stoi(report);
    ASSERT_NE(daemon, 0) << report;
    const std::string point = report.substr(report.find(' ') + 1);
    // Waited for before looking at the mount. The daemon is no child of this process, hence
    // ExitsSoon.
    EXPECT_TRUE(ExitsSoon(daemon)) << "the daemon outlived its test";
    EXPECT_FALSE(FindMount(point)) << point;
    // The killed process could not clean up. With an error code a failed removal does not throw,
    // and it is no part of what is tested.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(point).parent_path(), ignored); // its work folder
}

} // namespace
} // namespace pellarn::testing
