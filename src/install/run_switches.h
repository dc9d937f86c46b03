#pragma once
// The two additions of the install run that the user can turn off: the read-back of what was written
// and the eject of the card once done. Both are on unless the INI file beside the program says 0.

#include <string>
#include <vector>

namespace pellarn {

struct RunSwitches
{
    bool Verify = true;
    bool Eject = true;
    // The keys that hold a value that is no number ("0 ; a comment" is none), which therefore left
    // their addition on; an empty value is no such value.
    std::vector<std::string> NotNumbers;
};

// Keys "verify" and "eject" of section "system", read as "isJP" is: 0 turns the addition off; any
// other number, a missing key or file, or a value that is no number leaves it on. Writes nothing.
RunSwitches ReadRunSwitches();

} // namespace pellarn
