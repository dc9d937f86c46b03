#include "platform/errors.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"
#include "platform/profile.h"
#include "support/ini_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// What a function run in a child process gave back, and how the child ended.
struct ChildOutcome
{
    bool Exited = false; // false: the child failed, or was killed, as by the alarm when a call hung
    std::string Output;
    long PeakGrowthKilobytes = 0; // peak resident memory above what the child started with
};

// Runs body in a child process, which a hanging call cannot take the test down with: the child is
// killed when it has not ended within the time limit.
ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned timeLimitSeconds = 30)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(timeLimitSeconds);
        // Memory freed before the fork but still resident would be reused without counting: hand it
        // back, and start the peak afresh from what is resident now.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        std::string output;
        try {
            output = body();
        } catch (...) {
            ::_exit(1); // never back into the test program's own code
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        output = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + output;
        for (size_t done = 0; done < output.size();) {
            const ssize_t n = ::write(pipeFds[1], output.data() + done, output.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildOutcome outcome;
    outcome.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const size_t newline = text.find('\n');
    if (outcome.Exited && newline != std::string::npos) {
        outcome.PeakGrowthKilobytes = std::stol(text.substr(0, newline));
        outcome.Output = text.substr(newline + 1);
    }
    return outcome;
}

// The text of the write error, or "written".
std::string WriteOutcome(const std::string& windowsPath, const std::string& value)
{
    try {
        WriteProfileValue(windowsPath, "system", "isJP", value);
        return "written";
    } catch (const RaisedError& error) {
        return error.what();
    }
}

// UTF-16LE bytes of the code units, the byte-order mark first.
std::string Utf16(std::u16string_view units)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A temporary folder that drive C: stands for, through a drive-table file named by PELLARN_DRIVES.
class ProfileFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pellarn-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        drive_ = base_ / "c";
        fs::create_directory(drive_);
        PointDriveAt(drive_);
    }

    void TearDown() override
    {
        ::unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    void PointDriveAt(const fs::path& root)
    {
        const fs::path table = base_ / "drives.ini";
        std::ofstream(table) << "[C]\npath=" << root.string() << "\ntype=fixed\n";
        ::setenv("PELLARN_DRIVES", table.c_str(), 1);
        ResetCurrentDrives();
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void ExpectWriteError(const std::string& windowsPath)
    {
        try {
            WriteProfileValue(windowsPath, "system", "isJP", "1");
            ADD_FAILURE() << "no error for " << windowsPath;
        } catch (const RaisedError& error) {
            EXPECT_EQ(std::string(error.what()), windowsPath + " に書き込めません");
        }
    }

    fs::path base_;
    fs::path drive_;
};

TEST_F(ProfileFile, ReadsThroughTheDriveIgnoringCase)
{
    Write(drive_ / "setup.ini", "[System]\r\nISJP = 0x1 \r\n");
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 1);
    EXPECT_EQ(ReadProfileInt("c:\\setup.ini", "SYSTEM", "isjp", 9), 1);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "other", 9), 9);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "missing", "isJP", 9), 9);
    EXPECT_EQ(ReadProfileInt("C:\\absent.ini", "system", "isJP", 9), 9);
    EXPECT_EQ(ReadProfileInt("Q:\\setup.ini", "system", "isJP", 9), 9);
    fs::create_directory(drive_ / "folder.ini");
    EXPECT_EQ(ReadProfileInt("C:\\folder.ini", "system", "isJP", 9), 9);
}

TEST_F(ProfileFile, CreatesAMissingFile)
{
    WriteProfileValue("C:\\setup.ini", "system", "isJP", "1");
    EXPECT_EQ(Read(drive_ / "setup.ini"), "[system]\r\nisJP=1\r\n");
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 1);
}

