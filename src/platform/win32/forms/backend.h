#pragma once
// The Win32 side of the form layer: the data behind forms, controls and the application over the
// system's own windows and common controls. Only the files of this folder include it.

// The system header's min and max macros would hide std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/forms/form_core.h"
#include "platform/forms/form_tree.h"

namespace pellarn {

enum class ControlKind
{
    Label,
    Button,
    CheckBox,
    RadioButton,
    GroupBox,
    ComboBox,
    ProgressBar
};

// A font object, deleted with its owner.
class FontHandle
{
  public:
    FontHandle() = default;
    ~FontHandle() { Reset(nullptr); }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;
    HFONT Get() const { return font_; }
    void Reset(HFONT font)
    {
        if (font_ != nullptr)
            ::DeleteObject(font_);
        font_ = font;
    }

  private:
    HFONT font_ = nullptr;
};

struct TControl::Impl : ControlState
{
    ~Impl();

    HWND Window = nullptr; // a child of the form, also inside a group box
    ControlKind Kind = ControlKind::Label;
    Design Place;           // designed pixels relative to the container; the label's size its text's
    bool OwnVisible = true; // as the program set it, whatever its containers are
    bool OwnEnabled = true;
    std::string Caption;
    bool HasOwnFont = false;
    FontSpec OwnFont;
    FontHandle Font; // its own font at the form's scale, if it has one
    int ItemHeight = 0;
    int Min = 0;
    int Max = 100;
    int Position = 0;
};

struct TForm::Impl : FormState
{
    HWND Window = nullptr;
    std::string Caption;
    FontSpec Font{"", 11};
    FontHandle ScaledFont;
    UINT Dpi = 96;
    std::vector<HWND> Disabled; // the windows that its modal loop disabled
    HWND LastFocus = nullptr;   // the control that had the focus when the window was last left
    int SizeRestores = 0;       // how often a foreign size was undone since the form last had its own
};

struct TApplication::Impl : FormCore
{
    HWND MessageWindow = nullptr; // receives the deferred calls and the timers
    std::deque<std::function<void()>> Posted;
    bool MainLoopEnded = false;

  protected:
    void PostCall(std::function<void()> call) override;
    void PumpWindows() override;
    void QuitMainLoop() override;
    TModalResult RunMessageBox(const MessagePlan& plan) override;
};

constexpr UINT PostedCallMessage = WM_APP + 1;
// The property of the program's message boxes: what the box's window procedure needs of it.
constexpr const wchar_t* MessageBoxProperty = L"PellarnBox";
// The id of a message box's button of that result.
int IdOf(TModalResult result);
constexpr UINT RestoreSizeMessage = WM_APP + 2; // to a form: take the designed size again

// UTF-8 of the portable layer to the UTF-16 of the system's windows and back; a byte that is no UTF-8
// shows as the replacement character.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

// Designed pixels at 96 dpi to device pixels at the form's density, and back.
int Scaled(int pixels, UINT dpi);
int Unscaled(int pixels, UINT dpi);
UINT DpiOf(HWND window);

// The font of the face and pixel height at the density; the designed faces where the system has
// them, else the nearest that it has.
HFONT CreateScaledFont(const FontSpec& font, UINT dpi);

// Places every control of the form at its designed place at the form's density, with its font, and
// the form at its designed client size.
void LayOut(TForm& form);
void PlaceControl(TControl& control);
void ApplyVisibility(TControl& control);
// The control whose window that is, nullptr if none of the form's.
TControl* ControlOf(const TForm& form, HWND window);
TForm* FormOf(HWND window);
// Enter, Escape, Tab and the arrow keys on a radio button; true when the key was used. Input goes
// nowhere else.
[[nodiscard]] bool HandleFormKey(const MSG& message);
// Marks as the default button the focused push button, else the form's OK button.
void MarkDefaultButton(TForm& form);
// Whether a control may take input now: shown, enabled, in a form that is shown and not disabled.
bool AcceptsInput(const TControl& control);
void DispatchOne(const MSG& message);
// Makes Active Accessibility name the control by its window text, for a control that shows none.
void NameByWindowText(HWND control);
void RegisterFormClass();

} // namespace pellarn
