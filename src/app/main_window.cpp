#include "app/main_window.h"

#include "app/window_front_end.h"
#include "drives/drive_dialog.h"
#include "install/install_run.h"
#include "install/run_mark.h"
#include "install/run_switches.h"
#include "text/select_language_dialog.h"
#include "text/split_ml.h"

namespace pellarn {

TMain::TMain()
{
    SetCaption(MainCaption);
    SetBorderStyle(BorderStyle::Single);
    SetPosition(FormPosition::Default);
    SetClientWidth(321);
    SetClientHeight(385);

    InstallLbl.Hide();
    SetBackupChk.SetChecked(true);
    SetBackupChk.Hide();
    PrgBar.Hide();
    std::vector<TCheckBox*> options{&SetCreateMemoFolderChk};
    for (TCheckBox TMain::*box : ComponentBoxes)
        options.push_back(&(this->*box));
    for (TCheckBox* option : options) {
        option->SetChecked(true);
        option->OnClick = [this](TObject* sender) { SetChkClick(sender); };
    }
    SetBackupChk.OnClick = [this](TObject* sender) { SetChkClick(sender); };
    OKBtn.OnClick = [this](TObject* sender) { OKBtnClick(sender); };
    CancelBtn.OnClick = [this](TObject* sender) { CancelBtnClick(sender); };
    MoreChk.OnClick = [this](TObject* sender) { MoreChkClick(sender); };
    StartupTimer.OnTimer = [this](TObject* sender) { StartupTimerTimer(sender); };

    // Stored captions are bilingual or placeholders: a control that holds one is not shown until its
    // caption is resolved for the chosen language, so that no window ever shows both halves or the
    // wrong one, to the eye or to a screen reader.
    for (TControl* unresolved :
         std::initializer_list<TControl*>{&OKBtn, &CancelBtn, &MoreChk, &CustomGrp, &RequestFreeSpaceLbl})
        unresolved->Hide();
    // Shown first at its collapsed size: a window manager places and centres what it is shown at, and
    // at a large scale the designed height would not fit a small screen.
    MoreChkClick(nullptr);

    FormCreate();
}

void TMain::UseDialogs(TDrvSel& drvSel, TSelML& selML)
{
    drvSel_ = &drvSel;
    selML_ = &selML;
    drvSel_->UseInstallsAnewTest(RecoveryRemovesInstallation);
}

void TMain::FormCreate()
{
    Application().SetTitle(Caption());
    StartupTimer.SetEnabled(true);
}

void TMain::StartupTimerTimer(TObject* /*sender*/)
{
    StartupTimer.SetEnabled(false);
    MoreChkClick(nullptr);
    InstallList.clear();

    if (!ChooseLanguage())
        return;
    ShowScanUnderWay();
    LocalizeCaptions();
    PreselectLanguagePacks();
    if (!ScanForDrives())
        return;
    if (!ChooseDrive())
        return;
    DeriveFolders();
    if (isUpdate_)
        PresentForUpdate();
    else
        PresentForNewInstall();
    SetChkClick(nullptr);
}

bool TMain::ChooseLanguage()
{
    if (IsMLTypeSet())
        return true;
    if (selML_->ShowModal() == TModalResult::OK)
        return true;
    Application().Terminate();
    return false;
}

void TMain::ShowScanUnderWay()
{
    InstallLbl.SetCaption(GetMLStr("Search for connected drive.|インストール可能なドライブを探しています。"));
    InstallLbl.SetTop(SetBackupChk.Top());
    InstallLbl.SetLeft(SetBackupChk.Left());
    InstallLbl.Show();
    // The bar is named by what it measures, for a screen reader.
    PrgBar.SetCaption(InstallLbl.Caption());
    PrgBar.Show();
    Repaint();
}

void TMain::LocalizeCaptions()
{
    LocalizeCaption(CancelBtn);
    LocalizeCaption(MoreChk);
    LocalizeCaption(CustomGrp);
    LocalizeCaption(SetCreateMemoFolderChk);
    for (TCheckBox TMain::*box : ComponentBoxes)
        LocalizeCaption(this->*box);
}

void TMain::PreselectLanguagePacks()
{
    const payload::ComponentOptions defaults = payload::DefaultComponentOptions(GetMLType());
    for (size_t i = 0; i < payload::ComponentCount; ++i)
        (this->*ComponentBoxes[i]).SetChecked(defaults.*payload::Components[i].Checked);
}

bool TMain::ScanForDrives()
{
    if (drvSel_->ScanDrives(PrgBar, *this))
        return true;
    ShowMessage(GetMLStr("The drive that was able to be installed was not found.|"
                         "インストール可能なドライブが見つかりませんでした。"));
    Application().Terminate();
    return false;
}

bool TMain::ChooseDrive()
{
    PrgBar.Hide();
    InstallLbl.Hide();
    drvSel_->SetCaption(Caption());
    if (drvSel_->ShowModal() == TModalResult::OK)
        return true;
    Application().Terminate();
    return false;
}

void TMain::DeriveFolders()
{
    request_ =
        DefaultInstallRequest(drvSel_->SelDrive(), Application().ExeName(), GetMLType(), ReadRunSwitches());
    driveRoot_ = request_.SelDrive + "\\";
    // What the request backs up by default is an installation to update.
    isUpdate_ = request_.Backup;
}

void TMain::PresentForUpdate()
{
    OKBtn.SetCaption(GetMLStr("Update|アップデート"));
    ShowButtons();
    InstallLbl.Hide();
    SetBackupChk.SetCaption(GetMLStr("The file that has been installed in " + driveRoot_ + " is backup.|" +
                                     driveRoot_ + " にインストール済のファイルをバックアップする。"));
    SetBackupChk.SetChecked(request_.Backup);
    SetBackupChk.Show();
}

void TMain::PresentForNewInstall()
{
    OKBtn.SetCaption(GetMLStr("Install|インストール"));
    ShowButtons();
    SetBackupChk.Hide();
    SetBackupChk.SetChecked(request_.Backup);
    InstallLbl.SetCaption(GetMLStr("Newly installs in the drive " + driveRoot_ + ".|ドライブ " + driveRoot_ +
                                   " に新規インストールを行います。"));
    InstallLbl.Show();
}

void TMain::ShowButtons()
{
    // The install button first: the window's focus goes to the first control shown.
    OKBtn.Show();
    CancelBtn.Show();
    MoreChk.Show();
    CustomGrp.Show();
}

void TMain::CancelBtnClick(TObject* /*sender*/)
{
    Application().Terminate();
}

void TMain::OKBtnClick(TObject* /*sender*/)
{
    InstallRequest request = request_;
    request.Options = CheckedOptions();
    request.Backup = SetBackupChk.Checked();
    request.CreateMemoFolder = SetCreateMemoFolderChk.Checked();
    ApplyRunSwitches(request, ReadRunSwitches());

    WindowFrontEnd frontEnd(*this);
    switch (RunInstall(request, InstallList, frontEnd)) {
    case InstallOutcome::Completed:
        Close();
        break;
    case InstallOutcome::BackupFailed:
        Application().Terminate();
        break;
    case InstallOutcome::StartedFromCard:
    case InstallOutcome::CardInUse:
    case InstallOutcome::NotEnoughSpace:
    case InstallOutcome::FileTooLarge:
    case InstallOutcome::Stopped:
        break;
    }
}

void TMain::MoreChkClick(TObject* /*sender*/)
{
    if (MoreChk.Checked())
        SetClientHeight(CustomGrp.Top() + CustomGrp.Height() + 8);
    else
        SetClientHeight(OKBtn.Top() + OKBtn.Height() + 8);
}

} // namespace pellarn
