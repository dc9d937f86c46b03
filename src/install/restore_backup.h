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
    bool HadImage = false;   // the card's root held it as a file (or a link) before the run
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

// The names that the image name may take in the backup folder, first choice first:
// "pellarn2.backup.nds", then "pellarn2_2.backup.nds", "pellarn2_3.backup.nds" and so on.
std::string ImageBackupName(const std::string& name, int attempt);

// Moves the image name from the card's root into the backup folder, by a rename on the card (never a
// copy that could leave two), straight to the first of its backup names that is free: a file that the
// earlier installation folder held itself is never replaced. Says where it went. Only a file (or a
// link) counts as an image: a folder of that name stays where it is, and so does an image that cannot
// be moved (an immutable one).
BackedUpImage MoveImageIntoBackup(const std::string& driveRoot, const std::string& backupDir,
                                  const std::string& name);

enum class RestoreOutcome
{
    Restored, // the card holds what it held before the run, as checked against the record
    Differs,  // the earlier installation is back in its folder, but the card is not as the record says
    Failed,   // the backup folder is still there, under its own name
};

// Puts the earlier installation back, in this order: the partial installation folder is removed
// (links in it removed, never followed); each root image the run put there is replaced by the backed-up
// one or removed where the card had none; the backup folder is renamed back to the installation
// folder; the memo folder goes if this run made it and it is still empty. Stops where a step fails,
// before the backup folder is touched. Then checks the card against the record. Raises nothing.
[[nodiscard]] RestoreOutcome RestoreEarlierInstallation(const BackupRecord& backup);

// One way in which the card differs from what it held before the run, in both languages.
struct RestoreDifference
{
    std::string English;
    std::string Japanese;
};

// Where the card, after a restore, differs from what the record says it held before the run; none
// when it is as it was.
std::vector<RestoreDifference> RestoreDifferences(const BackupRecord& backup);

// "Put the earlier installation back?" in the current language.
std::string RestoreQuestion();

// What the user is told after the restore, in the current language: that the card holds the earlier
// installation again, what is left where, or where the backup was left.
std::string RestoreResultText(const BackupRecord& backup, RestoreOutcome outcome);

} // namespace pellarn
