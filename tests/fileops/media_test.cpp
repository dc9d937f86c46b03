// The file operations on the media that cards really carry and on cards that fail: FAT through FUSE,
// exFAT, a card that vanishes in the middle of a read.

#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/failing_card.h"
#include "support/fat_cards.h"
#include "support/raised_text.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pellarn {
namespace {

using testing::ReadHostFile;
using testing::TempFolder;
using testing::TestDrives;
using testing::WriteHostFile;
namespace fs = std::filesystem;

using testing::RaisedText;

// Source files on drive C:, the card on drive E:.
std::map<char, std::string> Drives(const std::string& source, const std::string& card)
{
    return {{'C', "path=" + source + "\ntype=fixed\n"}, {'E', "path=" + card + "\ntype=removable\n"}};
}

class FatMediaAsRoot : public ::testing::Test
{
};

TEST_F(FatMediaAsRoot, CopiesOntoFatWhereTheLengthCannotBeSetAhead)
{
    testing::FatCard card;
    REQUIRE_CARD(card);
    TempFolder source;
    TestDrives drives(Drives(source.Path(), card.Path()));
    WriteHostFile(source / "MixedCase.TXT", "mixed");
    WriteHostFile(source / "a rather long file name.data", std::string(300000, 'L'));
    WriteHostFile(source / "Sub Folder/Inner.Bin", std::string(70000, 'i'));
    WriteHostFile(source / "empty", "");

    for (const char* name :
         {"MixedCase.TXT", "a rather long file name.data", "Sub Folder\\Inner.Bin", "empty"})
        EXPECT_TRUE(CopyFileTo("C:\\", "E:\\pellarn2\\", name));
    // Copied over again: the files stand there now, shorter targets must grow and longer ones shrink.
    WriteHostFile(source / "MixedCase.TXT", "now a longer text than before");
    WriteHostFile(source / "a rather long file name.data", "short");
    EXPECT_TRUE(CopyFileTo("C:\\", "E:\\pellarn2\\", "MixedCase.TXT"));
    EXPECT_TRUE(CopyFileTo("C:\\", "E:\\pellarn2\\", "a rather long file name.data"));

    EXPECT_EQ(ReadHostFile(card / "pellarn2/MixedCase.TXT"), "now a longer text than before");
    EXPECT_EQ(ReadHostFile(card / "pellarn2/a rather long file name.data"), "short");
    EXPECT_EQ(ReadHostFile(card / "pellarn2/Sub Folder/Inner.Bin"), std::string(70000, 'i'));
    EXPECT_EQ(fs::file_size(card / "pellarn2/empty"), 0u);
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(card / "pellarn2"))
        names.insert(item.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"MixedCase.TXT", "a rather long file name.data", "Sub Folder",
                                            "empty"}));

    // A folder renamed keeps what it holds, which fusefat's own rename of a folder would lose.
    EXPECT_EQ(RenamePath("E:\\pellarn2", "E:\\pellarn2_Backup20240105-090307"), ErrorSuccess);
    EXPECT_FALSE(fs::exists(card / "pellarn2"));
    EXPECT_EQ(ReadHostFile(card / "pellarn2_Backup20240105-090307/Sub Folder/Inner.Bin"),
              std::string(70000, 'i'));
    EXPECT_EQ(ReadHostFile(card / "pellarn2_Backup20240105-090307/MixedCase.TXT"),
              "now a longer text than before");
    EXPECT_EQ(RenamePath("E:\\pellarn2_Backup20240105-090307", "E:\\pellarn2_Backup20240105-090307"),
              ErrorAlreadyExists);

    DeleteFolderTree("E:\\pellarn2_Backup20240105-090307\\");
    EXPECT_TRUE(fs::is_empty(card.Path()) || !fs::exists(card / "pellarn2_Backup20240105-090307"));
}

TEST_F(FatMediaAsRoot, ExfatTakesJapaneseNames)
{
    testing::ExfatCard card;
    REQUIRE_CARD(card);
    TempFolder source;
    TestDrives drives(Drives(source.Path(), card.Path()));
    WriteHostFile(source / "写真/テスト.txt", "日本語");
    EXPECT_TRUE(CopyFileTo("C:\\", "E:\\pellarn2\\", "写真\\テスト.txt"));
    EXPECT_EQ(ReadHostFile(card / "pellarn2/写真/テスト.txt"), "日本語");
    EXPECT_EQ(FileSizeOf("E:\\pellarn2\\写真\\テスト.txt"), 9);
    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_FALSE(fs::exists(card / "pellarn2"));
}

class FailingMediaAsRoot : public ::testing::Test
{
};

// A file of 2 GiB and more whose card is pulled out while it is read: the target is left empty, not
// at its full length full of zeros.
TEST_F(FailingMediaAsRoot, AReadThatFailsLeavesTheTargetEmptyWhateverItsSize)
{
    testing::FailingCard card;
    REQUIRE_CARD(card);
    TempFolder target;
    TestDrives drives(Drives(target.Path(), card.Path()));
    constexpr int64_t size = (int64_t{5} << 30) / 2; // 2.5 GiB, sparse on the card's backing folder
    {
        const int fd = open((card.Backing() + "/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    auto copy = std::async(std::launch::async, [] {
        return RaisedText([] { static_cast<void>(CopyFileTo("E:\\", "C:\\", "big.bin")); });
    });
    // Pull the card once the copy has started to read it: the target has its length then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st = {};
    while ((stat((target / "big.bin").c_str(), &st) != 0 || st.st_size != size) &&
           std::chrono::steady_clock::now() < deadline &&
           copy.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    card.Vanish();
    EXPECT_EQ(copy.get(), "ストリームからの読み込みエラー");
    ASSERT_EQ(stat((target / "big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(FailingMediaAsRoot, AWriteThatFailsKeepsTheReservedLengthAndFlushingAVanishedCardFails)
{
    testing::FailingCard card({.FailWritesAfterBytes = 100000});
    REQUIRE_CARD(card);
    TempFolder source;
    TestDrives drives(Drives(source.Path(), card.Path()));
    WriteHostFile(source / "data.bin", std::string(300000, 'd'));
    EXPECT_EQ(RaisedText([] { static_cast<void>(CopyFileTo("C:\\", "E:\\", "data.bin")); }),
              "ストリームへの書き込みエラー");
    EXPECT_EQ(fs::file_size(card.Backing() + "/data.bin"), 300000u);
    EXPECT_EQ(FlushVolume("E:\\"), ErrorSuccess);
    card.Vanish();
    EXPECT_NE(FlushVolume("E:\\"), ErrorSuccess);
}

} // namespace
} // namespace pellarn
