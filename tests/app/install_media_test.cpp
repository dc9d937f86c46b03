// The install run onto real media: a card that fills up, a write-protected card, a card that fails or
// is pulled out in the middle of the copy, and the FAT and exFAT file systems that cards carry.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "install_run_fixture.h"
#include "support/failing_card.h"
#include "support/fat_cards.h"
#include "support/private_mounts.h"

namespace pellarn {
namespace {

using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

TEST_F(InstallOnTmpfsAsRoot, ACardThatFillsStopsTheCopyAndKeepsTheBackup)
{
    // Read before the run, which moves the folder away.
    const auto earlier = Tree(Card() / "pellarn2");
    presses = 2;
    std::string captionAtError, expectedCaption;
    // Runs after the first press has failed and before the second, the one moment when the caption
    // of the failure can still be seen.
    betweenPresses = [&](TMain& m) {
        captionAtError = m.Caption();
        EXPECT_FALSE(app.Terminated()) << "the window waits, ready";
        const auto big = std::find(m.InstallList.begin(), m.InstallList.end(), "big\\sounds.bin");
        ASSERT_NE(big, m.InstallList.end());
        // The place of the big file in the list is looked up and not assumed. The counter starts
        // at one: at index 2 the caption would be "Copy... 3 / 3".
        expectedCaption = "Copy... " + std::to_string(big - m.InstallList.begin() + 1) + " / 3";
    };
    // Installed anyway on a card too small, and the backup kept; the second press installs anyway too.
    Answers = {TModalResult::Yes, TModalResult::No, TModalResult::Yes};
    Install(nullptr, 6);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 7u);
    // Index 2 is the error of the first press and index 6 that of the second, which is also the
    // last dialog of the run.
    for (size_t i : {2u, 6u}) {
        EXPECT_EQ(shown[i].Kind, DialogKind::Error);
        EXPECT_EQ(shown[i].Text, "システムエラー。コード：112.\r\nThere is not enough space on the disk.");
    }
    EXPECT_EQ(captionAtError, expectedCaption) << "the counter of the file that failed";
    // The second press removes what the first left half-written instead of backing it up, and says so.
    const std::vector<std::string> backups = BackupFolders();
    // Two presses but one backup: a second folder would mean that the half-written installation
    // had been saved as if it were a good one.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(shown[4].Kind, DialogKind::Message);
    EXPECT_EQ(shown[4].Text,
              "The last run of the setup on E: did not finish.\r\nIts unfinished E:\\pellarn2\\ was "
              "removed.\r\nThe earlier installation is kept in E:\\" +
                  backups[0] + "\\");
    // The backup holds the old folder's files as they were, plus the two old images from beside it
    // under their ".backup" names.
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    backedUp["pellarn2_DirectBoot.backup.nds"] = "old direct boot";
    EXPECT_EQ(Tree(Card() / backups[0]), backedUp);
    // The file exists because it is created before its content is written.
    EXPECT_EQ(fs::file_size(Card() / "pellarn2/big/sounds.bin"), 0u) << "nothing written of the file";
}

// What the run is given and must show in one language. Mode is handed to Install as text, "0" for
// English and "1" for Japanese.
struct LanguageCase
{
    const char* Mode;
    const char* Caption;
    const char* Message;
};

// Joins the tmpfs card with the language parameter, so that one test body serves both languages.
class WriteProtectedCardAsRoot : public InstallOnTmpfsAsRoot,
                                 public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(WriteProtectedCardAsRoot, FailsTheBackupAndStaysAsItWas)
{
    // A fatal assertion inside a helper returns only from the helper. The macro ends the test as
    // well, which would otherwise run on against a writable card.
    ASSERT_NO_FATAL_FAILURE(RemountReadOnly());
    const auto before = Tree(Card());
    Answers = {TModalResult::Yes}; // to install onto a card too small
    Install(nullptr, 2, GetParam().Mode);

    EXPECT_EQ(ShownTexts().back(), GetParam().Message);
    // A failed backup is told in a plain message and ends the program, unlike a failed copy, which
    // shows an error and leaves the window ready for another press.
    EXPECT_EQ(ShownDialogs().back().Kind, DialogKind::Message);
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(Tree(Card()), before);
    // Guards the calls of back() below, which are undefined on an empty vector.
    ASSERT_FALSE(recorder->Steps.empty());
    EXPECT_EQ(recorder->Steps.back().Caption, GetParam().Caption);
    EXPECT_TRUE(recorder->Steps.back().BarShown);
    // The backup step is the last one recorded and its bar has not moved, so the copy was never
    // begun.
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
        // The result becomes part of the test's name, where GoogleTest takes only letters, digits
        // and underscores.
        return std::string(info.param.Mode) == "0" ? "English" : "Japanese";
    });

