#pragma once
// How the user's regional settings write numbers.

#include <string>

namespace pellarn {

// The decimal separator of the user's regional settings, taken from those settings themselves and not
// from whatever locale the process (or a toolkit in it) has made current. "." when the settings name
// no locale that the system knows.
std::string UserDecimalSeparator();

} // namespace pellarn
