#include "install/install_run.h"

#include "fileops/file_operations.h"
#include "install/restore_backup.h"
#include "install/run_mark.h"
#include "install/space_check.h"
#include "install/verify_copy.h"
#include "platform/card_lock.h"
#include "platform/drives.h"
#include "platform/eject.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/local_time.h"
#include "text/split_ml.h"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pellarn {

std::string BackupFolderName(const LocalTime& time)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", time.Year, time.Month, time.Day,
                  time.Hour, time.Minute, time.Second);
    return std::string(BackupFolderPrefix) + stamp;
}

std::string PassCaption(const std::string& label, size_t index, size_t count)
{
    return GetMLStr(label) + " " + std::to_string(index + 1) + " / " + std::to_string(count);
}

bool PayloadLiesInTarget(const std::string& sourceDir, const std::string& targetDir)
{
    const IdentityResult target = ReadFileIdentity(targetDir);
    if (target.Error != ErrorSuccess)
        return false;
    // The folders themselves are compared, not their paths: links and other letters may lead there.
    std::string folder = sourceDir;
    for (;;) {
        const IdentityResult identity = ReadFileIdentity(folder);
        if (identity.Error == ErrorSuccess && identity.Identity == target.Identity)
            return true;
        if (folder.size() <= 3)
            return false;
        folder.pop_back();
        folder.erase(folder.find_last_of('\\') + 1);
    }
}

std::string CardInUseMessage(const std::string& drive)
{
    return GetMLStr("Another setup is installing onto the drive " + drive + " at this moment." + CRLF +
                    "Wait until it has ended, then try again.|" + "別のセットアップがドライブ " + drive +
                    " にインストールしているところです。" + CRLF +
                    "終わるのを待ってから、もう一度お試しください。");
}

std::string StoppedRunText(int signal)
{
    const std::string name = StopSignalName(signal);
    return GetMLStr("The installation was stopped by " + name + ".|" + name +
                    " によりインストールを中止しました。");
}

std::string CompletionMessage(bool ejected)
{
    std::string english = "The installation was completed." + CRLF +
                          "Please execute pellarn2.nds after taking out the SD card.";
    std::string japanese =
        "インストールが完了しました。" + CRLF + "SDカードの pellarn2.nds を起動してください。" + CRLF + CRLF +
        "注意！！ SDカードを抜くときは、必ずマイコンピュータで取り出しを行ってから抜いてください。";
    if (ejected) {
        english += CRLF + "The SD card can be taken out now.";
        japanese += CRLF + "SDカードはもう取り出せます。";
    }
    return GetMLStr(english + "|" + japanese);
}

