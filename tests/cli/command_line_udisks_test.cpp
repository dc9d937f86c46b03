// The command line where UDisks2 runs: a card on a loop device that UDisks2 marks for automounting, left
// unmounted as a desktop without an automounter leaves it, with udisksd started by the test in its own
// namespaces.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/posix/mountinfo.h"
#include "setup_process.h"
#include "support/loop_cards.h"
#include "support/udisks_daemon.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::WriteHostFile;

// Unlike the tests with a drive table, this one sets no PELLARN_DRIVES, so the card's letter is
// not known beforehand and has to be read from the program's own list.
class CommandLineUdisksAsRoot : public testing::UdisksCardsAsRoot
{
  protected:
    void SetUp() override
    {
        UdisksCardsAsRoot::SetUp();
        // A skip or a fatal failure in the base's SetUp returns only from that method, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/system/pellarn.ini", "payload");
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        WriteHostFile(Prog() / "pellarn-setup.ini", "[system]\r\nisJP=0\r\n");
        device_ = AttachExt4Card("PELLCARD");
        ASSERT_FALSE(device_.empty());
        ASSERT_NO_FATAL_FAILURE(ShowAsRemovable(device_));
        // Comes last, since the daemon is started with a hint for this very device, which must be
        // attached and shown as removable by then.
        ASSERT_NO_FATAL_FAILURE(udisks_.Start({{device_, testing::CardHint::Automount}}, mounted_));
    }

    fs::path Prog() const { return folder_ / "prog"; }

    testing::SetupResult Run(const std::vector<std::string>& arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output_.Path());
    }

    // Empty while the card is not mounted, which the test uses both before the first run and after
    // the ejection.
    std::string MountPointOfCard() const { return MountPointOf(device_); }

    std::string device_;
    testing::TempFolder output_;
};

// The two runs build on each other: listing the drives mounts the card and leaves it mounted, and
// the installation then goes to that letter and ends by ejecting it.
TEST_F(CommandLineUdisksAsRoot, TheCardIsMountedForTheDriveListInstalledToAndEjectedThroughUdisks)
{
    // Shows that the mount found after the first run is that run's doing.
    ASSERT_EQ(MountPointOfCard(), "");
    const testing::SetupResult listed = Run({"--list-drives"});
    ASSERT_EQ(listed.Exit, 0) << listed.Err;
    const std::string point = MountPointOfCard();
    ASSERT_EQ(point, "/media/root/PELLCARD") << udisks_.Logs();
    // Noted at once, as the assertions that follow can end the test while the card is still
    // mounted.
    mounted_.push_back(point);
    std::string drive;
    std::istringstream lines(listed.Out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Removable [PELLCARD]") != std::string::npos)
            drive = line.substr(0, 2);
    ASSERT_EQ(drive.size(), 2u) << listed.Out;

    const testing::SetupResult run = Run({"--drive", drive});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const std::string ending = "The SD card can be taken out now.\n";
    ASSERT_GE(run.Err.size(), ending.size()) << run.Err;
    EXPECT_EQ(run.Err.substr(run.Err.size() - ending.size()), ending) << run.Err;
    EXPECT_EQ(MountPointOfCard(), "");
    // Asked of UDisks2 as well as of the mount table, so that both must agree that the card is
    // gone.
    EXPECT_TRUE(udisks_.BlockOf(device_).MountPoints.empty());

    // What was written reached the card before it was let go.
    const std::string check = MountCard(device_, "check");
    // Read through a new mount of the device, not through the mount point that the program wrote
    // to.
    EXPECT_EQ(ReadHostFile(check + "/pellarn2/system/pellarn.ini"), "payload");
    EXPECT_EQ(ReadHostFile(check + "/pellarn2.nds"), "new image");
}

} // namespace
} // namespace pellarn
