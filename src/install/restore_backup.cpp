#include "install/restore_backup.h"

#include "fileops/file_operations.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

// A file, or a link: what the run would replace with its own image. A folder or a device of that name
// is no image; the run leaves it where it is.
bool IsImage(const std::string& path)
{
    const AttributesResult found = ReadPathAttributes(path);
    return found.Error == ErrorSuccess &&
           (found.Attributes & (FileAttributeFolder | FileAttributeDevice)) == 0;
}

bool Exists(const std::string& path)
{
    return ReadPathAttributes(path).Error == ErrorSuccess;
}

// Makes the root's image the one the card held before the run, or none where it held none.
bool RestoreImage(const BackupRecord& backup, const BackedUpImage& image)
{
    const std::string atRoot = backup.DriveRoot + image.Name;
    if (image.HeldAs.empty() && image.HadImage)
        return true; // it never left the root, and the run stops before it would replace it
    // Only the run's own image goes: whatever else stands there was the card's and stayed.
    if (IsImage(atRoot)) {
        const uint32_t removed = RemoveFile(atRoot);
        if (removed != ErrorSuccess && removed != ErrorFileNotFound)
            return false;
    }
    return image.HeldAs.empty() || RenamePath(backup.BackupDir + image.HeldAs, atRoot) == ErrorSuccess;
}

std::string JoinLines(const std::vector<RestoreDifference>& differences, std::string RestoreDifference::*half)
{
    std::string text;
    for (const RestoreDifference& difference : differences)
        text += CRLF + difference.*half;
    return text;
}

} // namespace

std::string ImageBackupName(const std::string& name, int attempt)
{
    const std::string stem = name.substr(0, name.size() - 4);
    return (attempt <= 1 ? stem : stem + "_" + std::to_string(attempt)) + ".backup.nds";
}

BackedUpImage MoveImageIntoBackup(const std::string& driveRoot, const std::string& backupDir,
                                  const std::string& name)
{
    BackedUpImage image{name, IsImage(driveRoot + name), ""};
    if (!image.HadImage)
        return image;
    // A rename never replaces what it finds: a taken name is passed over, any other failure leaves the
    // image at the root, whole and alone.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string heldAs = ImageBackupName(name, attempt);
        const uint32_t error = RenamePath(driveRoot + name, backupDir + heldAs);
        if (error == ErrorSuccess) {
            image.HeldAs = heldAs;
            break;
        }
        if (error != ErrorAlreadyExists && error != ErrorFileExists)
            break;
    }
    return image;
}

RestoreOutcome RestoreEarlierInstallation(const BackupRecord& backup)
{
    try {
        DeleteFolderTree(backup.TargetDir);
    } catch (const RaisedError&) {
        return RestoreOutcome::Failed;
    }
    if (FolderExists(backup.TargetDir))
        return RestoreOutcome::Failed;
    for (const BackedUpImage& image : backup.Images)
        if (!RestoreImage(backup, image))
            return RestoreOutcome::Failed;
    if (RenamePath(backup.BackupDir, backup.TargetDir) != ErrorSuccess)
        return RestoreOutcome::Failed;
    if (backup.MemoCreated)
        static_cast<void>(RemoveEmptyFolder(backup.MemoFolder)); // one that holds anything stays
    // "Put back" is said only of a card that is as the record says it was.
    return RestoreDifferences(backup).empty() ? RestoreOutcome::Restored : RestoreOutcome::Differs;
}

std::vector<RestoreDifference> RestoreDifferences(const BackupRecord& backup)
{
    std::vector<RestoreDifference> differences;
    if (!FolderExists(backup.TargetDir))
        differences.push_back({backup.TargetDir + " is missing.", backup.TargetDir + " がありません。"});
    if (Exists(backup.BackupDir))
        differences.push_back({"The backup folder " + backup.BackupDir + " is still there.",
                               "バックアップフォルダ " + backup.BackupDir + " が残っています。"});
    for (const BackedUpImage& image : backup.Images) {
        const std::string atRoot = backup.DriveRoot + image.Name;
        const std::string leftOver = image.HeldAs.empty() ? std::string() : backup.TargetDir + image.HeldAs;
        if (image.HadImage && !IsImage(atRoot)) {
            if (!leftOver.empty() && Exists(leftOver))
                differences.push_back({"The earlier " + atRoot + " is in " + leftOver + ".",
                                       "以前の " + atRoot + " は " + leftOver + " にあります。"});
            else
                differences.push_back(
                    {"The earlier " + atRoot + " is missing.", "以前の " + atRoot + " がありません。"});
        } else if (!leftOver.empty() && Exists(leftOver)) {
            differences.push_back(
                {leftOver + " was left from the backup.", leftOver + " がバックアップから残っています。"});
        }
        if (!image.HadImage && IsImage(atRoot))
            differences.push_back({atRoot + ", written by this run, is still there.",
                                   "このセットアップが書き込んだ " + atRoot + " が残っています。"});
    }
    return differences;
}

std::string RestoreQuestion()
{
    return GetMLStr("Put the earlier installation back?|以前のインストールを元に戻しますか？");
}

std::string RestoreResultText(const BackupRecord& backup, RestoreOutcome outcome)
{
    if (outcome == RestoreOutcome::Restored)
        return GetMLStr("The earlier installation was put back.|以前のインストールを元に戻しました。");
    if (outcome == RestoreOutcome::Differs) {
        const std::vector<RestoreDifference> differences = RestoreDifferences(backup);
        return GetMLStr(
            "The earlier installation is back in " + backup.TargetDir +
            ", but the card is not as it was:" + JoinLines(differences, &RestoreDifference::English) +
            "|以前のインストールを " + backup.TargetDir + " に戻しましたが、カードは元どおりではありません:" +
            JoinLines(differences, &RestoreDifference::Japanese));
    }
    return GetMLStr("The earlier installation could not be put back." + CRLF + "It is kept in " +
                    backup.BackupDir + "|以前のインストールを元に戻せませんでした。" + CRLF +
                    backup.BackupDir + " に残っています。");
}

} // namespace pellarn