namespace {

// A backup folder that does not exist yet: an earlier backup is never merged into or replaced, even
// one made in the same second.
std::string FreeBackupDir(const std::string& driveRoot)
{
    const std::string base = driveRoot + BackupFolderName(CurrentLocalTime());
    std::string candidate = base + "\\";
    for (int suffix = 2; ReadPathAttributes(candidate).Error != ErrorFileNotFound && suffix < 1000; ++suffix)
        candidate = base + "_" + std::to_string(suffix) + "\\";
    return candidate;
}

// Moves the installation folder and the root images into a fresh backup folder and records what went
// where; none when the folder could not be moved, after a leftover backup folder has been removed.
std::optional<BackupRecord> BackUpEarlierInstallation(const InstallRequest& request,
                                                      const std::string& driveRoot)
{
    BackupRecord backup;
    backup.DriveRoot = driveRoot;
    backup.TargetDir = request.TargetDir;
    backup.BackupDir = FreeBackupDir(driveRoot);
    backup.MemoFolder = request.SelDrive + "\\" + MemoFolderName;
    // A card that cannot take the mark cannot take the backup either.
    if (WriteRunMark(driveRoot, BackupRunMark(driveRoot, backup.BackupDir)) != ErrorSuccess)
        return std::nullopt;
    if (RenamePath(request.TargetDir, backup.BackupDir) != ErrorSuccess) {
        if (FolderExists(backup.BackupDir)) {
            if (uint32_t error = RemoveEmptyFolder(backup.BackupDir))
                throw InOutError(error);
        }
        static_cast<void>(RemoveRunMark(driveRoot)); // the card is as it was; a mark left says only that
        return std::nullopt;
    }
    for (const char* image : ImageNames)
        backup.Images.push_back(MoveImageIntoBackup(driveRoot, backup.BackupDir, image));
    return backup;
}

// Makes the card safe to pull out; true when it was. The run holds no handle on the card by now. A card
// that stays (busy, or refused) is no error: the front-end notes why (the window with the completion
// message), and the completion message then does not say that the card can be taken out.
bool EjectCard(const std::string& drive, InstallFrontEnd& frontEnd)
{
    const EjectResult result = EjectDrive(drive[0]);
    // The reason comes in both languages; one without its Japanese half is shown as it stands.
    const std::string reason =
        result.Reason.find('|') == std::string::npos ? result.Reason : GetMLStr(result.Reason);
    if (result.Outcome == EjectOutcome::Ejected) {
        // A remark, such as a drive that could not be let go, does not keep the card from coming out.
        if (!reason.empty())
            frontEnd.ShowNote(reason);
        return true;
    }
    if (result.Outcome != EjectOutcome::NotEjectable)
        frontEnd.ShowNote(GetMLStr("The SD card was not ejected: |SDカードは取り出されませんでした: ") +
                          reason);
    return false;
}

// The folders, the payload and the images written and flushed, then read back; what the memo folder's
// creation did goes into the backup record.
void WriteInstallation(const InstallRequest& request, const std::vector<std::string>& installList,
                       InstallFrontEnd& frontEnd, std::optional<BackupRecord>& backup)
{
    const std::string driveRoot = request.SelDrive + "\\";
    // An earlier image that is still at the root would be lost under the new one: nothing is written.
    if (backup)
        for (const BackedUpImage& held : backup->Images)
            if (held.HadImage && held.HeldAs.empty())
                throw RaisedError(GetMLStr("The earlier " + driveRoot + held.Name +
                                           " could not be moved into the backup folder, so nothing was "
                                           "replaced|以前の " +
                                           driveRoot + held.Name +
                                           " をバックアップフォルダに移動できなかったため、何も置き換えずに"
                                           "中止しました"));
    if (backup)
        MarkBackupComplete(*backup);
    StopIfRequested();
    frontEnd.ShowStep(GetMLStr("Make folders...|フォルダを作成しています…"));
    EnsureFolder(request.TargetDir);
    if (request.CreateMemoFolder) {
        const std::string memoFolder = request.SelDrive + "\\" + MemoFolderName;
        if (backup)
            backup->MemoCreated = !FolderExists(memoFolder);
        EnsureFolder(memoFolder);
    }
    for (const char* folder : AlwaysMadeFolders)
        EnsureFolder(request.TargetDir + folder + "\\");

    auto runPass = [&](const std::string& label, const std::function<void(const std::string&)>& step) {
        const size_t count = installList.size();
        frontEnd.BeginPass(count);
        for (size_t i = 0; i < count; ++i) {
            StopIfRequested();
            frontEnd.ShowPassEntry(PassCaption(label, i, count), i, count);
            step(installList[i]);
        }
    };
    runPass("Makes...|作成中…", [&](const std::string& entry) {
        EnsureFolder(request.TargetDir + entry.substr(0, entry.find_last_of('\\') + 1));
    });
    // What each source was as it was copied, so that the read-back tells a changed source from a card.
    std::map<std::string, std::optional<FileStamp>> copiedAs;
    runPass("Copy...|コピー中…", [&](const std::string& entry) {
        copiedAs[request.SourceDir + entry] = CopyNotingSource(request.SourceDir, request.TargetDir, entry);
    });

    for (const char* image : ImageNames) {
        StopIfRequested();
        copiedAs[request.ProgramFolder + image] = CopyNotingSource(request.ProgramFolder, driveRoot, image);
    }

    // "Completed" is true only once the card holds the data, not while it waits in memory.
    if (uint32_t error = FlushVolume(driveRoot))
        throw InOutError(error);
    StopIfRequested();

    if (request.Verify) {
        runPass("Verify...|検証中…", [&](const std::string& entry) {
            VerifyCopy(request.SourceDir, request.TargetDir, entry, copiedAs[request.SourceDir + entry]);
        });
        for (const char* image : ImageNames)
            VerifyCopy(request.ProgramFolder, driveRoot, image, copiedAs[request.ProgramFolder + image]);
    }
}

} // namespace

