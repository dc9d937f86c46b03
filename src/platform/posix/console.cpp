/*
 * Asks isatty about standard output or error; attaching a parent console does nothing here.
 */
#include "platform/console.h"

#include <unistd.h>

namespace pellarn {

bool IsTerminal(StandardStream stream)
{
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void AttachParentConsole() {}

} // namespace pellarn
