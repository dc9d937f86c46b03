// The command line on a real card: an ext4 image on a loop device that reports itself removable,
// found by the detection in a mount namespace of the test's own, with the program on the system drive.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "setup_process.h"
#include "support/loop_cards.h"
#include "support/mounted_card.h"

namespace pellarn {
namespace {

namespace fs = std::filesystem;
using testing::FindMount;
using testing::ReadHostFile;
using testing::WriteHostFile;

// The last lines a successful English run writes to standard error, ejected or not; an ejected
// card adds one more line after them.
const std::string Completion = "The installation was completed.\n"
                               "Please execute pellarn2.nds after taking out the SD card.\n";

// The loop device stays attached for the whole test while the mount comes and goes: an eject takes
// away the mount at point_, and PutCardIn mounts the same device_ again with its files as they
// were left.
class CommandLineEjectAsRoot : public testing::LoopCardsAsRoot
{
  protected:
    void SetUp() override
    {
        LoopCardsAsRoot::SetUp();
        // A skip or a fatal failure in the base returns only from the base's SetUp, so it has to
        // be asked for here, or the rest would run without its preparation.
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(Prog());
        fs::copy_file(PELLARN_SETUP_PROGRAM, Prog() / "pellarn-setup");
        WriteHostFile(Prog() / "pellarn2/system/pellarn.ini", "payload");
        WriteHostFile(Prog() / "pellarn2.nds", "new image");
        device_ = AttachExt4Card("PELLCARD");
        ASSERT_FALSE(device_.empty());
        ASSERT_NO_FATAL_FAILURE(ShowAsRemovable(device_));
        PutCardIn();
        // No part of the payload: it must outlive each run unchanged, and it is the file held open
        // to make the card busy.
        WriteHostFile(point_ + "/photos/holiday.jpg", "mine");
    }

    fs::path Prog() const { return folder_ / "prog"; }
    void PutCardIn() { point_ = MountCard(device_, "PELLCARD"); }

    // Runs the copy in Prog(), not the built program, so that the payload and the INI file the
    // tests write lie beside it.
    testing::SetupResult Run(const std::vector<std::string>& arguments) const
    {
        return testing::RunSetupProgram((Prog() / "pellarn-setup").string(), arguments, output_.Path());
    }

    // The card's drive as the program's own drive list names it.
    std::string CardDrive() const
    {
        std::istringstream lines(Run({"--list-drives"}).Out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("Removable [PELLCARD]") != std::string::npos)
                return line.substr(0, 2);
        return "";
    }

    std::string device_;
    std::string point_;
    testing::TempFolder output_;
};

TEST_F(CommandLineEjectAsRoot, TheCardIsEjectedWhenDoneUnlessItIsBusyOrTheOptionSaysNo)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Options;
        bool HoldAFile;
        bool Ejected;
        // Leaves eject unset, so the cases that keep this text show what the program does by
        // default.
        const char* Ini = "[system]\r\nisJP=0\r\n";
    };
    const Case cases[] = {
        {"ejected", {}, false, true},
        {"--no-eject", {"--no-eject"}, false, false},
        {"eject=0 in the INI file", {}, false, false, "[system]\r\neject=0\r\n"},
        {"busy", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The end of a pass remounts only after an expected eject; a card ejected against
        // expectation is put back here for the next case.
        if (!FindMount(point_))
            PutCardIn();
        // Without this, the payload check below could pass on the folder an earlier case
        // installed.
        fs::remove_all(point_ + "/pellarn2");
        WriteHostFile(Prog() / "pellarn-setup.ini", c.Ini);
        const std::string drive = CardDrive();
        ASSERT_EQ(drive.size(), 2u) << "the card is not listed";
        // An open descriptor keeps the file system from being unmounted. O_CLOEXEC keeps the setup
        // program from inheriting it, so the holder is this test alone.
        const int held =
            c.HoldAFile ? ::open((point_ + "/photos/holiday.jpg").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        std::vector<std::string> arguments = {"--drive", drive};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        const testing::SetupResult run = Run(arguments);
        if (held >= 0)
            ::close(held);

        // A busy card is no error of the installation: that case must exit with 0 too.
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(!FindMount(point_), c.Ejected) << "the card's file system is gone from the mount table";
        const std::string ending = Completion + (c.Ejected ? "The SD card can be taken out now.\n" : "");
        // With a shorter text the subtraction below would wrap around and substr would throw.
        ASSERT_GE(run.Err.size(), ending.size());
        EXPECT_EQ(run.Err.substr(run.Err.size() - ending.size()), ending) << run.Err;
        // The note belongs to an eject that was tried and failed; where an option or the INI file
        // turned it off, nothing is said.
        EXPECT_EQ(run.Err.find("The SD card was not ejected: ") != std::string::npos, c.HoldAFile) << run.Err;
        // Mounted again, the card shows what really reached the device before the eject.
        if (c.Ejected)
            PutCardIn();
        EXPECT_EQ(ReadHostFile(point_ + "/pellarn2/system/pellarn.ini"), "payload");
        EXPECT_EQ(ReadHostFile(point_ + "/pellarn2.nds"), "new image");
        EXPECT_EQ(ReadHostFile(point_ + "/photos/holiday.jpg"), "mine");
    }
}

TEST_F(CommandLineEjectAsRoot, InJapaneseTheCardThatStaysIsExplainedInJapanese)
{
    WriteHostFile(Prog() / "pellarn-setup.ini", "[system]\r\nisJP=1\r\n");
    const std::string drive = CardDrive();
    ASSERT_EQ(drive.size(), 2u) << "the card is not listed";
    const int held = ::open((point_ + "/photos/holiday.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const testing::SetupResult run = Run({"--drive", drive});
    ::close(held);

    ASSERT_EQ(run.Exit, 0) << run.Err;
    const size_t note = run.Err.find("SDカードは取り出されませんでした: " + drive + " ");
    ASSERT_NE(note, std::string::npos) << run.Err;
    // Cuts the note to its own line, so the checks below do not see the rest of the output.
    const std::string line = run.Err.substr(note, run.Err.find('\n', note) - note);
    EXPECT_NE(line.find("使われています"), std::string::npos) << line;
    // Beyond the drive, the device and the mount point, no English word.
    for (const char* english : {" is ", " in use", "close", "unmount ", "UDisks2 could"})
        EXPECT_EQ(line.find(english), std::string::npos) << line;
    // Both English eject messages, the refusal and the success, begin with these words.
    EXPECT_EQ(run.Err.find("The SD card"), std::string::npos) << run.Err;
}

} // namespace
} // namespace pellarn
