// The drive-table file that PELLARN_DRIVES names, read by the real program at its start: a file that
// is no drive table ends the start at once with an error that names it, and a large one costs memory
// in proportion to its size only.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/drive_table.h"
#include "setup_process.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;

// A file of head, count line feeds and tail, written a piece at a time: the peak memory of a child
// counts what the test held when it forked the child, so the test holds no file whole.
void WriteBlankLines(const std::string& path, const std::string& head, size_t count, const std::string& tail)
{
    std::ofstream file(path, std::ios::binary);
    file << head;
    const std::string piece(64 << 10, '\n');
    for (size_t left = count; left > 0; left -= std::min(left, piece.size()))
        file.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
    file << tail;
}

class CommandLineDriveTableTest : public ::testing::Test
{
  protected:
    void TearDown() override { unsetenv("PELLARN_DRIVES"); }

    // The drive list with the table at path; a run that hangs is killed after the time limit.
    testing::SetupResult ListDrivesWith(const std::string& path) const
    {
        setenv("PELLARN_DRIVES", path.c_str(), 1);
        return testing::RunSetupProgram(PELLARN_SETUP_PROGRAM, {"--list-drives"}, output.Path(),
                                        std::chrono::seconds(20));
    }

    testing::TempFolder folder;
    testing::TempFolder output;
};

TEST_F(CommandLineDriveTableTest, AFileThatIsNoDriveTableEndsTheStartAtOnceWithAnErrorNamingIt)
{
    const std::string fifo = folder / "drives.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string zeroLink = folder / "zero.ini";
    fs::create_symlink("/dev/zero", zeroLink);
    // Blank lines, as the table's own comments might be: a table of this size lists no 24 drives.
    const std::string large = folder / "large.ini";
    WriteBlankLines(large, "", 16 << 20, "[C]\npath=/\n");
    const std::string sparse = folder / "sparse.ini";
    WriteHostFile(sparse, "[C]\npath=/\n");
    fs::resize_file(sparse, uint64_t{1} << 40);

    const std::string notRegular = ": cannot read the drive table: it is not a regular file\n";
    const std::string tooLarge =
        ": cannot read the drive table: it is larger than 1 MiB, too large for a drive table\n";
    const struct
    {
        std::string Path;
        std::string Error;
    } cases[] = {
        {fifo, fifo + notRegular},         {"/dev/zero", "/dev/zero" + notRegular},
        {zeroLink, zeroLink + notRegular}, {large, large + tooLarge},
        {sparse, sparse + tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto started = std::chrono::steady_clock::now();
        const testing::SetupResult result = ListDrivesWith(c.Path);
        EXPECT_EQ(result.Exit, 1) << "killed after the time limit, or ended otherwise";
        EXPECT_EQ(result.Err, c.Error);
        EXPECT_EQ(result.Out, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The resident memory of this process now.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        long kilobytes = 0;
        if (key == "VmRSS:" && status >> kilobytes)
            return kilobytes;
        status.ignore(4096, '\n');
    }
    return 0;
}

// The peak memory of the program that reads a table as large as one may be, over that of the program
// that reads a table of two lines: a few times the table's size at most. The fault this guards against
// parsed every line into a list first and took some 80 times the size, an error on line 1 included.
// A child's peak counts what it shared with this process before it became the program, so that must
// stay below the program's own.
TEST_F(CommandLineDriveTableTest, ATableAsLargeAsOneMayBeTakesMemoryInProportionToItsSize)
{
    const std::string table = "[C]\npath=/\n";
    const std::string small = folder / "small.ini";
    WriteHostFile(small, table);
    const std::string blankFirst = folder / "blank-first.ini";
    WriteBlankLines(blankFirst, "", MaxDriveTableBytes - table.size(), table);
    const std::string errorFirst = folder / "error-first.ini";
    WriteBlankLines(errorFirst, "nonsense", MaxDriveTableBytes - table.size() - 8, table);
    ASSERT_EQ(fs::file_size(blankFirst), MaxDriveTableBytes);
    ASSERT_EQ(fs::file_size(errorFirst), MaxDriveTableBytes);

    const testing::SetupResult baseline = ListDrivesWith(small);
    ASSERT_EQ(baseline.Exit, 0) << baseline.Err;
    ASSERT_LT(ResidentKilobytes(), baseline.PeakKilobytes) << "the program's peak is not what is measured";
    const testing::SetupResult read = ListDrivesWith(blankFirst);
    EXPECT_EQ(read.Exit, 0) << read.Err;
    EXPECT_EQ(read.Out, baseline.Out);
    const testing::SetupResult refused = ListDrivesWith(errorFirst);
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_EQ(refused.Err, errorFirst + ":1: malformed line\n");

    const long limitKilobytes = 4 * static_cast<long>(MaxDriveTableBytes / 1024);
    EXPECT_LT(read.PeakKilobytes - baseline.PeakKilobytes, limitKilobytes)
        << "peak " << read.PeakKilobytes << " KiB, with a small table " << baseline.PeakKilobytes << " KiB";
    EXPECT_LT(refused.PeakKilobytes - baseline.PeakKilobytes, limitKilobytes)
        << "peak " << refused.PeakKilobytes << " KiB, with a small table " << baseline.PeakKilobytes
        << " KiB";
}

} // namespace
} // namespace pellarn
