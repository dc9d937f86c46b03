// Cards that hold what a careful setup must not trip over: links that lead off the card, FIFOs and
// device-like entries, and files whose host mode says more than Windows attributes can.

#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/raised_text.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pellarn {
namespace {

using testing::HostExists;
using testing::ReadHostFile;
using testing::TempFolder;
using testing::WriteHostFile;

namespace fs = std::filesystem;

// Every path below a host folder, folders with a final "/", with the content of each file.
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            found[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            found[relative + "/"] = "";
        else
            found[relative] = ReadHostFile(it->path().string());
    }
    return found;
}

using testing::RaisedText;

// A card whose links lead to a folder outside it, which must come out of every operation unchanged.
class LinkedCardTest : public testing::CardTest
{
  protected:
    void SetUp() override
    {
        WriteHostFile(outside_ / "victim.txt", "outside");
        WriteHostFile(outside_ / "pellarn2.nds", "outside image");
        WriteHostFile(Host("src/pellarn2.nds"), "new image");
        WriteHostFile(Host("src/a/b.txt"), "payload");
        before_ = Contents(outside_.Path());
    }
    void Link(const std::string& target, const std::string& cardPath)
    {
        fs::create_directories(fs::path(Host(cardPath)).parent_path());
        fs::create_symlink(target, Host(cardPath));
    }
    void ExpectOutsideUnchanged() { EXPECT_EQ(Contents(outside_.Path()), before_); }
    std::string Outside(const std::string& name) const { return outside_ / name; }

  private:
    TempFolder outside_;
    std::map<std::string, std::string> before_;
};

TEST_F(LinkedCardTest, ALinkWhereAFileGoesIsReplacedByTheFile)
{
    Link(Outside("pellarn2.nds"), "pellarn2.nds");
    Link(Outside("victim.txt"), "pellarn2/a/b.txt");

    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\", "pellarn2.nds"));
    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\pellarn2\\", "a\\b.txt"));

    EXPECT_FALSE(fs::is_symlink(Host("pellarn2.nds")));
    EXPECT_EQ(ReadHostFile(Host("pellarn2.nds")), "new image");
    EXPECT_EQ(ReadHostFile(Host("pellarn2/a/b.txt")), "payload");
    ExpectOutsideUnchanged();
}

