#pragma once
// What the setup makes of the drive chosen for the install, before anything on it is touched: the
// drive dialog shows it as message boxes, the command line on standard error. The verdict is pure, fed
// by the facts of the drive, so that both front-ends refuse and ask alike.

#include <cstdint>
#include <string>

namespace pellarn {

// The facts of a drive that its verdict rests on.
struct DriveFacts
{
    std::string Drive;   // "E:"
    uint32_t Type = 0;   // its drive type code (platform/drives.h)
    bool Listed = false; // the drive dialog lists it (drive_list.h): a drive that can take the installation
};

// The facts of the drive ("E:") as the system reports them now.
DriveFacts ObserveDrive(const std::string& drive);

enum class DriveVerdictKind
{
    Accepted,
    Unlisted, // no drive, or none that can take the installation: the dialog lists the drives anew
    Refused,  // a drive that the setup never installs onto
    Question, // taken only once the user answers Yes; No is the answer where nobody can be asked
};

struct DriveVerdict
{
    DriveVerdictKind Kind = DriveVerdictKind::Accepted;
    std::string Text; // why it is refused, or the question; bilingual ("English|日本語"), empty when accepted
};

// Pure: the verdict on the drive. One that is not listed is judged by what is missing: the drive, a
// type that can take the installation, a medium; then C: is refused, and any drive that is not
// removable is a question.
[[nodiscard]] DriveVerdict JudgeDrive(const DriveFacts& facts);

} // namespace pellarn