// The payload of the demo: names that FAT keeps as long names, mixed case, nested folders.
void WriteDemoPayload(InstallRunFixture& run,
                      const std::function<void(const std::string&, const std::string&)>& write)
{
    // The files go through write alone; the cast marks the parameter as unused on purpose.
    static_cast<void>(run);
    write("system/Pellarn.INI", "settings");
    // The sizes matter to the failing cards below: this file alone is larger than the 150000 bytes
    // after which they give up.
    write("system/sc88proe.bin", std::string(200000, 's'));
    write("language/messages.932", "messages");
    write("language/chrglyph.101", std::string(5000, 'g'));
    write("skins/def_936.skn", "skin");
    write("fonts/tfontjpn/Font Of Many Words.glf", std::string(70000, 'f'));
    write("extlink/TextEdit/_te.TextEdit.nds", "editor");
    write("extlink/ImageView.nds", "viewer");
    write("launch/Calculator.NDS", "calculator");
    write("read me first.txt", "read me");
}

class InstallOnMountedCardAsRoot : public InstallRunFixture
{
  protected:
    void SetUp() override
    {
        // The base comes first, since the images and the payload are written into the folders it
        // prepares.
        InstallRunFixture::SetUp();
        WriteImages();
        WriteDemoPayload(*this, [this](const std::string& path, const std::string& content) {
            WritePayload(path, content);
        });
    }
    // Every component chosen, so that the whole payload is installed.
    static void CheckEveryOption(TMain& m)
    {
        // A click toggles a box, so one that is already checked must be left alone or it would be
        // switched off.
        for (TCheckBox* option : {&m.Set101FRAChk, &m.Set866RUSChk, &m.Set932JPNChk, &m.Set936CHSChk,
                                  &m.Set949KORChk, &m.Set950CHTChk})
            if (!option->Checked())
                UserClick(*option);
    }
    // The card's tree after a whole install of the payload.
    std::map<std::string, std::string> InstalledPayload() const
    {
        // The expected tree is read from the payload's files on disk, so files that a test adds
        // are included. It matches the card only when no component is left out.
        auto tree = Tree(Payload());
        return tree;
    }
    // An earlier installation written straight to the card's files.
    void WriteEarlierInstallationAt(const std::filesystem::path& card)
    {
        WriteHostFile((card / "pellarn2/old.dat").string(), "old");
        WriteHostFile((card / "pellarn2/extlink/old.plg").string(), std::string(50000, 'o'));
        // The length is given because the text holds zero bytes; without it the string would end
        // after the first byte.
        WriteHostFile((card / "pellarn2/version.dat").string(), std::string("\x07\x00\x00\x02", 4));
        WriteHostFile((card / "pellarn2.nds").string(), "old image");
    }
};

TEST_F(InstallOnMountedCardAsRoot, OntoAFatCardTheTreeIsThePayloads)
{
    testing::FatCard card;
    REQUIRE_CARD(card);
    UseCard(card.Path());
    // Written after the card is mounted and before the run, so that there is something to back up.
    WriteEarlierInstallationAt(card.Path());
    const auto earlier = Tree(fs::path(card.Path()) / "pellarn2");
    Install(CheckEveryOption);

    EXPECT_EQ(ShownTexts().back(), "The installation was completed.\r\n"
                                   "Please execute pellarn2.nds after taking out the SD card.");
    // Compares names as well as contents, so a name that came back shortened or in another case,
    // such as "Calculator.NDS", would fail here.
    EXPECT_EQ(Tree(fs::path(card.Path()) / "pellarn2"), InstalledPayload());
    EXPECT_EQ(ReadHostFile(card / "pellarn2.nds"), "new image");
    const std::vector<std::string> backups = BackupFolders();
    ASSERT_EQ(backups.size(), 1u);
    auto backedUp = earlier;
    // No direct boot image was written here, so only one image joins the backup.
    backedUp["pellarn2.backup.nds"] = "old image";
    EXPECT_EQ(Tree(fs::path(card.Path()) / backups[0]), backedUp);
}