TEST_F(ProfileFile, ChangesOneKeyAndKeepsTheRestAndTheMode)
{
    const std::string before = "; settings\n[window]\nleft=10\n\n[SYSTEM]\nISJP=1\nother=x\n[last]\nisJP=5\n";
    Write(drive_ / "setup.ini", before);
    fs::permissions(drive_ / "setup.ini",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteProfileValue("C:\\setup.ini", "system", "isJP", "0");
    EXPECT_EQ(Read(drive_ / "setup.ini"),
              "; settings\n[window]\nleft=10\n\n[SYSTEM]\nisJP=0\nother=x\n[last]\nisJP=5\n");
    EXPECT_EQ(fs::status(drive_ / "setup.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, WritesThroughASymbolicLink)
{
    Write(base_ / "real.ini", "[system]\nisJP=1\n");
    fs::create_symlink(base_ / "real.ini", drive_ / "setup.ini");
    WriteProfileValue("C:\\setup.ini", "system", "isJP", "0");
    EXPECT_TRUE(fs::is_symlink(drive_ / "setup.ini"));
    EXPECT_EQ(Read(base_ / "real.ini"), "[system]\nisJP=0\n");
}

TEST_F(ProfileFile, FailedWritesRaiseAndLeaveTheFileAlone)
{
    ExpectWriteError("Q:\\setup.ini");
    ExpectWriteError("C:\\missing folder\\setup.ini");

    fs::create_directory(drive_ / "folder.ini");
    ExpectWriteError("C:\\folder.ini");

    // The read-only attribute holds even for root.
    Write(drive_ / "locked.ini", "[system]\r\nisJP=0\r\n");
    fs::permissions(drive_ / "locked.ini", fs::perms::owner_read);
    ExpectWriteError("C:\\locked.ini");
    EXPECT_EQ(Read(drive_ / "locked.ini"), "[system]\r\nisJP=0\r\n");

    // A drive whose root lies below a regular file: nothing can be made there.
    Write(base_ / "blocker", "not a folder");
    PointDriveAt(base_ / "blocker");
    ExpectWriteError("C:\\setup.ini");
    EXPECT_EQ(Read(base_ / "blocker"), "not a folder");
}

struct FixtureCase
{
    const char* Name;
    std::string Before;
    int32_t Read;      // with 9 as the fallback
    std::string After; // once isJP is set to 0
};

void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ProfileFixture : public ProfileFile, public ::testing::WithParamInterface<FixtureCase>
{
};

TEST_P(ProfileFixture, ReadsTheValueAndWritesTheFileBackInItsEncoding)
{
    const FixtureCase& c = GetParam();
    Write(drive_ / "setup.ini", c.Before);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), c.Read);
    WriteProfileValue("C:\\setup.ini", "system", "isJP", "0");
    EXPECT_EQ(Read(drive_ / "setup.ini"), c.After);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 0);
}

// A lone surrogate, an odd last byte and a character outside the basic plane come back as they were.
const std::u16string JapaneseComment = std::u16string(u"; 日本語 \U0001F600 ") + char16_t(0xDC00) + u"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileFixture,
    ::testing::Values(
        FixtureCase{"EightBit", "[system]\r\nisJP=1\r\n", 1, "[system]\r\nisJP=0\r\n"},
        FixtureCase{"Utf8Mark", "\xEF\xBB\xBF[system]\r\nisJP=1\r\n", 1,
                    "\xEF\xBB\xBF[system]\r\nisJP=0\r\n"},
        FixtureCase{"Utf8MarkWithoutTheSection", "\xEF\xBB\xBF[a]\nx=1\n", 9,
                    "\xEF\xBB\xBF[a]\nx=1\n[system]\nisJP=0\n"},
        FixtureCase{"Utf16", Utf16(u"[system]\r\nisJP=1\r\n"), 1, Utf16(u"[system]\r\nisJP=0\r\n")},
        FixtureCase{"Utf16OtherText", Utf16(JapaneseComment + u"[System]\r\nISJP = 1\r\n[b]\r\nisJP=5\r\n"),
                    1, Utf16(JapaneseComment + u"[System]\r\nisJP=0\r\n[b]\r\nisJP=5\r\n")},
        FixtureCase{"Utf16OddLastByte", Utf16(u"[a]\r\nx=1\r\n") + "\x7F", 9,
                    Utf16(u"[a]\r\nx=1\r\n[system]\r\nisJP=0\r\n") + "\x7F"},
        FixtureCase{"Utf16MarkAlone", "\xFF\xFE", 9, Utf16(u"[system]\r\nisJP=0\r\n")},
        FixtureCase{"DoubleQuoted", "[system]\r\nisJP=\"1\"\r\n", 1, "[system]\r\nisJP=0\r\n"},
        FixtureCase{"SingleQuoted", "[system]\nisJP = '1' \n", 1, "[system]\nisJP=0\n"},
        FixtureCase{"QuotedBlanks", "[system]\nisJP=\" 1 \"\n", 1, "[system]\nisJP=0\n"},
        FixtureCase{"UnpairedQuote", "[system]\nisJP=\"1\n", 9, "[system]\nisJP=0\n"},
        FixtureCase{"MixedQuotes", "[system]\nisJP=\"1'\n", 9, "[system]\nisJP=0\n"},
        FixtureCase{"BlankLinesFirst", std::string(1000, '\n') + "[system]\nisJP=1\n", 1,
                    std::string(1000, '\n') + "[system]\nisJP=0\n"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.Name; });

// The fixture files that Windows reads in its own way, as real files on the drive.
std::vector<FixtureCase> FixtureFileCases()
{
    static const std::vector<testing::IniFixture> fixtures = testing::IniFixtures();
    std::vector<FixtureCase> cases;
    for (const testing::IniFixture& fixture : fixtures)
        cases.push_back({fixture.Name.c_str(), fixture.Before, fixture.Read, fixture.Saved});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FixtureFiles, ProfileFixture, ::testing::ValuesIn(FixtureFileCases()),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.Name; });

