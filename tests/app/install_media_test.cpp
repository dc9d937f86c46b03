// The install run onto real media that misbehave: a card that fills up and a write-protected card.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "install_run_fixture.h"
#include "support/private_mounts.h"

namespace pellarn {
namespace {

using testing::WriteHostFile;
namespace fs = std::filesystem;

// A card E: that is a small tmpfs of its own, holding an earlier installation.
class InstallOnTmpfsAsRoot : public InstallRunFixture
{
  protected:
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
        ASSERT_EQ(mount("pellarn-card", Card().c_str(), "tmpfs", 0, "size=512k"), 0);
        mounts_.push_back(Card().string());
        WriteEarlierInstallation();
        WriteImages();
        WritePayload("small.dat", "small");
        WritePayload("big/sounds.bin", std::string(600 << 10, 'x')); // more than the card holds
        WritePayload("z.dat", "last");
    }
    void TearDown() override
    {
        testing::UnmountAll(mounts_);
        InstallRunFixture::TearDown();
    }
    void RemountReadOnly()
    {
        ASSERT_EQ(mount(nullptr, Card().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

  private:
    std::vector<std::string> mounts_;
};

TEST_F(InstallOnTmpfsAsRoot, ACardThatFillsStopsTheCopyAndKeepsTheBackup)
{
    const auto earlier = Tree(Card() / "pellarn2");
    presses = 2;
    std::string captionAtError, expectedCaption;
    betweenPresses = [&](TMain& m) {
        captionAtError = m.Caption();
        EXPECT_FALSE(app.Terminated()) << "the window waits, ready";
        const auto big = std::find(m.InstallList.begin(), m.InstallList.end(), "big\\sounds.bin");
        ASSERT_NE(big, m.InstallList.end());
        expectedCaption = "Copy... " + std::to_string(big - m.InstallList.begin() + 1) + " / 3";
    };
    Install(nullptr, 2);

    const std::vector<ShownDialog>& shown = app.ShownDialogs();
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(shown[i].Kind, DialogKind::Error);
        EXPECT_EQ(shown[i].Text, "システムエラー。コード：112.\r\nThere is not enough space on the disk.");
    }
    EXPECT_EQ(captionAtError, expectedCaption) << "the counter of the file that failed";
    // Each press made its own backup; the first holds the earlier installation whole.
    const std::vector<std::string> backups = BackupFolders();
    ASSERT_EQ(backups.size(), 2u);
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    backedUp["pellarn2_DirectBoot.backup.nds"] = "old direct boot";
    EXPECT_EQ(Tree(Card() / backups[0]), backedUp);
    EXPECT_EQ(fs::file_size(Card() / "pellarn2/big/sounds.bin"), 0u) << "nothing written of the file";
}

struct LanguageCase
{
    const char* Mode;
    const char* Caption;
    const char* Message;
};

class WriteProtectedCardAsRoot : public InstallOnTmpfsAsRoot,
                                 public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(WriteProtectedCardAsRoot, FailsTheBackupAndStaysAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(RemountReadOnly());
    const auto before = Tree(Card());
    Install(nullptr, 1, GetParam().Mode);

    EXPECT_EQ(ShownTexts(app).back(), GetParam().Message);
    EXPECT_EQ(app.ShownDialogs().back().Kind, DialogKind::Message);
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(Tree(Card()), before);
    ASSERT_FALSE(recorder->Steps.empty());
    EXPECT_EQ(recorder->Steps.back().Caption, GetParam().Caption);
    EXPECT_TRUE(recorder->Steps.back().BarShown);
    EXPECT_EQ(recorder->Steps.back().Position, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WriteProtectedCardAsRoot,
    ::testing::Values(LanguageCase{"0", "Backup files...",
                                   "The installation was discontinued because it had failed "
                                   "in the backup.\r\n"
                                   "Is not the folder at the installation destination opened?"},
                      LanguageCase{"1", "ファイルをバックアップしています…",
                                   "バックアップに失敗したので中止しました。\r\n"
                                   "インストール先フォルダを開いていないか確認してください。"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        return std::string(info.param.Mode) == "0" ? "English" : "Japanese";
    });

} // namespace
} // namespace pellarn
