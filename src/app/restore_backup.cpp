#include "app/restore_backup.h"

#include "fileops/file_operations.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

bool IsFile(const std::string& path)
{
    const AttributesResult found = ReadPathAttributes(path);
    return found.Error == ErrorSuccess && (found.Attributes & FileAttributeFolder) == 0;
}

std::string BackupName(const std::string& name)
{
    return name.substr(0, name.size() - 4) + ".backup.nds";
}

// Makes the root's image the one the card held before the run, or none where it held none.
bool RestoreImage(const BackupRecord& backup, const BackedUpImage& image)
{
    const std::string atRoot = backup.DriveRoot + image.Name;
    if (image.HeldAs.empty() && image.HadImage)
        return true; // it never left the root, and the run stops before it would replace it
    const uint32_t removed = RemoveFile(atRoot);
    if (removed != ErrorSuccess && removed != ErrorFileNotFound)
        return false;
    return image.HeldAs.empty() || RenamePath(backup.BackupDir + image.HeldAs, atRoot) == ErrorSuccess;
}

} // namespace

BackedUpImage MoveImageIntoBackup(const std::string& driveRoot, const std::string& backupDir,
                                  const std::string& name)
{
    BackedUpImage image{name, IsFile(driveRoot + name), ""};
    MoveFileTo(driveRoot, backupDir, name);
    // A move that failed leaves the image at the root; a rename that failed leaves it under its name.
    if (image.HadImage && !IsFile(driveRoot + name))
        image.HeldAs = RenamePath(backupDir + name, backupDir + BackupName(name)) == ErrorSuccess
                           ? BackupName(name)
                           : name;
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
    return RestoreOutcome::Restored;
}

std::string RestoreQuestion()
{
    return GetMLStr("Put the earlier installation back?|以前のインストールを元に戻しますか？");
}

std::string RestoreResultText(const BackupRecord& backup, RestoreOutcome outcome)
{
    if (outcome == RestoreOutcome::Restored)
        return GetMLStr("The earlier installation was put back.|以前のインストールを元に戻しました。");
    return GetMLStr("The earlier installation could not be put back." + CRLF + "It is kept in " +
                    backup.BackupDir + "|以前のインストールを元に戻せませんでした。" + CRLF +
                    backup.BackupDir + " に残っています。");
}

} // namespace pellarn
