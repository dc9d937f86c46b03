// A card mapped by a drive table and unmounted in the middle of a run of the real program: the rest of
// the installation must not land in the bare folder that the card leaves behind on the system disk.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "setup_process.h"
#include "support/loop_cards.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::WriteHostFile;

constexpr int PayloadFileCount = 400;

// The program on C: with a payload of many files, and the card E: an ext4 image on a loop device
// mounted on a folder of the system disk, both named by a drive table.
class CommandLineUnmountedCardAsRoot : public testing::LoopCardsAsRoot
{
  protected:
    void SetUp() override
    {
        LoopCardsAsRoot::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        for (int i = 0; i < PayloadFileCount; ++i)
            WriteHostFile(Prog() / "pellarn2" / PayloadName(i),
                          std::string(16 << 10, static_cast<char>('a' + i % 26)));
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        const std::string device = AttachExt4Card("PELLCARD");
        ASSERT_FALSE(device.empty());
        card_ = MountCard(device, "card");
        WriteHostFile(folder_ / "drives.ini", "[C]\npath=" + (folder_ / "c") + "\ntype=fixed\n[E]\npath=" +
                                                  card_ + "\ntype=removable\nlabel=PELLCARD\n");
        setenv("PELLARN_DRIVES", (folder_ / "drives.ini").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("PELLARN_DRIVES");
        LoopCardsAsRoot::TearDown();
    }

    fs::path Prog() const { return fs::path(folder_ / "c") / "prog"; }
    static std::string PayloadName(int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "part-%03d.bin", i);
        return name;
    }

    // Whether a payload file has been made on the card.
    bool HoldsAPayloadFile() const
    {
        std::error_code error;
        for (fs::directory_iterator item(card_ + "/pellarn2", error), end; !error && item != end;
             item.increment(error))
            if (item->path().filename().string().starts_with("part-"))
                return true;
        return false;
    }

    std::string card_;
};

TEST_F(CommandLineUnmountedCardAsRoot, TheRunFailsAndNothingReachesTheFolderLeftBehind)
{
    const std::map<std::string, std::string> systemDrive = testing::HostTree(folder_ / "c");
    testing::ChildProcess run;
    const std::string log = folder_ / "run.log";
    ASSERT_TRUE(run.Start({(Prog() / "pellarn-setup").string(), "--drive", "E:", "--no-verify"}, log));

    // Looked for without a pause, since the whole copy takes well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HoldsAPayloadFile() && run.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(HoldsAPayloadFile()) << testing::ReadLog(log);
    // Held still while the card goes, so that the copy is caught in the middle whatever the machine's load.
    ASSERT_TRUE(run.Suspend()) << "the run ended before the card was unmounted:\n" << testing::ReadLog(log);
    ASSERT_EQ(umount2(card_.c_str(), MNT_DETACH), 0);
    run.Signal(SIGCONT);

    const std::optional<int> status = run.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << testing::ReadLog(log);
    ASSERT_TRUE(WIFEXITED(*status)) << testing::ReadLog(log);
    EXPECT_EQ(WEXITSTATUS(*status), 1) << testing::ReadLog(log);
    const std::string output = testing::ReadLog(log);
    EXPECT_EQ(output.find("completed"), std::string::npos) << output;
    EXPECT_NE(output.find("The system cannot find the path specified."), std::string::npos) << output;
    EXPECT_TRUE(fs::is_empty(card_)) << "the folder that the card left behind";
    EXPECT_EQ(testing::HostTree(folder_ / "c"), systemDrive);
}

} // namespace
} // namespace pellarn
