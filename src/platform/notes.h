#pragma once
// The texts that the system layer makes for the user: the reasons it returns (an eject's) and the notes
// it writes on standard error as it works (a medium that nothing mounted, a name that a folder search
// leaves out). The layer knows no language, so it makes each text in both and the program resolves it.

#include <functional>
#include <string>

namespace pellarn {

// A bilingual string: the English text, "|", the Japanese text. A "|" inside the English text (a path
// or a system's message may hold one) is shown as "¦", so that the first "|" stays the separator.
std::string BilingualText(std::string english, const std::string& japanese);

// Writes a note, a bilingual string, through the note writer; without one, its English half on
// standard error, as a process that knows no language (a test of this layer) reads it.
void WriteNote(const std::string& bilingual);

// Takes every note from now on; an empty writer brings the default back.
using NoteWriter = std::function<void(const std::string& bilingual)>;
void SetNoteWriter(NoteWriter writer);

} // namespace pellarn
