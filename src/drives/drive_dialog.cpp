#include "drives/drive_dialog.h"

#include "drives/drive_list.h"
#include "drives/drive_verdict.h"
#include "platform/drive_watch.h"
#include "platform/drives.h"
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
    DriveLst.ClearItems();
    const std::vector<ListedDrive> drives = ProbeDrives(PrgBar, MainWindow);
    choiceOrigin_ = ChoiceOrigin::Preselected;
    ShowDrives(drives, PreselectedIndex(drives));
    return !drives.empty();
}

std::vector<ListedDrive> TDrvSel::ProbeDrives(TProgressBar* PrgBar, TForm* MainWindow)
{
    if (PrgBar != nullptr) {
        PrgBar->SetPosition(0);
        PrgBar->SetMax(26);
    }
    std::vector<ListedDrive> drives;
    for (int i = 2; i <= 25; ++i) {
        if (PrgBar != nullptr) {
            PrgBar->SetPosition(i);
            MainWindow->Repaint();
        }
        if (std::optional<ListedDrive> listed = ListDrive({static_cast<char>('A' + i), ':', '\\'}))
            drives.push_back(std::move(*listed));
    }
    return drives;
}

void TDrvSel::ShowDrives(const std::vector<ListedDrive>& drives, int index)
{
    DriveLst.ClearItems();
    for (const ListedDrive& drive : drives)
        DriveLst.AddItem(drive.ItemText);
    if (index >= 0) {
        DriveLst.SetItemIndex(index);
        DriveLstChange(nullptr);
    }
}

TModalResult TDrvSel::ShowModal()
{
    DriveChangeWatch watch([this] { DrivesChanged(); });
    return TForm::ShowModal();
}

void TDrvSel::DrivesChanged()
{
    // A question about the chosen drive may be open: the list changes once it is answered.
    if (confirming_) {
        changePending_ = true;
        return;
    }
    RefreshDrives();
    FollowDrives();
}

void TDrvSel::FollowDrives()
{
    const std::vector<ListedDrive> drives = ProbeDrives(nullptr, nullptr);
    const int index = FollowChoice(drives, selDrive_, choiceOrigin_);
    if (index < 0 || drives[static_cast<size_t>(index)].Drive != selDrive_)
        choiceOrigin_ = ChoiceOrigin::Preselected;
    bool same = static_cast<int>(drives.size()) == DriveLst.ItemCount() && index == DriveLst.ItemIndex();
    for (size_t i = 0; same && i < drives.size(); ++i)
        same = drives[i].ItemText == DriveLst.Item(static_cast<int>(i));
    // An unchanged list is left as it is, with an open drop-down and the user's place in it; the
    // caption still follows the version file.
    if (same) {
        if (index >= 0)
            DriveLstChange(nullptr);
        return;
    }
    ShowDrives(drives, index);
}

void TDrvSel::DriveLstChange(TObject* sender)
{
    if (sender != nullptr)
        choiceOrigin_ = ChoiceOrigin::User;
    selDrive_ = DriveLst.Text().substr(0, 2);
    std::string caption;
    const std::optional<std::string> installed =
        installsAnew_ && installsAnew_(selDrive_) ? std::nullopt : InstalledVersion(selDrive_);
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
    struct Confirming
    {
        bool& Flag;
        explicit Confirming(bool& flag) : Flag(flag) { Flag = true; }
        ~Confirming() { Flag = false; }
    };
    {
        Confirming confirming(confirming_);
        ConfirmChoice();
    }
    if (!changePending_)
        return;
    // The drives changed while a question was open. A drive that went meanwhile is not taken, whatever
    // the answer was.
    changePending_ = false;
    RefreshDrives();
    if (ModalResult() != TModalResult::None && !ListDrive(selDrive_ + "\\"))
        SetModalResult(TModalResult::None);
    if (ModalResult() == TModalResult::None)
        FollowDrives();
}

void TDrvSel::ConfirmChoice()
{
    // The drives may have changed since the list was last made. A chosen drive that is gone, or no
    // longer passes the scan's tests, is left out as the scan leaves such drives out: the list is made
    // anew and the dialog stays open.
    RefreshDrives();
    const DriveVerdict verdict = JudgeDrive(ObserveDrive(selDrive_));
    switch (verdict.Kind) {
    case DriveVerdictKind::Accepted:
        return;
    case DriveVerdictKind::Unlisted:
        FollowDrives();
        SetModalResult(TModalResult::None);
        return;
    case DriveVerdictKind::Refused:
        ShowMessage(GetMLStr(verdict.Text));
        SetModalResult(TModalResult::None);
        return;
    case DriveVerdictKind::Question:
        if (MessageDlg(GetMLStr(verdict.Text), DialogType::Information, ButtonYes | ButtonNo, 0) !=
            TModalResult::Yes)
            SetModalResult(TModalResult::None);
        return;
    }
}

} // namespace pellarn