struct OddEntryCase
{
    const char* Name;
    std::function<void(const fs::path&)> Make;
    bool (*StillThere)(const fs::path&);
};

void PrintTo(const OddEntryCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ProfileOddEntry : public ProfileFile, public ::testing::WithParamInterface<OddEntryCase>
{
};

// Reading runs in a child process, so that a read that waits for ever fails the test instead of
// hanging it.
TEST_P(ProfileOddEntry, ReadsAsMissingAtOnceAndRefusesAWrite)
{
    const fs::path ini = drive_ / "setup.ini";
    GetParam().Make(ini);
    const ChildOutcome outcome = RunInChild([] {
        return std::to_string(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9)) + " " +
               WriteOutcome("C:\\setup.ini", "1");
    });
    ASSERT_TRUE(outcome.Exited) << "the read or the write did not end";
    EXPECT_EQ(outcome.Output, "9 C:\\setup.ini に書き込めません");
    EXPECT_TRUE(GetParam().StillThere(ini));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ProfileOddEntry,
    ::testing::Values(
        OddEntryCase{"NamedPipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                     [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        OddEntryCase{
            "EndlessDevice", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
            [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == "/dev/zero"; }},
        OddEntryCase{"Folder", [](const fs::path& p) { fs::create_directory(p); },
                     [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }}),
    [](const ::testing::TestParamInfo<OddEntryCase>& info) { return info.param.Name; });

struct LargeCase
{
    const char* Name;
    std::string (*Make)(size_t blankLines);
};

void PrintTo(const LargeCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ProfileLargeFile : public ProfileFile, public ::testing::WithParamInterface<LargeCase>
{
};

// Millions of blank lines before the section: a read, and a write, each take a few times the file's
// size at most, measured as the peak resident memory of a child process that does it. The bound leaves
// room for the sanitizer build, whose freed blocks stay resident in its quarantine; the fault it
// guards against took some 150 times the size.
TEST_P(ProfileLargeFile, TakesMemoryInProportionToTheFile)
{
    const std::string text = GetParam().Make(8 << 20);
    Write(drive_ / "setup.ini", text);
    const long limitKilobytes = 5 * static_cast<long>(text.size() / 1024);

    const ChildOutcome read =
        RunInChild([] { return std::to_string(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9)); });
    ASSERT_TRUE(read.Exited);
    EXPECT_EQ(read.Output, "0");
    EXPECT_LT(read.PeakGrowthKilobytes, limitKilobytes) << "reading";

    const ChildOutcome write = RunInChild([] { return WriteOutcome("C:\\setup.ini", "1"); });
    ASSERT_TRUE(write.Exited);
    EXPECT_EQ(write.Output, "written");
    EXPECT_LT(write.PeakGrowthKilobytes, limitKilobytes) << "writing";
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 1);
    EXPECT_EQ(fs::file_size(drive_ / "setup.ini"), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileLargeFile,
    ::testing::Values(LargeCase{"EightBit",
                                [](size_t lines) { return std::string(lines, '\n') + "[system]\nisJP=0\n"; }},
                      LargeCase{"Utf16",
                                [](size_t lines) {
                                    return Utf16(std::u16string(lines / 2, u'\n') +
                                                 u"[system]\r\nisJP=0\r\n");
                                }}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return info.param.Name; });