TEST_F(LinkedCardTest, ALinkWhereAFolderIsNeededIsAMissingPath)
{
    struct Case
    {
        const char* LinkAt;      // on the card
        const char* TargetDir;   // the copy's target folder
        const char* EnsureFirst; // a folder made before the copy, as the install run does
        const char* Through;     // a folder path that passes the link
    };
    const Case cases[] = {
        {"pellarn2", "E:\\pellarn2\\", "E:\\pellarn2\\a\\", "E:\\pellarn2\\"},
        {"pellarn2/a", "E:\\pellarn2\\", "E:\\pellarn2\\a\\", "E:\\pellarn2\\a\\"},
        {"deep/er", "E:\\deep\\er\\x\\", "E:\\deep\\er\\x\\a\\", "E:\\deep\\er\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LinkAt);
        fs::remove_all(Host("pellarn2"));
        fs::remove_all(Host("deep"));
        Link(Outside(""), c.LinkAt);
        EnsureFolder(c.EnsureFirst);
        const std::string text =
            RaisedText([&] { static_cast<void>(CopyFileTo("E:\\src\\", c.TargetDir, "a\\b.txt")); });
        EXPECT_NE(text.find("The system cannot find the path specified. を作成できません"), std::string::npos)
            << text;
        const std::string through = c.Through;
        EXPECT_EQ(MakeFolderPath(through + "new"), ErrorPathNotFound);
        EXPECT_EQ(MakeFolder(through + "new"), ErrorPathNotFound);
        EXPECT_EQ(RenamePath("E:\\src\\a\\b.txt", through + "moved.txt"), ErrorPathNotFound);
        EXPECT_EQ(RemoveFile(through + "victim.txt"), ErrorPathNotFound);
        EXPECT_EQ(CopyWholeFile("E:\\src\\a\\b.txt", through + "victim.txt"), ErrorPathNotFound);
        ExpectOutsideUnchanged();
    }
}

TEST_F(LinkedCardTest, TheTreeRemovalAndTheMoveTakeLinksThemselves)
{
    // The installation folder itself a link off the card: only the link goes.
    Link(Outside(""), "pellarn2");
    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_FALSE(HostExists(Host("pellarn2")));
    ExpectOutsideUnchanged();

    // Links inside the tree, one to a sibling folder that the removal takes first, one dangling.
    WriteHostFile(Host("pellarn2/a/file"), "x");
    Link(Outside(""), "pellarn2/off");
    Link(Outside("victim.txt"), "pellarn2/a/victim");
    Link("../a", "pellarn2/z/toa");
    Link("gone", "pellarn2/dangling");
    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_FALSE(HostExists(Host("pellarn2")));
    ExpectOutsideUnchanged();

    // A move into a backup folder that is a link: nothing is written there and the source stays.
    WriteHostFile(Host("pellarn2.nds"), "old image");
    Link(Outside(""), "backup");
    MoveFileTo("E:\\", "E:\\backup\\", "pellarn2.nds");
    EXPECT_EQ(ReadHostFile(Host("pellarn2.nds")), "old image");
    ExpectOutsideUnchanged();

    // A move of an image that is a link carries nothing of the outside onto the card.
    fs::remove(Host("pellarn2.nds"));
    Link(Outside("victim.txt"), "pellarn2.nds");
    MoveFileTo("E:\\", "E:\\bak\\", "pellarn2.nds");
    EXPECT_FALSE(HostExists(Host("bak/pellarn2.nds")));
    ExpectOutsideUnchanged();
}

// Runs the call with a deadline: a call that blocks on a FIFO fails the test instead of hanging it,
// and the FIFOs are then opened from here so that the call can return.
class FifoCardTest : public testing::CardTest
{
  protected:
    void MakeFifo(const std::string& cardPath)
    {
        fs::create_directories(fs::path(Host(cardPath)).parent_path());
        ASSERT_EQ(mkfifo(Host(cardPath).c_str(), 0666), 0);
        fifos_.push_back(Host(cardPath));
    }
    void WithinDeadline(const std::function<void()>& call)
    {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return done.get();
        ADD_FAILURE() << "the operation blocked on a FIFO";
        for (const std::string& fifo : fifos_)
            close(open(fifo.c_str(), O_RDWR | O_NONBLOCK));
        done.wait();
    }

  private:
    std::vector<std::string> fifos_;
};

TEST_F(FifoCardTest, NoOperationOpensAFifoForItsData)
{
    MakeFifo("src/fifo");
    MakeFifo("dst/fifo");
    MakeFifo("root/pellarn2.nds");
    WriteHostFile(Host("src/data"), "data");

    WithinDeadline([&] {
        EXPECT_EQ(FileSizeOf("E:\\src\\fifo"), 0);
        EXPECT_EQ(RaisedText([] { static_cast<void>(CopyFileTo("E:\\src\\", "E:\\out\\", "fifo")); }),
                  "ファイル \"E:\\src\\fifo\". Access is denied. は開けません");
        EXPECT_FALSE(HostExists(Host("out/fifo")));
        MoveFileTo("E:\\root\\", "E:\\bak\\", "pellarn2.nds");
        EXPECT_FALSE(HostExists(Host("bak/pellarn2.nds")));
    });
    WithinDeadline([&] {
        const std::string text =
            RaisedText([] { static_cast<void>(CopyFileTo("E:\\src\\", "E:\\dst\\", "fifo")); });
        EXPECT_NE(text.find("は開けません"), std::string::npos) << text;
        // A FIFO where the file goes is not written into.
        WriteHostFile(Host("src2/fifo"), "file");
        EXPECT_EQ(RaisedText([] { static_cast<void>(CopyFileTo("E:\\src2\\", "E:\\dst\\", "fifo")); }),
                  "ファイル \"E:\\dst\\fifo\". Access is denied. を作成できません");
    });
    DeleteFolderTree("E:\\dst\\");
    EXPECT_FALSE(HostExists(Host("dst")));
}

class HostModeTest : public testing::CardTest
{
};

TEST_F(HostModeTest, TheMoveCarriesTheReadOnlyAttributeAndNoOtherModeBits)
{
    WriteHostFile(Host("root/plain.nds"), "p");
    WriteHostFile(Host("root/locked.nds"), "l");
    chmod(Host("root/plain.nds").c_str(), 06777);
    chmod(Host("root/locked.nds").c_str(), 04555);

    MoveFileTo("E:\\root\\", "E:\\bak\\", "plain.nds");
    MoveFileTo("E:\\root\\", "E:\\bak\\", "locked.nds");

    struct stat plain, locked;
    ASSERT_EQ(stat(Host("bak/plain.nds").c_str(), &plain), 0);
    ASSERT_EQ(stat(Host("bak/locked.nds").c_str(), &locked), 0);
    const mode_t fresh = 0666 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    EXPECT_EQ(plain.st_mode & 07777, fresh);
    EXPECT_EQ(locked.st_mode & 07777, fresh & 0555);
    EXPECT_EQ(ReadPathAttributes("E:\\bak\\locked.nds").Attributes & FileAttributeReadOnly,
              FileAttributeReadOnly);
    EXPECT_FALSE(HostExists(Host("root/plain.nds")));
}

TEST_F(HostModeTest, FilesWhoseNamesMakeThemHiddenCanBeCopiedOverAgain)
{
    WriteHostFile(Host("src/.config"), "first");
    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\dst\\", ".config"));
    WriteHostFile(Host("src/.config"), "second");
    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\dst\\", ".config"));
    EXPECT_EQ(ReadHostFile(Host("dst/.config")), "second");
}

} // namespace
} // namespace pellarn
