#pragma once
// Making the card behind a drive letter safe to pull out once the setup is done with it.

#include "platform/notes.h"

#include <string>

namespace pellarn {

enum class EjectOutcome
{
    Ejected,      // the card's file system is gone from the system; the card may be taken out
    NotEjectable, // not a card that the setup ejects, or nothing here that could eject it
    Busy,         // a program still uses the card; nothing was changed
    Failed,       // the system refused for another reason
};

struct EjectResult
{
    EjectOutcome Outcome = EjectOutcome::NotEjectable;
    // Why, in both languages as a bilingual string (BilingualText); empty when ejected without remarks.
    // A system's own message in it (UDisks2's, the operating system's) is quoted as the system gave it.
    std::string Reason;
};

// Makes the card behind a drive letter safe to pull out. Only a removable drive whose file system lies
// on a block device (directly, or through FUSE as fuseblk) is ejected; a fixed, network, RAM-disk,
// tmpfs or ramfs drive, and a drive given by a drive table file, never is. The caller closes every
// handle on the card first. A busy card is no error: the result says why it stays.
[[nodiscard]] EjectResult EjectDrive(char letter);

} // namespace pellarn