// The address space the process has mapped now, in bytes.
uint64_t MappedBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        uint64_t kilobytes = 0;
        if (key == "VmSize:" && status >> kilobytes)
            return kilobytes * 1024;
        status.ignore(4096, '\n');
    }
    return 0;
}

// A file larger than the memory the process may still take: the read gives the default and the write
// fails as any failed write does, without touching the file.
TEST_F(ProfileFile, AFileLargerThanTheMemoryLeftReadsAsMissing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing an allocation";
#endif
    const std::string text = std::string(64 << 20, '\n') + "[system]\nisJP=0\n";
    Write(drive_ / "setup.ini", text);
    const ChildOutcome outcome = RunInChild([] {
        const rlimit limit{MappedBytes() + (16 << 20), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return std::string("no limit");
        return std::to_string(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9)) + " " +
               WriteOutcome("C:\\setup.ini", "1");
    });
    ASSERT_TRUE(outcome.Exited);
    EXPECT_EQ(outcome.Output, "9 C:\\setup.ini に書き込めません");
    EXPECT_EQ(fs::file_size(drive_ / "setup.ini"), text.size());
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 0);
}

// A small tmpfs mounted at a folder of the temporary folder, unmounted at the end.
class ProfileMediumAsRoot : public ProfileFile
{
  protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a tmpfs";
        ProfileFile::SetUp();
        mount_ = base_ / "medium";
        fs::create_directory(mount_);
        ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        mounted_ = true;
        PointDriveAt(mount_);
    }

    void TearDown() override
    {
        if (mounted_)
            ::umount2(mount_.c_str(), MNT_DETACH);
        if (!base_.empty())
            ProfileFile::TearDown();
    }

    void RemountReadOnly()
    {
        ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
            << std::strerror(errno);
    }

    fs::path mount_;
    bool mounted_ = false;
};

TEST_F(ProfileMediumAsRoot, ReadOnlyMediumRaises)
{
    Write(mount_ / "setup.ini", "[system]\r\nisJP=0\r\n");
    RemountReadOnly();
    ExpectWriteError("C:\\setup.ini");
    ExpectWriteError("C:\\new.ini");
    EXPECT_EQ(Read(mount_ / "setup.ini"), "[system]\r\nisJP=0\r\n");
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 0);
}

TEST_F(ProfileMediumAsRoot, FullMediumKeepsTheOldFile)
{
    const std::string before = "[system]\r\nisJP=0\r\n";
    Write(mount_ / "setup.ini", before);
    {
        std::ofstream filler(mount_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    try {
        WriteProfileValue("C:\\setup.ini", "system", "isJP", std::string(8192, '1'));
        ADD_FAILURE() << "no error on a full medium";
    } catch (const RaisedError& error) {
        EXPECT_EQ(std::string(error.what()), "C:\\setup.ini に書き込めません");
    }
    EXPECT_EQ(Read(mount_ / "setup.ini"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(mount_), fs::directory_iterator()), 2);
}

// The unprivileged user whose rights the program runs with in these tests.
struct Account
{
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// Runs body in a child process that has dropped every right of root for those of the user, so that
// what the system lets the user do is really asked.
ChildOutcome RunAs(const Account& user, const std::function<std::string()>& body)
{
    return RunInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.Gid, user.Gid, user.Gid) != 0 ||
            ::setresuid(user.Uid, user.Uid, user.Uid) != 0 || ::geteuid() == 0)
            return std::string("could not drop to the user");
        return body();
    });
}