InstallOutcome RunInstall(const InstallRequest& request, std::vector<std::string>& installList,
                          InstallFrontEnd& frontEnd)
{
    // A card pulled out since the drive was chosen is no drive any more, and the run fails on it.
    RefreshDrives();
    // Started from the card itself, the run would move or delete its own payload before copying it.
    if (PayloadLiesInTarget(request.SourceDir, request.TargetDir)) {
        frontEnd.ShowMessage(GetMLStr("The setup cannot install onto the folder that it was started from." +
                                      CRLF + "Copy the setup to another drive and start it from there.|" +
                                      "セットアップを起動したフォルダにはインストールできません。" + CRLF +
                                      "セットアップを別のドライブにコピーしてから起動してください。"));
        return InstallOutcome::StartedFromCard;
    }
    // Two runs on one card would undo each other's work: the second refuses before it touches the card.
    CardLock cardLock;
    if (cardLock.Lock(request.SelDrive + "\\") == ErrorBusy) {
        frontEnd.ShowMessage(CardInUseMessage(request.SelDrive));
        return InstallOutcome::CardInUse;
    }

    frontEnd.BeginProgress();
    frontEnd.ShowStep(GetMLStr("Install...|インストールしています…"));
    // What a run that could not finish left on the card goes first; a folder it removed is not backed up.
    const RecoveryOutcome recovered = RecoverInterruptedRun(request.SelDrive + "\\", frontEnd);
    const bool backUp = request.Backup && recovered.Result == RecoveryResult::AsBefore;
    payload::BuildInstallList(request.SourceDir, "", request.Options, installList);
    const std::string driveRoot = request.SelDrive + "\\";

    // Before anything on the card is touched: a file that its file system cannot hold would fail only
    // once the earlier installation is gone, and a card too small is the user's call, not a copy error.
    if (const std::optional<OversizedFile> oversized =
            FindOversizedFile(request.SourceDir, installList, request.ProgramFolder, driveRoot)) {
        frontEnd.AbandonProgress();
        frontEnd.ShowMessage(OversizedFileText(*oversized));
        return InstallOutcome::FileTooLarge;
    }
    const std::optional<SpaceFigures> space =
        MeasureSpace(request.SourceDir, installList, request.ProgramFolder, driveRoot, request.TargetDir,
                     backUp, request.CreateMemoFolder ? request.SelDrive + "\\" + MemoFolderName : "");
    if (space && !space->Fits() && frontEnd.Ask(FreeSpaceQuestion(*space), Answer::No) == Answer::No) {
        frontEnd.AbandonProgress();
        return InstallOutcome::NotEnoughSpace;
    }

    // A stop requested so far ends the run here, with the card untouched.
    if (const int signal = RequestedStopSignal()) {
        frontEnd.AbandonProgress();
        frontEnd.ShowNote(StoppedRunText(signal));
        return InstallOutcome::Stopped;
    }
    std::optional<BackupRecord> backup;
    if (backUp) {
        frontEnd.ShowStep(GetMLStr("Backup files...|ファイルをバックアップしています…"));
        backup = BackUpEarlierInstallation(request, driveRoot);
        if (!backup) {
            frontEnd.ShowMessage(
                GetMLStr("The installation was discontinued because it had failed in the backup." + CRLF +
                         "Is not the folder at the installation destination opened?|" +
                         "バックアップに失敗したので中止しました。" + CRLF +
                         "インストール先フォルダを開いていないか確認してください。"));
            return InstallOutcome::BackupFailed;
        }
    } else {
        // After a recovery the earlier installation stays in the interrupted run's backup folder: this
        // run's mark names it, so that a recovery after this run too can say where it is.
        RunMark mark;
        mark.KeptBackupName = recovered.KeptBackupName;
        MarkRun(driveRoot, mark);
        DeleteFolderTree(request.TargetDir);
    }

    try {
        WriteInstallation(request, installList, frontEnd, backup);
    } catch (const RaisedError& error) {
        // Once the earlier installation is in the backup, the user may have it back. After a stop
        // request, whose sender waits for the program to end, it is put back without asking, and
        // nothing waits for the user: what happened is noted (on standard error under the window).
        int stopSignal = RequestedStopSignal();
        if (!backup && stopSignal == 0)
            throw;
        if (stopSignal != 0)
            frontEnd.ShowNote(StoppedRunText(stopSignal));
        else
            frontEnd.ShowError(error.what());
        bool putBack =
            backup && (stopSignal != 0 || frontEnd.Ask(RestoreQuestion(), Answer::Yes) == Answer::Yes);
        // A stop request that came while the error or the question was shown closed them unanswered:
        // the run then ends as after any stop, with the earlier installation put back.
        if (backup && stopSignal == 0 && RequestedStopSignal() != 0) {
            stopSignal = RequestedStopSignal();
            frontEnd.ShowNote(StoppedRunText(stopSignal));
            putBack = true;
        }
        if (putBack) {
            const RestoreOutcome restored = RestoreEarlierInstallation(*backup);
            if (restored == RestoreOutcome::Restored) {
                static_cast<void>(RemoveRunMark(driveRoot)); // one left behind finds nothing to undo
                // A card as it was before the press is shown with the window as it was before the press.
                frontEnd.AbandonProgress();
            }
            if (stopSignal != 0)
                frontEnd.ShowNote(RestoreResultText(*backup, restored));
            else
                frontEnd.ShowMessage(RestoreResultText(*backup, restored));
        }
        return InstallOutcome::Stopped;
    }
    // Only now is the run finished: the card holds the installation and has read it back.
    if (uint32_t error = RemoveRunMark(driveRoot))
        frontEnd.ShowNote(GetMLStr("The card may still hold " + driveRoot + RunMarkName + ": " +
                                   SystemErrorMessage(error) + "|カードに " + driveRoot + RunMarkName +
                                   " が残っている可能性があります: " + SystemErrorMessage(error)));

    // The lock holds the card's root open, which an eject must not find.
    cardLock.Unlock();
    const bool ejected = request.Eject && EjectCard(request.SelDrive, frontEnd);

    frontEnd.EndProgress(GetMLStr("The installation was completed.|インストールが完了しました。"));
    frontEnd.ShowMessage(CompletionMessage(ejected));
    return InstallOutcome::Completed;
}

} // namespace pellarn