TEST_F(InstallOnMountedCardAsRoot, OntoAnExfatCardJapaneseNamesComeAcross)
{
    testing::ExfatCard card;
    REQUIRE_CARD(card);
    UseCard(card.Path());
    // Non-ASCII characters in a folder name, in file names and in the content, so each is covered
    // by the comparison of the trees.
    WritePayload("写真/テスト.txt", "日本語の名前");
    WritePayload("tfontjpn/日本語フォント.glf", "font");
    Install(CheckEveryOption, 1, "1");

    EXPECT_EQ(Tree(fs::path(card.Path()) / "pellarn2"), InstalledPayload());
    // Opens the file by its full Japanese path, which a mere listing of the folder would not prove
    // possible.
    EXPECT_EQ(ReadHostFile(card / "pellarn2/写真/テスト.txt"), "日本語の名前");
}

TEST_F(InstallOnMountedCardAsRoot, ACardThatFailsInTheCopyStopsWithAnErrorAndKeepsTheBackup)
{
    testing::FailingCard card({.FailWritesAfterBytes = 150000});
    REQUIRE_CARD(card);
    // Written to the storage behind the card and not through its mount, so that the preparation
    // does not pass through the part that fails.
    WriteEarlierInstallationAt(card.Backing());
    const auto earlier = Tree(fs::path(card.Backing()) / "pellarn2");
    UseCard(card.Path());
    std::string captionAtError;
    presses = 2;
    // Keeps the caption of the first failure before the second press replaces it, and checks that
    // the program is still running.
    betweenPresses = [&](TMain& m) {
        captionAtError = m.Caption();
        EXPECT_FALSE(app.Terminated());
    };
    Answers = {TModalResult::No}; // the backup is kept
    Install(nullptr, 4);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    // One question fewer for each press than on the small tmpfs card: here nothing asks about
    // space, so the first error is already at index 1.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].Kind, DialogKind::Error);
    EXPECT_EQ(shown[1].Text, "ストリームへの書き込みエラー.");
    EXPECT_EQ(shown[2].Kind, DialogKind::Question);
    EXPECT_EQ(shown[3].Kind, DialogKind::Message) << "the unfinished installation removed";
    EXPECT_EQ(shown[4].Kind, DialogKind::Error) << "the card still fails at the second press";
    // rfind with position 0 tests for a beginning. The number of the file that fails is left open.
    EXPECT_EQ(captionAtError.rfind("Copy... ", 0), 0u) << captionAtError;
    // The first press moved the earlier installation aside whole; nothing of it is lost, and the second
    // makes no backup of what the first left half-written.
    const std::vector<std::string> backups = BackupFolders(card.Backing());
    // Looked for behind the card, since reading there does not depend on the failing mount.
    ASSERT_EQ(backups.size(), 1u);
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    EXPECT_EQ(Tree(fs::path(card.Backing()) / backups[0]), backedUp);
}

TEST_F(InstallOnMountedCardAsRoot, ACardPulledOutInTheCopyStopsWithAnErrorAndNothingOfTheBackupIsLost)
{
    // Here the card itself goes away after 150000 bytes, not just its ability to take writes.
    testing::FailingCard card({.VanishAfterBytes = 150000});
    REQUIRE_CARD(card);
    WriteEarlierInstallationAt(card.Backing());
    const auto earlier = Tree(fs::path(card.Backing()) / "pellarn2");
    UseCard(card.Path());
    Answers = {TModalResult::No};
    Install(nullptr, 2);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].Kind, DialogKind::Error);
    // Only the presence of a text is required; its wording is left open.
    EXPECT_FALSE(shown[1].Text.empty());
    EXPECT_EQ(recorder->Steps.back().Caption.rfind("Copy... ", 0), 0u);
    // The card can no longer be asked, so the backup is examined in the storage behind it.
    const std::vector<std::string> backups = BackupFolders(card.Backing());
    ASSERT_EQ(backups.size(), 1u);
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    EXPECT_EQ(Tree(fs::path(card.Backing()) / backups[0]), backedUp);
}

} // namespace
} // namespace pellarn
