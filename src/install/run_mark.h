#pragma once
// The mark that a run keeps on the card while it changes it, and how the next run treats a card whose
// run could not finish (the process killed, the power lost, the card pulled out): the half-written
// installation is removed, never backed up, the earlier installation stays in the backup folder that
// the mark names, and the user is told before the run goes on.
//
// The mark is the file "pellarn2_Unfinished.txt" at the card's root, a few lines of text. It is written
// and flushed before the run changes anything, rewritten once the backup is complete, and removed once
// the card is flushed and read back, or the earlier installation put back. A mark is replaced by way of
// "pellarn2_Unfinished.new", so that an interruption leaves one whole mark or none that counts.

#include "install/install_front_end.h"
#include "install/restore_backup.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

inline constexpr const char* RunMarkName = "pellarn2_Unfinished.txt";
inline constexpr const char* RunMarkDraftName = "pellarn2_Unfinished.new";
// The start of a backup folder's name, before its time stamp.
inline constexpr const char* BackupFolderPrefix = "pellarn2_Backup";

enum class RunMarkStage
{
    Backup,  // the earlier installation may be on its way into the backup folder
    Install, // the backup (if any) is complete; the installation folder and the root images are the run's
};

// A root image that the backup took, and its name in the backup folder.
struct HeldImage
{
    std::string Name;   // "pellarn2.nds"
    std::string HeldAs; // "pellarn2.backup.nds"
    bool operator==(const HeldImage&) const = default;
};

struct RunMark
{
    RunMarkStage Stage = RunMarkStage::Install;
    std::string BackupName = ""; // "pellarn2_Backup20240105-090307"; empty when the run makes no backup
    // Names in the earlier installation folder that look like the root images' names in a backup: the
    // folder's own files, which the recovery leaves alone.
    std::vector<std::string> OwnImages = {};
    std::vector<HeldImage> HeldImages = {}; // with Install and a backup: the images it took
    // A run without a backup of its own that follows a recovery: the backup folder of the interrupted run
    // before it, where the earlier installation is kept. Only named, so that a recovery after this run
    // can say where that is; no recovery removes or renames it.
    std::string KeptBackupName = "";
    bool operator==(const RunMark&) const = default;
};

// Pure: the mark's text, and the mark read from a text; nothing for a text that is not a whole mark (cut
// off by an interruption) or that names anything but a backup folder and the two images.
std::string FormatRunMark(const RunMark& mark);
[[nodiscard]] std::optional<RunMark> ParseRunMark(std::string_view text);

// Pure: whether a file name is the image's own name or one of the backup names that the backup gives
// the root image ("pellarn2.backup.nds", "pellarn2_2.backup.nds"...).
bool BelongsToImage(const std::string& name, const std::string& image);

// What the card holds where an interrupted run was at work, as the recovery sees it.
struct ImageFacts
{
    std::string Name;    // "pellarn2.nds"
    bool AtRoot = false; // a file of that name is at the card's root
    std::vector<std::string> InBackup =
        {}; // files in the backup folder that belong to it, the folder's own left out
};

struct CardFacts
{
    bool InstallationFolder = false; // "pellarn2\" is a folder
    bool BackupFolder = false;       // the backup folder that the mark names is a folder
    // With both: the backup folder holds every file and folder of the installation folder at the same
    // size, as after a folder moved by copying whose source was being removed.
    bool BackupCoversInstallation = false;
    std::vector<ImageFacts> Images = {};
    bool KeptBackupFolder = false; // the folder that the mark names as kept is a folder
};

enum class RecoveryResult
{
    AsBefore,            // the card holds what it held before the interrupted run
    BackupKept,          // the earlier installation is in the backup folder; no installation folder
    InstallationRemoved, // no backup was made; the half-written installation folder is gone
};

// What the recovery does, in this order.
struct RecoveryPlan
{
    bool RemoveBackupFolder = false; // a copy of the installation folder that was never completed
    bool RemoveInstallationFolder = false;
    std::vector<std::string> RemoveFromBackup = {}; // partial copies of an image in the backup folder
    std::vector<std::string> BackToRoot = {}; // an image copied whole, under its own name, back to the root
    std::vector<std::string> IntoBackup = {}; // images moved into the backup as the backup moves them
    std::vector<std::string> RemoveFromRoot = {}; // images that the interrupted run wrote
    RecoveryResult Result = RecoveryResult::AsBefore;
    bool operator==(const RecoveryPlan&) const = default;
};

// Pure: the recovery of a card with the mark (nothing when the mark is not whole: it was being written
// before anything was changed) and the facts.
RecoveryPlan PlanRecovery(const std::optional<RunMark>& mark, const CardFacts& facts);

// Pure: what the user is told, in the current language: that the last run on the drive ("E:") did not
// finish, what was removed and where the earlier installation is.
std::string RecoveryMessage(const std::string& drive, const RecoveryPlan& plan, const std::string& backupDir);

// Whether the drive ("E:") holds a mark: a run on it has not finished.
bool HoldsRunMark(const std::string& drive);

// Whether the next run on the drive ("E:") removes its installation folder first, as the recovery of a
// mark that the card holds does with a half-written one: that run then installs anew, with no backup.
// Only looked at; nothing on the card changes.
bool RecoveryRemovesInstallation(const std::string& drive);

// What a recovery left on the card.
struct RecoveryOutcome
{
    RecoveryResult Result = RecoveryResult::AsBefore;
    std::string KeptBackupName = ""; // with BackupKept: the folder that holds the earlier installation
};

// Finds the mark on the drive root ("E:\"), carries out its recovery, flushes the card, removes the
// mark and says what was done; the result for a card without a mark is AsBefore, with nothing said. A
// step that fails raises an error and leaves the mark.
[[nodiscard]] RecoveryOutcome RecoverInterruptedRun(const std::string& driveRoot, InstallFrontEnd& frontEnd);

// The mark of a run that backs the installation folder up into backupDir, with the names in that folder
// that the recovery must leave alone. A run without backup is marked with RunMark{}.
RunMark BackupRunMark(const std::string& driveRoot, const std::string& backupDir);

// Writes the mark, whole, and flushes the card; ErrorSuccess once the card holds it.
[[nodiscard]] uint32_t WriteRunMark(const std::string& driveRoot, const RunMark& mark);

// The same, raising the error of a file that cannot be created when it fails.
void MarkRun(const std::string& driveRoot, const RunMark& mark);

// Rewrites the card's mark once the backup is complete: the run's stage is Install, and the mark names
// the images that the backup holds. Raises an error when it fails.
void MarkBackupComplete(const BackupRecord& backup);

// Removes the mark and flushes the card; ErrorSuccess once the card holds no mark.
[[nodiscard]] uint32_t RemoveRunMark(const std::string& driveRoot);

} // namespace pellarn
