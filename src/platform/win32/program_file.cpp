#include "platform/program_file.h"
#include "platform/errors.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace pellarn {
namespace {

// The program file's wide path, however long: the buffer grows until the whole path fits.
std::optional<std::wstring> ProgramWidePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= 32768)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string ProgramFilePath()
{
    const std::optional<std::wstring> wide = ProgramWidePath();
    if (!wide)
        throw RaisedError("The program file's path cannot be read (GetModuleFileNameW)");
    std::optional<std::string> path = win32::Utf8FromWide(*wide);
    if (!path)
        throw RaisedError("The program file " + win32::DisplayUtf8FromWide(*wide) +
                          " has a name that UTF-8 cannot hold");
    return *path;
}

std::optional<std::string> UnnameableProgramFile()
{
    // Every path of the system is a Windows path; only a name that UTF-8 cannot hold is out of reach.
    const std::optional<std::wstring> wide = ProgramWidePath();
    if (!wide || win32::Utf8FromWide(*wide))
        return std::nullopt;
    return win32::DisplayUtf8FromWide(*wide);
}

} // namespace pellarn
