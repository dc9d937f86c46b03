#include "install/run_mark.h"

#include "fileops/file_operations.h"
#include "install/install_request.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"
#include "text/split_ml.h"

#include <algorithm>

namespace pellarn {
namespace {

// A mark is a few hundred bytes; anything much larger is no mark of ours.
constexpr int64_t LargestMark = 64 << 10;

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsImageName(const std::string& name)
{
    return std::any_of(std::begin(ImageNames), std::end(ImageNames),
                       [&](const char* image) { return BelongsToImage(name, image); });
}

// What the backup names its folders: "pellarn2_Backup" and a time stamp, with "_2"... when taken. Any
// other name could lead the recovery to remove what is not the run's.
bool IsBackupName(const std::string& name)
{
    const std::string prefix = BackupFolderPrefix;
    return name.size() > prefix.size() && name.size() <= 64 && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '_' || c == '-';
           });
}

bool IsFile(const std::string& path)
{
    const AttributesResult found = ReadPathAttributes(path);
    return found.Error == ErrorSuccess &&
           (found.Attributes & (FileAttributeFolder | FileAttributeDevice)) == 0;
}

// The name of a folder path below the root: "E:\pellarn2_Backup...\" gives "pellarn2_Backup...".
std::string FolderName(const std::string& driveRoot, const std::string& folder)
{
    std::string name = folder.substr(driveRoot.size());
    if (!name.empty() && name.back() == '\\')
        name.pop_back();
    return name;
}

// The names of the files directly in the folder, with the search's attribute set for files.
std::vector<std::string> FileNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    FolderSearch search;
    SearchEntry entry;
    for (uint32_t found = search.FindFirst(folder + "*.*", SearchFiles, entry); found == ErrorSuccess;
         found = search.FindNext(entry))
        names.push_back(entry.Name);
    return names;
}

// Whether copy holds every file and folder of original, each file at its size. Links are compared by
// their presence only, never followed.
bool Covers(const std::string& copy, const std::string& original)
{
    FolderSearch search;
    SearchEntry entry;
    uint32_t found = search.FindFirst(original + "*.*", SearchEverything, entry);
    for (; found == ErrorSuccess; found = search.FindNext(entry)) {
        if (entry.Name == "." || entry.Name == "..")
            continue;
        const AttributesResult there = ReadPathAttributes(copy + entry.Name);
        const bool folder = (entry.Attributes & FileAttributeFolder) != 0;
        if (there.Error != ErrorSuccess || folder != ((there.Attributes & FileAttributeFolder) != 0))
            return false;
        if ((entry.Attributes & FileAttributeReparsePoint) != 0)
            continue;
        if (folder ? !Covers(copy + entry.Name + "\\", original + entry.Name + "\\")
                   : FileSizeOf(copy + entry.Name) != entry.Size)
            return false;
    }
    return found == ErrorNoMoreFiles || found == ErrorFileNotFound;
}

// The text of a mark file; nothing when it is no file or cannot be read.
std::optional<std::string> ReadMarkText(const std::string& path)
{
    if (!IsFile(path))
        return std::nullopt;
    FileStream file;
    int64_t size = 0;
    if (file.Open(path, FileOpenMode::Read, FileShare::DenyNone) != ErrorSuccess ||
        file.Size(size) != ErrorSuccess)
        return std::string();
    std::string text(static_cast<size_t>(std::min(size, LargestMark)), '\0');
    size_t transferred = 0;
    if (file.Read(text.data(), text.size(), transferred) != ErrorSuccess)
        return std::string();
    text.resize(transferred);
    return text;
}

struct FoundMark
{
    bool Found = false;
    std::optional<RunMark> Mark; // nothing for a mark that is not whole
};

// The mark in place wins; a draft alone is a mark whose replacement was cut off after the old one was
// removed. Neither whole: the first mark was being written, before anything was changed.
FoundMark FindRunMark(const std::string& driveRoot)
{
    const std::optional<std::string> placed = ReadMarkText(driveRoot + RunMarkName);
    const std::optional<std::string> draft = ReadMarkText(driveRoot + RunMarkDraftName);
    if (!placed && !draft)
        return {};
    if (placed)
        if (std::optional<RunMark> mark = ParseRunMark(*placed))
            return {true, mark};
    if (draft)
        if (std::optional<RunMark> mark = ParseRunMark(*draft))
            return {true, mark};
    return {true, std::nullopt};
}

