/*
 * Turns the option check boxes into a component selection, then derives from it the install list,
 * its total size and the required-space label. A click reruns that whole chain, so nothing is
 * adjusted piecemeal.
 */
#include "app/main_window.h"

#include "payload/payload_scan.h"

namespace pellarn {

// Entry i must stand for payload::Components[i]: the loops pair them by index alone, so two
// swapped entries would still compile but each box would select the other's component.
const std::array<TCheckBox TMain::*, payload::ComponentCount> TMain::ComponentBoxes{
    &TMain::SetInstallExtLinkChk,  &TMain::SetInstallTextEditorChk,
    &TMain::SetInstallSoftMIDIChk, &TMain::SetInstallLaunchAppChk,
    &TMain::Set101FRAChk,          &TMain::Set866RUSChk,
    &TMain::Set932JPNChk,          &TMain::Set936CHSChk,
    &TMain::Set949KORChk,          &TMain::Set950CHTChk,
};

payload::ComponentOptions TMain::CheckedOptions() const
{
    payload::ComponentOptions options;
    for (size_t i = 0; i < payload::ComponentCount; ++i)
        options.*payload::Components[i].Checked = (this->*ComponentBoxes[i]).Checked();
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
    payload::BuildInstallList(request_.SourceDir, relative, CheckedOptions(), InstallList);
    // A non-empty folder leaves TotalSize as it was.
    if (relative.empty())
        TotalSize = payload::TotalSize(request_.SourceDir, InstallList);
}

// The same refresh whichever box was clicked, also for the two that select no component.
void TMain::SetChkClick(TObject* /*sender*/)
{
    SetInstallTextEditorChk.SetEnabled(SetInstallExtLinkChk.Checked());
    BuildInstallList("");
    // Must follow the rebuild above, whose empty folder name is what refreshes TotalSize.
    RequestFreeSpaceLbl.SetCaption(payload::RequiredSpaceText(TotalSize));
    RequestFreeSpaceLbl.Show();
}

} // namespace pellarn
