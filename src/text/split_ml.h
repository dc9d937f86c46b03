#pragma once
// The language mode of the run and the resolution of bilingual strings ("English|日本語").
// The mode lives for the whole process; it comes from the INI file beside the program or from the user.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarn {

// If the mode is not yet set, reads "isJP" of section "system" from the INI file (the current MLType
// as default) and applies the range rule; otherwise does nothing.
void LoadMLType();

// Writes MLType as "isJP" when the mode is set; does nothing otherwise. May raise the INI write error.
void SaveMLType();

// SaveMLType when the mode is set; otherwise the fatal error "FatalError: MLType no set.".
void StoreMLType();

// The range rule: a value of 2 or more leaves the mode unset with MLType 0; any other value is taken.
void SetMLType(int32_t value);

int32_t GetMLType();

// Loads the mode when it is not set yet; then whether it is set.
bool IsMLTypeSet();

// Joins the lines of a message within each language half.
inline const std::string CRLF = "\r\n";

// The half of s for the current mode: before the first "|" for English, after it for Japanese. Shows a
// fatal error, asks the program to end and gives "" when the mode is unset or undefined or s holds no
// "|".
std::string GetMLStr(std::string_view s);

// Replaces a control's caption by its resolved half. Any control with Caption() and
// SetCaption(std::string) will do: push buttons, check boxes, group boxes.
template <class Control> void LocalizeCaption(Control& control)
{
    control.SetCaption(GetMLStr(control.Caption()));
}

// The program file's path with its extension replaced by ".ini" (".ini" appended when it has none).
std::string IniFileName();

// The pure part of IniFileName: the extension is what follows the last "." of the file-name part.
std::string ChangeExtensionToIni(std::string_view programPath);

// While it lives, the system layer's notes for standard error (WriteNote) come in the language of the
// run: each is resolved with GetMLStr as it is written, one that comes before the mode is set is held
// until it is, and what is still held at the end is written in English, as a run without a language
// reads it.
class NotesInRunLanguage
{
  public:
    NotesInRunLanguage();
    ~NotesInRunLanguage();
    NotesInRunLanguage(const NotesInRunLanguage&) = delete;
    NotesInRunLanguage& operator=(const NotesInRunLanguage&) = delete;
};

} // namespace pellarn
