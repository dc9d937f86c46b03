/*
 * Turns two integers from the INI file into booleans, the default 1 passed with each key standing
 * for on.
 */
#include "app/run_switches.h"

#include "platform/profile.h"
#include "text/split_ml.h"

namespace pellarn {

RunSwitches ReadRunSwitches()
{
    const std::string ini = IniFileName();
    RunSwitches switches;
    switches.Verify = ReadProfileInt(ini, "system", "verify", 1) != 0;
    switches.Eject = ReadProfileInt(ini, "system", "eject", 1) != 0;
    return switches;
}

} // namespace pellarn
