/*
 * Reads the system's local date and time, dropping the weekday and milliseconds.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace pellarn {

LocalTime CurrentLocalTime()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

} // namespace pellarn
