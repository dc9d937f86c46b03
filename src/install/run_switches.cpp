/*
 * Reads two on/off keys from section "system" of the INI file through one helper, which also
 * collects the keys whose text did not parse.
 */
#include "install/run_switches.h"

#include "platform/profile.h"
#include "text/split_ml.h"

#include <optional>

namespace pellarn {
namespace {

bool ReadSwitch(const std::string& ini, const std::string& key, std::vector<std::string>& notNumbers)
{
    const std::optional<std::string> value = ReadProfileValue(ini, "system", key);
    if (!value)
        return true;
    const std::optional<int32_t> number = ParseProfileInt(*value);
    if (!number && value->find_first_not_of(" \t") != std::string::npos)
        notNumbers.push_back(key);
    // A value that does not parse counts as 1, so "0" gives false and "5" true.
    return number.value_or(1) != 0;
}

} // namespace

RunSwitches ReadRunSwitches()
{
    const std::string ini = IniFileName();
    RunSwitches switches;
    switches.Verify = ReadSwitch(ini, "verify", switches.NotNumbers);
    switches.Eject = ReadSwitch(ini, "eject", switches.NotNumbers);
    return switches;
}

} // namespace pellarn
