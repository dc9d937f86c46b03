#pragma once
// What the backup of an earlier installation did, so that a run that stops after it can put the card
// back as it was.

#include <string>
#include <vector>

namespace pellarn {

// One console image at the card's root and where the backup put it.
struct BackedUpImage
{
    std::string Name;        // "pellarn2.nds"
    bool HadImage = false;   // the card's root held it before the run
    std::string HeldAs = ""; // its name in the backup folder; empty when it did not get there
};

struct BackupRecord
{
    std::string DriveRoot;    // "E:\"
    std::string TargetDir;    // "E:\pellarn2\"
    std::string BackupDir;    // the earlier installation folder under its new name, with its "\"
    std::string MemoFolder;   // "E:\pellmemo\"
    bool MemoCreated = false; // this run made the memo folder
    std::vector<BackedUpImage> Images;
};

// Moves the image name from the card's root into the backup folder under its backup name
// ("pellarn2.backup.nds"), as the backup does, and says where it went. Only an image that left the root
// is renamed: a file of that name that the earlier installation folder held itself keeps its name.
BackedUpImage MoveImageIntoBackup(const std::string& driveRoot, const std::string& backupDir,
                                  const std::string& name);

enum class RestoreOutcome
{
    Restored, // the card holds what it held before the run
    Failed,   // the backup folder is still there, under its own name
};

// Puts the earlier installation back, in this order: the partial installation folder is removed
// (links in it removed, never followed); each root image the run put there is replaced by the backed-up
// one or removed where the card had none; the backup folder is renamed back to the installation
// folder; the memo folder goes if this run made it and it is still empty. Stops where a step fails,
// before the backup folder is touched. Raises nothing.
RestoreOutcome RestoreEarlierInstallation(const BackupRecord& backup);

// "Put the earlier installation back?" in the current language.
std::string RestoreQuestion();

// What the user is told after the restore, in the current language: that the card holds the earlier
// installation again, or where the backup was left.
std::string RestoreResultText(const BackupRecord& backup, RestoreOutcome outcome);

} // namespace pellarn
