/*
 * Finds where the running program lies by reading the /proc/self/exe link, and turns that host
 * path into a Windows path through the drive table. ProgramFilePath raises an error that names the
 * reason when there is no such path; UnnameableProgramFile reports only a name with a backslash
 * and gives nullopt otherwise.
 */
#include "platform/program_file.h"

#include "platform/errors.h"
#include "platform/posix/paths.h"

#include <climits>
#include <unistd.h>

namespace pellarn {
namespace {

std::optional<std::string> ProgramHostPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a longer path short without an error, so a result that fills the whole buffer
    // may be truncated and counts as unread. It writes no ending zero either, hence the explicit
    // length below.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace

std::string ProgramFilePath()
{
    const std::optional<std::string> host = ProgramHostPath();
    if (!host)
        throw RaisedError("The program file's path cannot be read from /proc/self/exe");
    if (!CanWindowsPathHold(*host))
        throw RaisedError("The program file " + *host +
                          " has a name holding \"\\\", which no Windows path can hold");
    std::optional<std::string> windows = WindowsPathOf(*host);
    if (!windows)
        throw RaisedError("The program file " + *host +
                          " lies on no drive of the drive table: give the table a drive whose path holds it, "
                          "such as [C] with path=/");
    return *windows;
}

std::optional<std::string> UnnameableProgramFile()
{
    std::optional<std::string> host = ProgramHostPath();
    if (!host || CanWindowsPathHold(*host))
        return std::nullopt;
    return host;
}

} // namespace pellarn
