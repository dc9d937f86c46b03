#pragma once
// The two additions of the install run that the user can turn off: the read-back of what was written
// and the eject of the card once done. Both are on unless the INI file beside the program says 0.

namespace pellarn {

struct RunSwitches
{
    bool Verify = true;
    bool Eject = true;
};

// Keys "verify" and "eject" of section "system", read as "isJP" is: 0 turns the addition off; any
// other number, a missing key or file, or a value that is no number leaves it on. Writes nothing.
RunSwitches ReadRunSwitches();

} // namespace pellarn
