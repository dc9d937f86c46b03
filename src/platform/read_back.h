#pragma once
// Reading a copy back from its medium to compare it with its source, as far from the system's cache
// as the system allows, so that a card which lost or altered what it took is caught.

#include "platform/errors.h"

#include <cstdint>
#include <string_view>

namespace pellarn {

enum class ReadBackOutcome
{
    Same,             // the copy holds the source's bytes, no more and no fewer
    Different,        // a byte differs, or the lengths do
    SourceUnreadable, // the source cannot be opened or read: Error says why
    CopyUnreadable,   // the copy cannot be opened or read: Error says why
};

struct ReadBackResult
{
    ReadBackOutcome Outcome = ReadBackOutcome::Same;
    uint32_t Error = ErrorSuccess;
    int64_t FirstDifference = -1; // with Different: the offset of the first byte that differs
};

// Compares the file at copyPath with the file at sourcePath. The copy's data still held in memory is
// written out and dropped first, so that its bytes come from the medium (on a card behind FUSE, from
// its server). The copy is opened without following a link; memory stays bounded whatever the size.
// A stop requested meanwhile (platform/interruption.h) ends the comparison between two pieces: the
// copy is then unreadable with 995 (ErrorOperationAborted).
[[nodiscard]] ReadBackResult ReadBackCopy(std::string_view sourcePath, std::string_view copyPath);

} // namespace pellarn
