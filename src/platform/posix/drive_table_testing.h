#pragma once
// What tests do to the drive table, beside drive_table.h. Only tests include this header and link its
// library (pellarn_platform_testing).

namespace pellarn {

// Forgets the loaded table and the letters given, so that the next CurrentDrives() reads the
// environment again.
void ResetCurrentDrives();

} // namespace pellarn
