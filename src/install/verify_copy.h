#pragma once
// The copy and the read-back of one installed file: the card's copy, read from the card, against its
// source, and a source that changed meanwhile told apart from a card that does not keep what it took.

#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pellarn {

// Copies as CopyFileTo does and gives the source's stamp as it was copied (none for a missing source);
// a source that changed during the copy raises the bilingual error that names it.
[[nodiscard]] std::optional<FileStamp> CopyNotingSource(const std::string& sourceFolder,
                                                        const std::string& targetFolder,
                                                        const std::string& relativeName);

// Compares targetFolder + relativeName with sourceFolder + relativeName. A source that was not copied
// (copiedAs none) and no longer exists is skipped. When the copy differs, or the source can no longer
// be read whole, a source whose stamp is no longer copiedAs raises the bilingual error that names the
// changed source; otherwise a copy that differs from its source or that the card has lost raises the
// bilingual error that names the card's file. A copy that the card cannot give back names the file and
// the system's reason, and a source that cannot be read raises the copy's text for that.
void VerifyCopy(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& relativeName, const std::optional<FileStamp>& copiedAs = std::nullopt);

// The message of a source that was written to while the setup installed it, in the current language.
std::string SourceChangedText(const std::string& sourcePath);

// The message of a copy that does not hold what was written, in the current language.
std::string CopyDiffersText(const std::string& copyPath);

// The message of a copy that cannot be read back, with the system's text for error, in the current
// language.
std::string CopyUnreadableText(const std::string& copyPath, uint32_t error);

} // namespace pellarn
