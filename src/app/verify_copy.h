#pragma once
// The read-back of one installed file: the card's copy, read from the card, against its source.

#include <string>

namespace pellarn {

// Compares targetFolder + relativeName with sourceFolder + relativeName. A source that no longer
// exists was not copied either, and is skipped. A copy that differs from its source or that the card
// has lost raises the bilingual error that names the card's file; a source or a copy that cannot be
// read raises the platform's text for that.
void VerifyCopy(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& relativeName);

// The message of a copy that does not hold what was written, in the current language.
std::string CopyDiffersText(const std::string& copyPath);

} // namespace pellarn
