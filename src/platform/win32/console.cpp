#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace pellarn {
namespace {

DWORD HandleNumber(StandardStream stream)
{
    return stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

// Whether the stream already leads somewhere: a console, a file or a pipe that the starter gave.
bool LeadsSomewhere(DWORD number)
{
    const HANDLE handle = ::GetStdHandle(number);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C stream for what the program writes, and the system's standard handle for what it asks of it.
void ReopenOnConsole(FILE* stream, DWORD number)
{
    if (std::freopen("CONOUT$", "w", stream) == nullptr)
        return;
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE)
        ::SetStdHandle(number, console); // held for the life of the process, as a standard handle is
}

UINT outputCodePageBefore = 0;

void RestoreOutputCodePage()
{
    ::SetConsoleOutputCP(outputCodePageBefore);
}

// The program writes UTF-8, which the console shows as such only in its UTF-8 code page; the console's
// own is given back at the end, since the console outlives the program.
void WriteConsoleInUtf8()
{
    const UINT before = ::GetConsoleOutputCP();
    if (before == 0 || before == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8))
        return;
    outputCodePageBefore = before;
    std::atexit(RestoreOutputCodePage);
}

} // namespace

bool IsTerminal(StandardStream stream)
{
    const HANDLE handle = ::GetStdHandle(HandleNumber(stream));
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

void AttachParentConsole()
{
    // A windowed program gets no console of its own; a stream that the starter redirected is kept.
    const bool output = LeadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsSomewhere(STD_ERROR_HANDLE);
    if ((output && error) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!output)
        ReopenOnConsole(stdout, STD_OUTPUT_HANDLE);
    if (!error)
        ReopenOnConsole(stderr, STD_ERROR_HANDLE);
    WriteConsoleInUtf8();
}

} // namespace pellarn
