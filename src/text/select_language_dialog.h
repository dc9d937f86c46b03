#pragma once
// The language selection dialog: asks for the language when none is known at start-up and, on request,
// saves the choice in the INI file. It speaks both languages at once, so none of its texts is resolved.

#include "platform/forms.h"

namespace pellarn {

class TSelML : public TForm
{
  public:
    TSelML();

    // Sets the mode from the selected radio button, and saves it when SaveChk is checked. The INI write
    // error ends the handler; the dialog still closes with OK, in the mode already set.
    void BitBtn1Click(TObject* sender);
    // Flips SaveChk, for a click and for a double click alike.
    void Label3Click(TObject* sender);

    TButton BitBtn1{*this, {128, 144, 83, 25, 3}, "OK", ButtonKind::OK};
    TButton BitBtn2{*this, {224, 144, 83, 25, 4}, "キャンセル", ButtonKind::Cancel};
    TRadioButton ENRadioBtn{*this, {16, 48, 129, 17, 0}, "English / 英語"};
    TRadioButton JPRadioBtn{*this, {16, 72, 129, 17, 1}, "Japanese / 日本語"};
    TLabel Label1{*this, {8, 24, 170, 12}, "使用する言語を選択してください。"};
    TLabel Label2{*this, {8, 8, 190, 12}, "Please select the language for setup."};
    TCheckBox SaveChk{*this, {8, 104, 297, 17, 2}, "The language setting is saved to INI file."};
    TLabel Label3{*this, {28, 124, 178, 12}, "言語設定をINIファイルに保存する。"};
};

} // namespace pellarn
