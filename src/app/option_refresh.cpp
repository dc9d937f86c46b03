#include "app/main_window.h"

#include "payload/payload_scan.h"

namespace pellarn {
namespace {

// A box's checked state counts whether it is enabled or not.
payload::ComponentOptions CheckedOptions(const TMain& m)
{
    payload::ComponentOptions options;
    options.SetInstallExtLink = m.SetInstallExtLinkChk.Checked();
    options.SetInstallTextEditor = m.SetInstallTextEditorChk.Checked();
    options.SetInstallSoftMIDI = m.SetInstallSoftMIDIChk.Checked();
    options.SetInstallLaunchApp = m.SetInstallLaunchAppChk.Checked();
    options.Set101FRA = m.Set101FRAChk.Checked();
    options.Set866RUS = m.Set866RUSChk.Checked();
    options.Set932JPN = m.Set932JPNChk.Checked();
    options.Set936CHS = m.Set936CHSChk.Checked();
    options.Set949KOR = m.Set949KORChk.Checked();
    options.Set950CHT = m.Set950CHTChk.Checked();
    return options;
}

} // namespace

bool TMain::IsExcludedFolder(const std::string& name) const
{
    return payload::IsExcludedFolder(name, CheckedOptions(*this));
}

bool TMain::IsExcludedFile(const std::string& name) const
{
    return payload::IsExcludedFile(name, CheckedOptions(*this));
}

void TMain::BuildInstallList(const std::string& relative)
{
    payload::BuildInstallList(sourceDir_, relative, CheckedOptions(*this), InstallList);
    if (relative.empty())
        TotalSize = payload::TotalSize(sourceDir_, InstallList);
}

// The same refresh whichever box was clicked, also for the two that select no component.
void TMain::SetChkClick(TObject* /*sender*/)
{
    SetInstallTextEditorChk.SetEnabled(SetInstallExtLinkChk.Checked());
    BuildInstallList("");
    RequestFreeSpaceLbl.SetCaption(payload::RequiredSpaceText(TotalSize));
}

} // namespace pellarn
