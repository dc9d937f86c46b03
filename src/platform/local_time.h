#pragma once
// The local date and time, as the user's clock shows it.

namespace pellarn {

struct LocalTime
{
    int Year = 0;  // four digits
    int Month = 0; // 1 to 12
    int Day = 0;   // 1 to 31
    int Hour = 0;  // 0 to 23
    int Minute = 0;
    int Second = 0;
};

LocalTime CurrentLocalTime();

} // namespace pellarn
