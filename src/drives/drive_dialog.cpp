#include "drives/drive_dialog.h"

#include "drives/drive_list.h"
#include "drives/drive_probe.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "text/split_ml.h"

namespace pellarn {

const std::string CurrentVersion = "Ver2.06";

namespace {

// The string formatting of the captions: "%s" takes the argument, "%%" is a percent sign.
std::string FormatWithString(const std::string& pattern, const std::string& argument)
{
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == '%')) {
            result += pattern[i + 1] == 's' ? argument : "%";
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

} // namespace

void VersionCodeToText(uint32_t code, std::string& text)
{
    text = "Ver2.00 beta.9";
    if (code == 0x02000001)
        text = "Ver2.00 beta.10";
    if (code == 0x02000003)
        text = "Ver2.00 beta.11";
    if (code == 0x02000006)
        text = "Ver2.02";
    if (code == 0x02000007)
        text = "Ver2.05";
    if (code == 0x02000008)
        text = "Ver2.06";
}

TDrvSel::TDrvSel()
{
    SetCaption("DrvSel");
    SetBorderStyle(BorderStyle::ToolWindow);
    SetClientWidth(377);
    SetClientHeight(113);
    SetFont({"ＭＳ Ｐゴシック", 12});
    SetPosition(FormPosition::MainFormCenter);
    DriveLst.SetFont({"Terminal", 19});
    DriveLst.SetItemHeight(18);
    DriveLst.OnChange = [this](TObject* sender) { DriveLstChange(sender); };
    Label1.FocusControl = &DriveLst;
    BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

bool TDrvSel::ScanDrives(TProgressBar& PrgBar, TForm& MainWindow)
{
    Label1.SetCaption(GetMLStr("Please select the disk for the Pellarn2 installation or update.|"
                               "インストールまたはアップデートするディスクを選択してください。"));
    LocalizeCaption(CancelBtn);
    RefreshDrives();
    return ListDrives(&PrgBar, &MainWindow);
}

bool TDrvSel::ListDrives(TProgressBar* PrgBar, TForm* MainWindow)
{
    bool result = false;
    DriveLst.ClearItems();
    int defaultIndex = -1;

    if (PrgBar != nullptr) {
        PrgBar->SetPosition(0);
        PrgBar->SetMax(26);
    }

    for (int i = 2; i <= 25; ++i) {
        if (PrgBar != nullptr) {
            PrgBar->SetPosition(i);
            MainWindow->Repaint();
        }

        const std::optional<ListedDrive> listed = ListDrive({static_cast<char>('A' + i), ':', '\\'});
        if (!listed)
            continue;
        if (listed->HoldsInstallation)
            defaultIndex = DriveLst.ItemCount();
        DriveLst.AddItem(listed->ItemText);
    }

    if (DriveLst.ItemCount() > 0) {
        if (defaultIndex == -1)
            defaultIndex = DriveLst.ItemCount() - 1;
        DriveLst.SetItemIndex(defaultIndex);
        DriveLstChange(nullptr);
        result = true;
    }
    return result;
}

void TDrvSel::DriveLstChange(TObject*)
{
    selDrive_ = DriveLst.Text().substr(0, 2);
    std::string caption;
    const std::optional<std::string> installed = InstalledVersion(selDrive_);
    if (!installed) {
        caption = FormatWithString(GetMLStr("Newly installed to %s.|%s に新規インストールする"), selDrive_);
    } else {
        const std::string& version = *installed;
        if (version == CurrentVersion)
            caption = FormatWithString(GetMLStr("Installed to %s.|%s にインストールする"), selDrive_);
        else
            caption = FormatWithString(
                GetMLStr(version + " of %s is updated.|%s の " + version + " をアップデートする"), selDrive_);
    }
    BitBtn1.SetCaption(caption);
}

void TDrvSel::BitBtn1Click(TObject*)
{
    // The drives may have changed while the dialog was open. A chosen drive that is gone, or no longer
    // passes the scan's tests, is left out as the scan leaves such drives out: the list is made anew and
    // the dialog stays open.
    RefreshDrives();
    if (!ListDrive(selDrive_ + "\\")) {
        ListDrives(nullptr, nullptr);
        SetModalResult(TModalResult::None);
        return;
    }
    if (selDrive_ == "C:") {
        ShowMessage(GetMLStr(std::string("Can not installed to C: drive.") + "|" +
                             "C: ドライブにはインストールできません。"));
        SetModalResult(TModalResult::None);
        return;
    }
    if (DriveTypeName(selDrive_) != "Removable") {
        const std::string question =
            GetMLStr("The drive such as HDD was selected." + CRLF + "Is the installation continued?" + "|" +
                     "リムーバブルディスク（SDカード等）以外のドライブが選択されました。" + CRLF +
                     "インストールを続行しますか？");
        if (MessageDlg(question, DialogType::Information, ButtonYes | ButtonNo, 0) != TModalResult::Yes)
            SetModalResult(TModalResult::None);
    }
}

} // namespace pellarn