CardFacts ObserveCard(const std::string& driveRoot, const std::string& backupDir,
                      const std::optional<RunMark>& mark)
{
    CardFacts facts;
    const std::string targetDir = driveRoot + InstallFolderName;
    facts.InstallationFolder = FolderExists(targetDir);
    facts.BackupFolder = !backupDir.empty() && FolderExists(backupDir);
    facts.KeptBackupFolder =
        mark && !mark->KeptBackupName.empty() && FolderExists(driveRoot + mark->KeptBackupName + "\\");
    facts.BackupCoversInstallation =
        facts.InstallationFolder && facts.BackupFolder && Covers(backupDir, targetDir);
    const std::vector<std::string> inBackup =
        facts.BackupFolder ? FileNamesIn(backupDir) : std::vector<std::string>{};
    for (const char* image : ImageNames) {
        ImageFacts found{image, IsFile(driveRoot + image)};
        // An image moves by a rename straight to a backup name: a file of its plain name in the backup
        // folder is the earlier installation's own.
        for (const std::string& name : inBackup)
            if (name != image && BelongsToImage(name, image) && !(mark && Contains(mark->OwnImages, name)))
                found.InBackup.push_back(name);
        facts.Images.push_back(found);
    }
    return facts;
}

void RemoveOrRaise(const std::string& path)
{
    const uint32_t error = RemoveFile(path);
    if (error != ErrorSuccess && error != ErrorFileNotFound)
        throw InOutError(error);
}

void CarryOut(const RecoveryPlan& plan, const std::string& driveRoot, const std::string& backupDir)
{
    const std::string targetDir = driveRoot + InstallFolderName;
    if (plan.RemoveBackupFolder) {
        DeleteFolderTree(backupDir);
        if (FolderExists(backupDir))
            throw InOutError(ErrorDirNotEmpty);
    }
    if (plan.RemoveInstallationFolder) {
        DeleteFolderTree(targetDir);
        if (FolderExists(targetDir))
            throw InOutError(ErrorDirNotEmpty);
    }
    for (const std::string& name : plan.RemoveFromBackup)
        RemoveOrRaise(backupDir + name);
    for (const std::string& name : plan.BackToRoot)
        if (uint32_t error = RenamePath(backupDir + name, driveRoot + name))
            throw InOutError(error);
    for (const std::string& name : plan.IntoBackup) {
        const BackedUpImage moved = MoveImageIntoBackup(driveRoot, backupDir, name);
        // Left at the root, the earlier image would be lost under the new one.
        if (moved.HadImage && moved.HeldAs.empty())
            throw RaisedError(GetMLStr("The earlier " + driveRoot + name +
                                       " could not be moved into the backup folder, so nothing was "
                                       "replaced|以前の " +
                                       driveRoot + name +
                                       " をバックアップフォルダに移動できなかったため、何も置き換えずに"
                                       "中止しました"));
    }
    for (const std::string& name : plan.RemoveFromRoot)
        RemoveOrRaise(driveRoot + name);
}

} // namespace

std::string FormatRunMark(const RunMark& mark)
{
    const std::string newline = "\r\n";
    std::string text =
        "Pellarn setup: a run on this card has not finished. Start the setup again: it removes "
        "what the run left half-written and keeps the earlier installation." +
        newline;
    text += std::string("stage=") + (mark.Stage == RunMarkStage::Backup ? "backup" : "install") + newline;
    if (!mark.BackupName.empty())
        text += "backup=" + mark.BackupName + newline;
    for (const std::string& name : mark.OwnImages)
        text += "own=" + name + newline;
    for (const HeldImage& image : mark.HeldImages)
        text += "held=" + image.Name + ">" + image.HeldAs + newline;
    if (!mark.KeptBackupName.empty())
        text += "kept=" + mark.KeptBackupName + newline;
    return text + "end" + newline;
}

std::optional<RunMark> ParseRunMark(std::string_view text)
{
    RunMark mark;
    bool staged = false, ended = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (ended) {
            if (!line.empty())
                return std::nullopt;
            continue;
        }
        if (line == "end") {
            ended = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "stage" && (value == "backup" || value == "install")) {
            mark.Stage = value == "backup" ? RunMarkStage::Backup : RunMarkStage::Install;
            staged = true;
        } else if (key == "backup" && IsBackupName(value)) {
            mark.BackupName = value;
        } else if (key == "kept" && IsBackupName(value)) {
            mark.KeptBackupName = value;
        } else if (key == "own" && IsImageName(value)) {
            mark.OwnImages.push_back(value);
        } else if (key == "held") {
            const size_t arrow = value.find('>');
            if (arrow == std::string::npos)
                return std::nullopt;
            HeldImage image{value.substr(0, arrow), value.substr(arrow + 1)};
            const bool known = std::any_of(std::begin(ImageNames), std::end(ImageNames),
                                           [&](const char* name) { return image.Name == name; });
            if (!known || !BelongsToImage(image.HeldAs, image.Name))
                return std::nullopt;
            mark.HeldImages.push_back(image);
        } else {
            return std::nullopt;
        }
    }
    if (!staged || !ended || (mark.Stage == RunMarkStage::Backup && mark.BackupName.empty()))
        return std::nullopt;
    return mark;
}

