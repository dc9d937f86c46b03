// The request that both front-ends start from for a drive, before the window's boxes or the command
// line's flags change it.

#include "install/install_request.h"

#include "install/run_mark.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

namespace pellarn {
namespace {

class DefaultInstallRequestTest : public testing::CardTest
{
};

TEST_F(DefaultInstallRequestTest, NamesTheFoldersAndTakesTheLanguagesPacksAndTheSwitches)
{
    RunSwitches switches;
    switches.Eject = false;
    const InstallRequest request = DefaultInstallRequest("E:", "C:\\prog\\pellarn-setup", 1, switches);
    EXPECT_EQ(request.SelDrive, "E:");
    EXPECT_EQ(request.ProgramFolder, "C:\\prog\\");
    EXPECT_EQ(request.SourceDir, "C:\\prog\\pellarn2\\");
    EXPECT_EQ(request.TargetDir, "E:\\pellarn2\\");
    EXPECT_TRUE(request.Options.Set932JPN);
    EXPECT_FALSE(request.Options.Set101FRA);
    EXPECT_TRUE(request.CreateMemoFolder);
    EXPECT_TRUE(request.Verify);
    EXPECT_FALSE(request.Eject);
    EXPECT_FALSE(request.Backup) << "nothing to back up on an empty card";
}

TEST_F(DefaultInstallRequestTest, BacksUpAnInstallationButNotAHalfWrittenOne)
{
    testing::WriteHostFile(Host("pellarn2/version.dat"), "\x08\x02");
    EXPECT_TRUE(DefaultInstallRequest("E:", "C:\\prog\\pellarn-setup", 0, {}).Backup);

    // A run without backup was cut off while it wrote: its recovery removes the folder first.
    testing::WriteHostFile(Host(RunMarkName), FormatRunMark(RunMark{}));
    EXPECT_FALSE(DefaultInstallRequest("E:", "C:\\prog\\pellarn-setup", 0, {}).Backup);
}

TEST(ExtractFilePathTest, KeepsEverythingUpToTheLastSeparator)
{
    EXPECT_EQ(ExtractFilePath("C:\\prog\\pellarn-setup"), "C:\\prog\\");
    EXPECT_EQ(ExtractFilePath("C:pellarn-setup"), "C:");
    EXPECT_EQ(ExtractFilePath("pellarn-setup"), "");
}

} // namespace
} // namespace pellarn
