#pragma once
// The main window: the information line, the install and cancel buttons, the More toggle with the
// option panel, and the start-up sequence that leads from the language choice to the chosen drive.

#include <cstdint>
#include <string>
#include <vector>

#include "app/setup_title.h"
#include "install/install_request.h"
#include "payload/payload_scan.h"
#include "platform/forms.h"

#include <array>

namespace pellarn {

class TDrvSel;
class TSelML;

class TMain : public TForm
{
  public:
    TMain();

    // The two dialogs of the start-up, created after the main window.
    void UseDialogs(TDrvSel& drvSel, TSelML& selML);

    void FormCreate();
    void StartupTimerTimer(TObject* sender);
    void CancelBtnClick(TObject* sender);
    void OKBtnClick(TObject* sender);
    void MoreChkClick(TObject* sender);
    void SetChkClick(TObject* sender);

    // Set at the derivation stage of the start-up.
    const std::string& SourceDir() const { return request_.SourceDir; }
    const std::string& DriveRoot() const { return driveRoot_; }
    const std::string& TargetDir() const { return request_.TargetDir; }
    bool IsUpdate() const { return isUpdate_; }

    // The payload files to install, relative to SourceDir, and the sum of their sizes.
    std::vector<std::string> InstallList;
    int64_t TotalSize = 0;

    // The components that the option check boxes select as they stand; a box's checked state counts
    // whether it is enabled or not.
    payload::ComponentOptions CheckedOptions() const;
    // The component filters and the payload scan, after the option check boxes as they stand.
    bool IsExcludedFolder(const std::string& name) const;
    bool IsExcludedFile(const std::string& name) const;
    // An empty relative folder rebuilds the whole list and sets TotalSize.
    void BuildInstallList(const std::string& relative);

    TLabel InstallLbl{*this, {8, 0, 46, 12}, "InstallLbl"};
    TButton OKBtn{*this, {120, 48, 97, 25, 0}, "インストール", ButtonKind::OK};
    TButton CancelBtn{*this, {224, 48, 89, 25, 1}, "Cancel|キャンセル", ButtonKind::Cancel};
    TCheckBox MoreChk{*this, {8, 53, 97, 17, 2}, "Open more.|詳細設定を開く"};
    TCheckBox SetBackupChk{*this, {8, 16, 305, 17, 3}, "インストール済みファイルをバックアップする"};
    TGroupBox CustomGrp{*this, {8, 88, 305, 289, 4}, "More settings.|詳細設定"};
    TProgressBar PrgBar{*this, {8, 32, 305, 17, 5}};
    TTimer StartupTimer{*this, 1};

    TLabel RequestFreeSpaceLbl{CustomGrp, {16, 24, 111, 12}, "RequestFreeSpaceLbl"};
    TCheckBox SetCreateMemoFolderChk{
        CustomGrp,
        {16, 56, 281, 17, 0},
        "If /pellmemo folder does not exist, I makes it.|メモ帳フォルダ(/pellmemo)がなければ作成する。"};
    TCheckBox SetInstallTextEditorChk{
        CustomGrp,
        {32, 104, 257, 17, 1},
        "The text editor plug-in is installed too.|テキストエディタプラグインもインストールする。"};
    TCheckBox SetInstallSoftMIDIChk{
        CustomGrp,
        {16, 128, 281, 17, 2},
        "Software MIDI sound banks is installed.|ソフトMIDI音源をインストールする。(約14MByte)"};
    TCheckBox Set101FRAChk{CustomGrp,
                           {16, 184, 281, 17, 3},
                           "101 FRA Français language support.|101 FRA フランス語サポート (約1MByte)"};
    TCheckBox Set932JPNChk{CustomGrp,
                           {16, 216, 281, 17, 4},
                           "932 JPN Japanese language support.|932 JPN 日本語サポート (約7MByte)"};
    TCheckBox Set936CHSChk{
        CustomGrp,
        {16, 232, 281, 17, 5},
        "936 CHS Chinese simplified language support.|936 CHS 両体中文サポート (約14MByte)"};
    TCheckBox Set949KORChk{CustomGrp,
                           {16, 248, 281, 17, 6},
                           "949 KOR Korean language support.|949 KOR 韓国語サポート (約11MByte)"};
    TCheckBox Set950CHTChk{
        CustomGrp,
        {16, 264, 281, 17, 7},
        "950 CHT Chinese traditional language support.|950 CHT 繁體中文サポート (約1MByte)"};
    TCheckBox SetInstallExtLinkChk{
        CustomGrp,
        {16, 80, 281, 17, 8},
        "The plug-in (/extlink) is installed.|プラグイン(/extlink)をインストールする。(約8MByte)"};
    TCheckBox SetInstallLaunchAppChk{
        CustomGrp,
        {16, 152, 281, 17, 9},
        "Accessories (/launch) are installed.|アクセサリ(/launch)をインストールする。(約3MByte)"};
    TCheckBox Set866RUSChk{CustomGrp,
                           {16, 200, 281, 17, 10},
                           "866 RUS Russian language support.|866 RUS ロシア語サポート (約1MByte)"};

  private:
    // Stages of the start-up; each returns false when the program has been told to end.
    [[nodiscard]] bool ChooseLanguage();
    void ShowScanUnderWay();
    void LocalizeCaptions();
    void PreselectLanguagePacks();
    [[nodiscard]] bool ScanForDrives();
    [[nodiscard]] bool ChooseDrive();
    void DeriveFolders();
    void PresentForUpdate();
    void PresentForNewInstall();
    // The buttons and the option panel, hidden until every caption they show is resolved.
    void ShowButtons();
    // The option box of each component of payload::Components, in the same order.
    static const std::array<TCheckBox TMain::*, payload::ComponentCount> ComponentBoxes;

    TDrvSel* drvSel_ = nullptr;
    TSelML* selML_ = nullptr;
    // The request for the chosen drive with its defaults, which the option boxes change at the press.
    InstallRequest request_;
    std::string driveRoot_;
    bool isUpdate_ = false;
};

} // namespace pellarn