bool BelongsToImage(const std::string& name, const std::string& image)
{
    if (name == image)
        return true;
    for (int attempt = 1; attempt < 1000; ++attempt)
        if (name == ImageBackupName(image, attempt))
            return true;
    return false;
}

RecoveryPlan PlanRecovery(const std::optional<RunMark>& mark, const CardFacts& facts)
{
    RecoveryPlan plan;
    if (!mark)
        return plan;
    const bool withBackup = !mark->BackupName.empty();
    if (mark->Stage == RunMarkStage::Install) {
        // A backup folder that is gone went back to being the installation folder: a restore finished.
        if (withBackup && !facts.BackupFolder)
            return plan;
        plan.RemoveInstallationFolder = facts.InstallationFolder;
        if (!withBackup) {
            // The images at the root are the earlier ones or the run's; the next run replaces them. A
            // backup folder that an interrupted run before this one left is named, never touched.
            plan.Result = !mark->KeptBackupName.empty() && facts.KeptBackupFolder
                              ? RecoveryResult::BackupKept
                              : RecoveryResult::InstallationRemoved;
            return plan;
        }
        plan.Result = RecoveryResult::BackupKept;
        for (const ImageFacts& image : facts.Images) {
            const auto held = std::find_if(mark->HeldImages.begin(), mark->HeldImages.end(),
                                           [&](const HeldImage& h) { return h.Name == image.Name; });
            if (held == mark->HeldImages.end()) {
                if (image.AtRoot)
                    plan.RemoveFromRoot.push_back(image.Name); // the card had none: the run wrote it
            } else if (Contains(image.InBackup, held->HeldAs)) {
                if (image.AtRoot)
                    plan.RemoveFromRoot.push_back(image.Name);
            } else if (image.AtRoot) {
                // A restore had put the earlier image back at the root: it goes into the backup again,
                // past any file of a backup name that the earlier folder holds itself.
                plan.IntoBackup.push_back(image.Name);
            }
        }
        return plan;
    }

    // The backup was under way. Before the folder was renamed, nothing had changed.
    if (!facts.BackupFolder)
        return plan;
    if (facts.InstallationFolder) {
        // Both: a folder moved by copying. Its copy was complete once it holds all that is left behind.
        if (!facts.BackupCoversInstallation) {
            plan.RemoveBackupFolder = true;
            return plan;
        }
        plan.RemoveInstallationFolder = true;
    }
    plan.Result = RecoveryResult::BackupKept;
    for (const ImageFacts& image : facts.Images) {
        // Nothing new reaches the root before the backup is complete: this is the earlier image. Its move
        // is one rename, so nothing of it is in the backup yet; what is there under a backup name is the
        // earlier folder's own and stays.
        if (image.AtRoot)
            plan.IntoBackup.push_back(image.Name);
    }
    return plan;
}

std::string RecoveryMessage(const std::string& drive, const RecoveryPlan& plan, const std::string& backupDir)
{
    std::string english = "The last run of the setup on " + drive + " did not finish.";
    std::string japanese = drive + " での前回のセットアップは完了していませんでした。";
    if (plan.RemoveInstallationFolder) {
        english += CRLF + "Its unfinished " + drive + "\\pellarn2\\ was removed.";
        japanese += CRLF + "未完成の " + drive + "\\pellarn2\\ を削除しました。";
    }
    if (plan.Result == RecoveryResult::BackupKept) {
        english += CRLF + "The earlier installation is kept in " + backupDir;
        japanese += CRLF + "以前のインストールは " + backupDir + " に残っています。";
    } else if (plan.Result == RecoveryResult::AsBefore) {
        english += CRLF + "The card holds what it held before that run.";
        japanese += CRLF + "カードはその実行の前のままです。";
    }
    return GetMLStr(english + "|" + japanese);
}

bool HoldsRunMark(const std::string& drive)
{
    return IsFile(drive + "\\" + RunMarkName) || IsFile(drive + "\\" + RunMarkDraftName);
}

bool RecoveryRemovesInstallation(const std::string& drive)
{
    const std::string driveRoot = drive + "\\";
    const FoundMark found = FindRunMark(driveRoot);
    if (!found.Found)
        return false;
    const std::string backupDir =
        found.Mark && !found.Mark->BackupName.empty() ? driveRoot + found.Mark->BackupName + "\\" : "";
    return PlanRecovery(found.Mark, ObserveCard(driveRoot, backupDir, found.Mark)).RemoveInstallationFolder;
}

