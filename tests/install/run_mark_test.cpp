// The mark of an unfinished run and the recovery that the next run decides on from it and from what the
// card holds: a table of the states an interruption can leave, from the first mark to the restore.

#include <gtest/gtest.h>

#include "install/run_mark.h"
#include "text/split_ml.h"

#include <optional>
#include <string>
#include <vector>

namespace pellarn {

// Plans and marks as a failing comparison shows them.
void PrintTo(const RecoveryPlan& plan, std::ostream* out)
{
    // Writes the label even when the list is empty, so a failing comparison shows which lists the
    // plan left empty and not just the ones it filled.
    auto names = [&](const char* what, const std::vector<std::string>& list) {
        *out << " " << what << ":";
        for (const std::string& name : list)
            *out << " " << name;
    };
    *out << "{result " << static_cast<int>(plan.Result) << (plan.RemoveBackupFolder ? " remove-backup" : "")
         << (plan.RemoveInstallationFolder ? " remove-installation" : "");
    names("from-backup", plan.RemoveFromBackup);
    names("to-root", plan.BackToRoot);
    names("into-backup", plan.IntoBackup);
    names("from-root", plan.RemoveFromRoot);
    *out << "}";
}

// Shows a mark in the text form that is written to the card, so a failure reads like the file
// itself, one key to a line.
void PrintTo(const RunMark& mark, std::ostream* out)
{
    *out << FormatRunMark(mark);
}

namespace {

// The two image files that an installation puts in the root of the card. Their names share the
// beginning pellarn2, which is why telling their backups apart needs a test of its own.
const char* const Image = "pellarn2.nds";
const char* const Direct = "pellarn2_DirectBoot.nds";

TEST(RunMarkText, AMarkReadsBackAsWrittenAndOnlyWhole)
{
    // Fills every list and both images, with a counted folder name and a counted image backup, so
    // that a key lost either in writing or in reading makes the comparison fail.
    const RunMark mark{RunMarkStage::Install,
                       "pellarn2_Backup20240105-090307_2",
                       {"pellarn2.nds"},
                       {{Image, "pellarn2_2.backup.nds"}, {Direct, "pellarn2_DirectBoot.backup.nds"}}};
    const std::string text = FormatRunMark(mark);
    EXPECT_EQ(ParseRunMark(text), mark);
    // The last line is what makes a mark whole. It takes 5 characters, so the longest piece the
    // loop below tries, size - 5, holds every line except this one and must still be refused.
    EXPECT_EQ(text.substr(text.size() - 5), "end\r\n");
    EXPECT_EQ(ParseRunMark(FormatRunMark(RunMark{})), RunMark{});
    // A mark that names just the kept folder has to survive the round trip too: without that name
    // the next recovery could not tell where the earlier installation lies.
    const RunMark following{.KeptBackupName = "pellarn2_Backup20240105-090307"};
    EXPECT_EQ(ParseRunMark(FormatRunMark(following)), following);

    // A mark cut off anywhere before its last line is no mark.
    for (size_t length = 0; length < text.size() - 4; ++length)
        EXPECT_EQ(ParseRunMark(text.substr(0, length)), std::nullopt) << length;
}

TEST(RunMarkText, AMarkThatNamesAnythingElseIsNoMark)
{
    // Apart from the last text, which goes on after its end line, each of these is properly
    // closed, so it is the content that gets it refused. Names from a mark decide what a recovery
    // removes or moves, therefore a single unexpected key, path or file name voids the whole mark
    // instead of being skipped.
    for (const char* text : {
             "stage=backup\nend\n",                                  // a backup stage without its folder
             "stage=install\nbackup=..\\Windows\nend\n",             // a folder other than a backup's
             "stage=install\nbackup=pellarn2_Backup1\\..\\x\nend\n", // a path, not a name
             "stage=install\nheld=pellarn2.nds>..\\..\\x.nds\nend\n",
             "stage=install\nheld=other.nds>other.backup.nds\nend\n",
             "stage=install\nsurprise=1\nend\n",
             "stage=install\nown=notes.txt\nend\n",
             "stage=install\nkept=..\\pellarn2\nend\n", // only a backup folder is ever named as kept
             "stage=later\nend\n",
             "stage=install\nend\nmore=1\n",
         })
        EXPECT_EQ(ParseRunMark(text), std::nullopt) << text;
    // The counterpart that must be accepted: a line without an equals sign is passed over, a bare
    // \n ends a line as well as the \r\n that is written, and own= may name an image's backup. It
    // also shows that the texts above do not fail because of their line ends.
    EXPECT_TRUE(
        ParseRunMark("Any line without an equals sign\nstage=install\nown=pellarn2.backup.nds\nend\n"));
}

TEST(RunMarkText, TheBackupNamesOfAnImage)
{
    // An image owns its plain name, its name with .backup before the extension, and the same with
    // a number such as _2 before .backup. A number after .backup does not count.
    // pellarn2_DirectBoot.backup.nds also begins with pellarn2_, but what follows is no number, so
    // it belongs to the other image alone; mixing them up would move the wrong file.
    EXPECT_TRUE(BelongsToImage("pellarn2.nds", Image));
    EXPECT_TRUE(BelongsToImage("pellarn2.backup.nds", Image));
    EXPECT_TRUE(BelongsToImage("pellarn2_2.backup.nds", Image));
    EXPECT_FALSE(BelongsToImage("pellarn2.backup_2.nds", Image));
    EXPECT_FALSE(BelongsToImage("pellarn2_DirectBoot.backup.nds", Image));
    EXPECT_FALSE(BelongsToImage("pellarn2.backup.txt", Image));
    EXPECT_FALSE(BelongsToImage("old.dat", Image));
    EXPECT_TRUE(BelongsToImage("pellarn2_DirectBoot.backup.nds", Direct));
}

// Facts about one image: whether it lies in the root, and which files in the backup folder bear
// one of its names. Left out, the last argument means that the backup folder holds none.
ImageFacts At(const char* name, bool atRoot, std::vector<std::string> inBackup = {})
{
    return {name, atRoot, inBackup};
}

// The mark while the backup is being made: it knows the folder but no image names yet, so the plan
// has to find out from the card how far the moves got.
const RunMark BackingUp{RunMarkStage::Backup, "pellarn2_Backup20240105-090307"};
// The mark once the backup is complete. The pairs tell under which name each image lies in the
// backup folder, so an image in the root can be recognised as the unfinished run's own.
const RunMark BackedUp{RunMarkStage::Install,
                       "pellarn2_Backup20240105-090307",
                       {},
                       {{Image, "pellarn2.backup.nds"}, {Direct, "pellarn2_DirectBoot.backup.nds"}}};
const RunMark NoBackup{RunMarkStage::Install};
// A run that followed a recovery, the earlier installation in the backup folder of the run before it.
const RunMark AfterARecovery{.KeptBackupName = "pellarn2_Backup20240105-090307"};

// One interrupted state and the plan expected for it. Mark is empty when the mark itself could not
// be read. In the rows below, the flags of Facts stand for the installation folder, the backup
// folder and, set in a single row, a copying move that had already begun to remove its source. A
// last flag after the images says whether the kept folder is still there.
struct RecoveryCase
{
    const char* Name;
    std::optional<RunMark> Mark;
    CardFacts Facts;
    RecoveryPlan Plan;
};

void PrintTo(const RecoveryCase& recovery, std::ostream* out)
{
    *out << recovery.Name;
}

class PlanRecoveryTest : public ::testing::TestWithParam<RecoveryCase>
{
};

TEST_P(PlanRecoveryTest, ThePlanForTheCardAsTheInterruptionLeftIt)
{
    // The plan comes from the mark and the facts alone, so no card is set up here. Whole plans are
    // compared: whatever a row leaves out must have its default value in the result, and {}
    // demands that nothing be done.
    EXPECT_EQ(PlanRecovery(GetParam().Mark, GetParam().Facts), GetParam().Plan);
}

using R = RecoveryResult;

// Rows are best read in pairs. With both folders present during the backup, the third flag decides
// which one is incomplete: unset, the copy goes and the original stays; set, the rest of the
// original goes and the images follow into the backup. In the install stage, an image in the root
// is removed if its backup is in the folder, but moved into the folder if it is missing there,
// because it is then the earlier one that a restore had put back. Without a backup folder in the
// mark, images in the root are left alone.
INSTANTIATE_TEST_SUITE_P(
    States, PlanRecoveryTest,
    ::testing::Values(
        RecoveryCase{"TheFirstMarkCutOff",
                     std::nullopt,
                     {true, false, false, {At(Image, true), At(Direct, true)}},
                     {}},
        RecoveryCase{"BeforeTheBackupRename",
                     BackingUp,
                     {true, false, false, {At(Image, true), At(Direct, true)}},
                     {}},
        RecoveryCase{"AFolderMovedByCopyingCutOffInTheCopy",
                     BackingUp,
                     {true, true, false, {At(Image, true), At(Direct, true)}},
                     {.RemoveBackupFolder = true}},
        RecoveryCase{
            "AFolderMovedByCopyingCutOffRemovingTheSource",
            BackingUp,
            {true, true, true, {At(Image, true), At(Direct, true)}},
            {.RemoveInstallationFolder = true, .IntoBackup = {Image, Direct}, .Result = R::BackupKept}},
        RecoveryCase{"AfterTheBackupRename",
                     BackingUp,
                     {false, true, false, {At(Image, true), At(Direct, true)}},
                     {.IntoBackup = {Image, Direct}, .Result = R::BackupKept}},
        RecoveryCase{"AFileOfABackupNameInTheEarlierFolderStays",
                     BackingUp,
                     {false, true, false, {At(Image, true, {"pellarn2.backup.nds"}), At(Direct, true)}},
                     {.IntoBackup = {Image, Direct}, .Result = R::BackupKept}},
        RecoveryCase{"OneImageMoved",
                     BackingUp,
                     {false, true, false, {At(Image, false, {"pellarn2.backup.nds"}), At(Direct, true)}},
                     {.IntoBackup = {Direct}, .Result = R::BackupKept}},
        RecoveryCase{
            "BothImagesMovedOrNoneOnTheCard",
            BackingUp,
            {false, true, false, {At(Image, false), At(Direct, false, {"pellarn2_DirectBoot.backup.nds"})}},
            {.Result = R::BackupKept}},
        RecoveryCase{"InstallingAfterTheBackup",
                     BackedUp,
                     {true,
                      true,
                      false,
                      {At(Image, true, {"pellarn2.backup.nds"}),
                       At(Direct, false, {"pellarn2_DirectBoot.backup.nds"})}},
                     {.RemoveInstallationFolder = true, .RemoveFromRoot = {Image}, .Result = R::BackupKept}},
        RecoveryCase{
            "InstallingWhereTheCardHadNoImages",
            RunMark{RunMarkStage::Install, "pellarn2_Backup20240105-090307"},
            {true, true, false, {At(Image, true), At(Direct, true)}},
            {.RemoveInstallationFolder = true, .RemoveFromRoot = {Image, Direct}, .Result = R::BackupKept}},
        RecoveryCase{
            "ARestoreHadPutAnImageBack",
            BackedUp,
            {false, true, false, {At(Image, true), At(Direct, false, {"pellarn2_DirectBoot.backup.nds"})}},
            {.IntoBackup = {Image}, .Result = R::BackupKept}},
        RecoveryCase{
            "ARestoreThatFinished", BackedUp, {true, false, false, {At(Image, true), At(Direct, true)}}, {}},
        RecoveryCase{"InstallingWithoutBackup",
                     NoBackup,
                     {true, false, false, {At(Image, true), At(Direct, true)}},
                     {.RemoveInstallationFolder = true, .Result = R::InstallationRemoved}},
        RecoveryCase{"RemovingTheEarlierInstallationCutOffAtItsEnd",
                     NoBackup,
                     {false, false, false, {At(Image, true), At(Direct, false)}},
                     {.Result = R::InstallationRemoved}},
        // The kept folder is named, never touched: nothing goes into it or comes out of it.
        RecoveryCase{"InstallingAfterARecovery",
                     AfterARecovery,
                     {true, false, false, {At(Image, true), At(Direct, true)}, true},
                     {.RemoveInstallationFolder = true, .Result = R::BackupKept}},
        RecoveryCase{"MarkedAfterARecovery",
                     AfterARecovery,
                     {false, false, false, {At(Image, false), At(Direct, false)}, true},
                     {.Result = R::BackupKept}},
        RecoveryCase{"AfterARecoveryTheKeptFolderRemovedByHand",
                     AfterARecovery,
                     {true, false, false, {At(Image, true), At(Direct, true)}, false},
                     {.RemoveInstallationFolder = true, .Result = R::InstallationRemoved}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.Name); });

TEST(RecoveryMessageTest, SaysWhatWasRemovedAndWhereTheEarlierInstallationIs)
{
    // The language is a setting shared by the whole process, so each block sets it before asking
    // for a message: 0 gives the English text, 1 the Japanese.
    SetMLType(0);
    const std::string backupDir = "E:\\pellarn2_Backup20240105-090307\\";
    EXPECT_EQ(
        RecoveryMessage("E:", {.RemoveInstallationFolder = true, .Result = R::BackupKept}, backupDir),
        "The last run of the setup on E: did not finish.\r\nIts unfinished E:\\pellarn2\\ was removed.\r\n"
        "The earlier installation is kept in E:\\pellarn2_Backup20240105-090307\\");
    // A plan with nothing to do yields the sentence that the card is unchanged, and no folder
    // needs to be passed for it.
    EXPECT_EQ(
        RecoveryMessage("E:", {}, ""),
        "The last run of the setup on E: did not finish.\r\nThe card holds what it held before that run.");
    SetMLType(1);
    EXPECT_EQ(
        RecoveryMessage("E:", {.RemoveInstallationFolder = true, .Result = R::InstallationRemoved}, ""),
        "E: での前回のセットアップは完了していませんでした。\r\n未完成の E:\\pellarn2\\ を削除しました。");
    // Puts the language back for tests that run later in the same process. The checks above are
    // EXPECT and not ASSERT, so a failing one does not skip this line.
    SetMLType(0);
}

} // namespace
} // namespace pellarn
