#pragma once
// The read-back of one installed file: the card's copy, read from the card, against its source.

#include <cstdint>
#include <string>

namespace pellarn {

// Compares targetFolder + relativeName with sourceFolder + relativeName. A source that no longer
// exists was not copied either, and is skipped. A copy that differs from its source or that the card
// has lost raises the bilingual error that names the card's file; a copy that the card cannot give
// back names the file and the system's reason, and a source that cannot be read raises the copy's
// text for that.
void VerifyCopy(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& relativeName);

// The message of a copy that does not hold what was written, in the current language.
std::string CopyDiffersText(const std::string& copyPath);

// The message of a copy that cannot be read back, with the system's text for error, in the current
// language.
std::string CopyUnreadableText(const std::string& copyPath, uint32_t error);

} // namespace pellarn