RecoveryOutcome RecoverInterruptedRun(const std::string& driveRoot, InstallFrontEnd& frontEnd)
{
    const FoundMark found = FindRunMark(driveRoot);
    if (!found.Found)
        return {};
    const std::string backupDir =
        found.Mark && !found.Mark->BackupName.empty() ? driveRoot + found.Mark->BackupName + "\\" : "";
    const RecoveryPlan plan = PlanRecovery(found.Mark, ObserveCard(driveRoot, backupDir, found.Mark));
    CarryOut(plan, driveRoot, backupDir);
    // The mark goes only once the card holds what the recovery did.
    if (uint32_t error = FlushVolume(driveRoot))
        throw InOutError(error);
    if (uint32_t error = RemoveRunMark(driveRoot))
        throw InOutError(error);
    RecoveryOutcome outcome{plan.Result};
    if (plan.Result == RecoveryResult::BackupKept)
        outcome.KeptBackupName =
            found.Mark->BackupName.empty() ? found.Mark->KeptBackupName : found.Mark->BackupName;
    const std::string keptDir =
        outcome.KeptBackupName.empty() ? "" : driveRoot + outcome.KeptBackupName + "\\";
    frontEnd.ShowMessage(RecoveryMessage(driveRoot.substr(0, 2), plan, keptDir));
    return outcome;
}

RunMark BackupRunMark(const std::string& driveRoot, const std::string& backupDir)
{
    RunMark mark;
    if (backupDir.empty())
        return mark;
    mark.Stage = RunMarkStage::Backup;
    mark.BackupName = FolderName(driveRoot, backupDir);
    for (const std::string& name : FileNamesIn(driveRoot + InstallFolderName))
        if (IsImageName(name))
            mark.OwnImages.push_back(name);
    return mark;
}

uint32_t WriteRunMark(const std::string& driveRoot, const RunMark& mark)
{
    const std::string text = FormatRunMark(mark);
    const std::string draft = driveRoot + RunMarkDraftName;
    const std::string placed = driveRoot + RunMarkName;
    {
        const uint32_t removed = RemoveFile(draft);
        if (removed != ErrorSuccess && removed != ErrorFileNotFound)
            return removed;
        FileStream file;
        if (uint32_t error = file.Open(draft, FileOpenMode::CreateReadWrite, FileShare::Exclusive))
            return error;
        size_t transferred = 0;
        uint32_t error = file.Write(text.data(), text.size(), transferred);
        if (error == ErrorSuccess && transferred != text.size())
            error = ErrorDiskFull;
        if (error != ErrorSuccess) {
            // A draft that a full or failing card cut short marks no run: the next one would take it
            // for an interrupted run.
            file.Close();
            static_cast<void>(RemoveFile(draft));
            return error;
        }
    }
    // The draft is whole on the card before it takes the mark's place.
    if (uint32_t error = FlushVolume(driveRoot))
        return error;
    const uint32_t removed = RemoveFile(placed);
    if (removed != ErrorSuccess && removed != ErrorFileNotFound)
        return removed;
    if (uint32_t error = RenamePath(draft, placed))
        return error;
    return FlushVolume(driveRoot);
}

void MarkRun(const std::string& driveRoot, const RunMark& mark)
{
    if (uint32_t error = WriteRunMark(driveRoot, mark))
        throw RaisedError("ファイル \"" + driveRoot + RunMarkName + "\". " + SystemErrorMessage(error) +
                          " を作成できません");
}

void MarkBackupComplete(const BackupRecord& backup)
{
    const FoundMark found = FindRunMark(backup.DriveRoot);
    RunMark mark = found.Mark.value_or(RunMark{});
    mark.Stage = RunMarkStage::Install;
    mark.BackupName = FolderName(backup.DriveRoot, backup.BackupDir);
    mark.HeldImages.clear();
    for (const BackedUpImage& image : backup.Images)
        if (!image.HeldAs.empty())
            mark.HeldImages.push_back({image.Name, image.HeldAs});
    MarkRun(backup.DriveRoot, mark);
}

uint32_t RemoveRunMark(const std::string& driveRoot)
{
    for (const char* name : {RunMarkName, RunMarkDraftName}) {
        const uint32_t removed = RemoveFile(driveRoot + name);
        if (removed != ErrorSuccess && removed != ErrorFileNotFound)
            return removed;
    }
    return FlushVolume(driveRoot);
}

} // namespace pellarn
