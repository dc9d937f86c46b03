#include "app/main_window.h"

#include "payload/payload_scan.h"

namespace pellarn {

payload::ComponentOptions TMain::CheckedOptions() const
{
    payload::ComponentOptions options;
    options.SetInstallExtLink = SetInstallExtLinkChk.Checked();
    options.SetInstallTextEditor = SetInstallTextEditorChk.Checked();
    options.SetInstallSoftMIDI = SetInstallSoftMIDIChk.Checked();
    options.SetInstallLaunchApp = SetInstallLaunchAppChk.Checked();
    options.Set101FRA = Set101FRAChk.Checked();
    options.Set866RUS = Set866RUSChk.Checked();
    options.Set932JPN = Set932JPNChk.Checked();
    options.Set936CHS = Set936CHSChk.Checked();
    options.Set949KOR = Set949KORChk.Checked();
    options.Set950CHT = Set950CHTChk.Checked();
    return options;
}

bool TMain::IsExcludedFolder(const std::string& name) const
{
    return payload::IsExcludedFolder(name, CheckedOptions());
}

bool TMain::IsExcludedFile(const std::string& name) const
{
    return payload::IsExcludedFile(name, CheckedOptions());
}

void TMain::BuildInstallList(const std::string& relative)
{
    payload::BuildInstallList(sourceDir_, relative, CheckedOptions(), InstallList);
    if (relative.empty())
        TotalSize = payload::TotalSize(sourceDir_, InstallList);
}

// The same refresh whichever box was clicked, also for the two that select no component.
void TMain::SetChkClick(TObject* /*sender*/)
{
    SetInstallTextEditorChk.SetEnabled(SetInstallExtLinkChk.Checked());
    BuildInstallList("");
    RequestFreeSpaceLbl.SetCaption(payload::RequiredSpaceText(TotalSize));
    RequestFreeSpaceLbl.Show();
}

} // namespace pellarn
