#pragma once
// The target drive dialog: lists the drives that can take the installation, notices an installation
// already on them and its version, preselects one, and confirms the user's choice.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drives/drive_list.h"
#include "platform/forms.h"

namespace pellarn {

// The version text of the payload that this setup installs.
extern const std::string CurrentVersion;

// The version text of a version code from "pellarn2\version.dat"; "Ver2.00 beta.9" for unknown codes.
void VersionCodeToText(uint32_t code, std::string& text);

class TDrvSel : public TForm
{
  public:
    TDrvSel();

    // Probes C: to Z: with the main window's progress bar moving, lists every drive that can take the
    // installation, preselects one and describes it on the OK button. True when a drive was listed.
    [[nodiscard]] bool ScanDrives(TProgressBar& PrgBar, TForm& MainWindow);

    // Shows the dialog modally as TForm::ShowModal does. While it is open the list follows the drives:
    // a volume that comes or goes is added or removed as a new scan would list it.
    TModalResult ShowModal();
    // The system's drives may have changed: the list is made anew, keeping the user's choice while its
    // drive is listed and otherwise preselecting as the scan does. Waits while OK's handler runs.
    void DrivesChanged();

    // Takes the selected drive and sets the OK button's caption from its version file.
    void DriveLstChange(TObject* sender);
    // Refuses C: and asks before a drive that is not removable; either keeps the dialog open. A chosen
    // drive that has gone since the scan is refused too, and the list made anew.
    void BitBtn1Click(TObject* sender);

    // Tells of a drive ("E:") whose next run removes what it holds and installs anew (a half-written
    // installation): its version file then describes nothing, and the drive is described as empty.
    void UseInstallsAnewTest(std::function<bool(const std::string& drive)> test)
    {
        installsAnew_ = std::move(test);
    }

    // The chosen drive as its letter and a colon ("E:"); empty until the first selection.
    const std::string& SelDrive() const { return selDrive_; }

    TButton BitBtn1{*this, {8, 80, 257, 25, 0}, "", ButtonKind::OK};
    TButton CancelBtn{*this, {272, 80, 99, 25, 1}, "Cancel|キャンセル", ButtonKind::Cancel};
    TComboBox DriveLst{*this, {8, 40, 361, 26, 2}};
    TLabel Label1{*this, {8, 16, 33, 12}, "Label1"};

  private:
    // Lists and preselects the drives of the current drive table, moving the progress bar when given.
    [[nodiscard]] bool ListDrives(TProgressBar* PrgBar, TForm* MainWindow);
    // The drives from C: to Z: that can take the installation, in letter order.
    static std::vector<ListedDrive> ProbeDrives(TProgressBar* PrgBar, TForm* MainWindow);
    void ShowDrives(const std::vector<ListedDrive>& drives, int index);
    // Lists the drives of the current drive table anew, keeping or following the choice.
    void FollowDrives();
    void ConfirmChoice();

    std::string selDrive_;
    ChoiceOrigin choiceOrigin_ = ChoiceOrigin::Preselected;
    bool confirming_ = false;    // OK's handler runs, perhaps with a question open
    bool changePending_ = false; // the drives changed meanwhile
    std::function<bool(const std::string& drive)> installsAnew_;
};

} // namespace pellarn