// The program's folder as drive C:, reachable by the user "nobody"; files are made by root.
class ProfileOwnerAsRoot : public ProfileFile
{
  protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make files of other owners and to drop to another user";
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "no user nobody";
        user_ = {nobody->pw_uid, nobody->pw_gid};
        ProfileFile::SetUp();
        fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
        CurrentDrives(); // loaded before the user cannot read the table any more
    }

    void TearDown() override
    {
        if (!base_.empty())
            ProfileFile::TearDown();
    }

    // A file of the given owner and mode holding a stored English.
    void MakeIni(uid_t owner, gid_t group, mode_t mode)
    {
        Write(drive_ / "setup.ini", Before);
        ASSERT_EQ(::chown((drive_ / "setup.ini").c_str(), owner, group), 0);
        ASSERT_EQ(::chmod((drive_ / "setup.ini").c_str(), mode), 0);
    }

    struct stat StatIni() const
    {
        struct stat st
        {
        };
        ::stat((drive_ / "setup.ini").c_str(), &st);
        return st;
    }

    static constexpr const char* Before = "[system]\r\nisJP=0\r\n";
    Account user_;
};

struct OwnerCase
{
    const char* Name;
    bool UserOwnsFile;
    mode_t Mode;
    bool UserOwnsFolder;
    bool Written;
    bool OwnerKept;
};

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ProfileUserAsRoot : public ProfileOwnerAsRoot, public ::testing::WithParamInterface<OwnerCase>
{
};

TEST_P(ProfileUserAsRoot, WritesOnlyWhatTheUserMayWriteAndKeepsTheModeAndWhereItCanTheOwner)
{
    const OwnerCase& c = GetParam();
    ASSERT_EQ(::chown(drive_.c_str(), c.UserOwnsFolder ? user_.Uid : 0, c.UserOwnsFolder ? user_.Gid : 0), 0);
    MakeIni(c.UserOwnsFile ? user_.Uid : 0, c.UserOwnsFile ? user_.Gid : 0, c.Mode);
    const struct stat before = StatIni();

    const ChildOutcome outcome = RunAs(user_, [] { return WriteOutcome("C:\\setup.ini", "1"); });
    ASSERT_TRUE(outcome.Exited);
    const struct stat after = StatIni();
    EXPECT_EQ(after.st_mode & 07777, c.Mode);
    if (c.Written) {
        EXPECT_EQ(outcome.Output, "written");
        EXPECT_EQ(Read(drive_ / "setup.ini"), "[system]\r\nisJP=1\r\n");
    } else {
        EXPECT_EQ(outcome.Output, "C:\\setup.ini に書き込めません");
        EXPECT_EQ(Read(drive_ / "setup.ini"), Before);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_uid == before.st_uid, c.OwnerKept) << "owner " << after.st_uid;
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileUserAsRoot,
    ::testing::Values(
        // The owner's write bit alone would let these through.
        OwnerCase{"RootsFileInTheUsersFolder", false, 0644, true, false, true},
        OwnerCase{"RootsFileTheUserMayNotRead", false, 0622, true, false, true},
        OwnerCase{"UsersReadOnlyFile", true, 0444, true, false, true},
        OwnerCase{"UsersFile", true, 0640, true, true, true},
        // No sibling can be made in root's folder: the file is rewritten in place and stays root's.
        OwnerCase{"SharedFileInRootsFolder", false, 0666, false, true, true},
        // The renamed sibling is the user's: the system lets no one else's owner be kept.
        OwnerCase{"SharedFileInTheUsersFolder", false, 0666, true, true, false}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return info.param.Name; });

TEST_F(ProfileOwnerAsRoot, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile)
{
    MakeIni(user_.Uid, user_.Gid, 0640);
    WriteProfileValue("C:\\setup.ini", "system", "isJP", "1");
    const struct stat after = StatIni();
    EXPECT_EQ(Read(drive_ / "setup.ini"), "[system]\r\nisJP=1\r\n");
    EXPECT_EQ(after.st_uid, user_.Uid);
    EXPECT_EQ(after.st_gid, user_.Gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

} // namespace
} // namespace pellarn
