#include "platform/errors.h"
#include "platform/paths.h"

#include <climits>
#include <unistd.h>

namespace pellarn {

std::string ProgramFilePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        throw RaisedError("The program file's path cannot be read from /proc/self/exe");
    const std::string host(buffer, static_cast<size_t>(length));
    std::optional<std::string> windows = WindowsPathOf(host);
    if (!windows)
        throw RaisedError("The program file " + host +
                          " lies on no drive of the drive table: give the table a drive whose path holds it, "
                          "such as [C] with path=/");
    return *windows;
}

} // namespace pellarn
