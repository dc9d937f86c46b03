/*
 * Lays out the language dialog and wires its clicks, so that OK turns the selected radio button
 * into mode 0 or 1 and can then save it.
 */
#include "text/select_language_dialog.h"

#include "text/split_ml.h"

namespace pellarn {

TSelML::TSelML()
{
    SetCaption("Select Language");
    SetBorderStyle(BorderStyle::Dialog);
    SetClientWidth(311);
    SetClientHeight(175);
    SetPosition(FormPosition::MainFormCenter);
    SetFont(FontSpec{"ＭＳ Ｐゴシック", 12});
    // Japanese starts selected, so OK without another choice sets mode 1.
    JPRadioBtn.SetChecked(true);
    // The two prompts name the group of language choices; the save option's Japanese wording goes with it.
    Label2.FocusControl = &ENRadioBtn;
    Label1.FocusControl = &ENRadioBtn;
    Label3.FocusControl = &SaveChk;
    BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
    Label3.OnClick = [this](TObject* sender) { Label3Click(sender); };
    Label3.OnDblClick = [this](TObject* sender) { Label3Click(sender); };
}

void TSelML::BitBtn1Click(TObject*)
{
    if (ENRadioBtn.Checked())
        SetMLType(0);
    if (JPRadioBtn.Checked())
        SetMLType(1);
    // Saving has to follow SetMLType: StoreMLType reports a fatal error while no mode is set.
    if (SaveChk.Checked())
        StoreMLType();
}

void TSelML::Label3Click(TObject*)
{
    SaveChk.SetChecked(!SaveChk.Checked());
}

} // namespace pellarn
