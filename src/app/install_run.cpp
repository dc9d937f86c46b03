#include "app/install_run.h"

#include "app/main_window.h"
#include "drives/drive_dialog.h"
#include "fileops/file_operations.h"
#include "platform/drive_table.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/forms.h"
#include "platform/local_time.h"
#include "text/split_ml.h"

#include <cstdio>
#include <functional>
#include <string>

namespace pellarn {

std::string BackupFolderName(const LocalTime& time)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", time.Year, time.Month, time.Day,
                  time.Hour, time.Minute, time.Second);
    return std::string("pellarn2_Backup") + stamp;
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

} // namespace

void TMain::OKBtnClick(TObject* /*sender*/)
{
    // A card pulled out since the drive was chosen is no drive any more, and the run fails on it.
    RefreshDrives();
    // Started from the card itself, the run would move or delete its own payload before copying it.
    if (PayloadLiesInTarget(sourceDir_, targetDir_)) {
        ShowMessage(GetMLStr("The setup cannot install onto the folder that it was started from." + CRLF +
                             "Copy the setup to another drive and start it from there.|" +
                             "セットアップを起動したフォルダにはインストールできません。" + CRLF +
                             "セットアップを別のドライブにコピーしてから起動してください。"));
        return;
    }
    BusyScope busy;
    auto showProgress = [this](const std::string& caption) {
        SetCaption(caption);
        Application().KeepResponsive();
    };

    PrgBar.SetTop(SetBackupChk.Top());
    PrgBar.SetLeft(SetBackupChk.Left());
    PrgBar.SetPosition(0);
    PrgBar.Show();
    showProgress(GetMLStr("Install...|インストールしています…"));
    BuildInstallList("");
    const std::string driveRoot = drvSel_->SelDrive() + "\\";

    if (SetBackupChk.Checked()) {
        showProgress(GetMLStr("Backup files...|ファイルをバックアップしています…"));
        const std::string backupDir = FreeBackupDir(driveRoot);
        if (RenamePath(targetDir_, backupDir) != ErrorSuccess) {
            if (FolderExists(backupDir)) {
                if (uint32_t error = RemoveEmptyFolder(backupDir))
                    throw InOutError(error);
            }
            ShowMessage(GetMLStr("The installation was discontinued because it had failed in the backup." +
                                 CRLF + "Is not the folder at the installation destination opened?|" +
                                 "バックアップに失敗したので中止しました。" + CRLF +
                                 "インストール先フォルダを開いていないか確認してください。"));
            Application().Terminate();
            return;
        }
        for (const char* image : {"pellarn2", "pellarn2_DirectBoot"}) {
            MoveFileTo(driveRoot, backupDir, std::string(image) + ".nds");
            static_cast<void>(RenamePath(backupDir + image + ".nds", backupDir + image + ".backup.nds"));
        }
    } else {
        DeleteFolderTree(targetDir_);
    }

    showProgress(GetMLStr("Make folders...|フォルダを作成しています…"));
    EnsureFolder(targetDir_);
    if (SetCreateMemoFolderChk.Checked())
        EnsureFolder(drvSel_->SelDrive() + "\\pellmemo\\");
    EnsureFolder(targetDir_ + "extlink\\");
    EnsureFolder(targetDir_ + "launch\\");

    // Each pass sets the bar to the list's length, then before each entry its caption with the counter
    // and the bar at the entries already done.
    auto runPass = [&](const std::string& label, const std::function<void(const std::string&)>& step) {
        const size_t count = InstallList.size();
        PrgBar.SetPosition(0);
        PrgBar.SetMax(static_cast<int>(count));
        PrgBar.Show();
        for (size_t i = 0; i < count; ++i) {
            showProgress(PassCaption(label, i, count));
            PrgBar.SetPosition(static_cast<int>(i));
            step(InstallList[i]);
        }
    };
    runPass("Makes...|作成中…", [&](const std::string& entry) {
        EnsureFolder(targetDir_ + entry.substr(0, entry.find_last_of('\\') + 1));
    });
    runPass("Copy...|コピー中…",
            [&](const std::string& entry) { CopyFileTo(sourceDir_, targetDir_, entry); });

    const std::string programFolder = ExtractFilePath(Application().ExeName());
    CopyFileTo(programFolder, driveRoot, "pellarn2.nds");
    CopyFileTo(programFolder, driveRoot, "pellarn2_DirectBoot.nds");

    // "Completed" is true only once the card holds the data, not while it waits in memory.
    if (uint32_t error = FlushVolume(driveRoot))
        throw InOutError(error);

    PrgBar.Hide();
    showProgress(GetMLStr("The installation was completed.|インストールが完了しました。"));
    ShowMessage(GetMLStr(
        "The installation was completed." + CRLF +
        "Please execute pellarn2.nds after taking out the SD card.|" + "インストールが完了しました。" + CRLF +
        "SDカードの pellarn2.nds を起動してください。" + CRLF + CRLF +
        "注意！！ SDカードを抜くときは、必ずマイコンピュータで取り出しを行ってから抜いてください。"));
    Close();
}

} // namespace pellarn
