#include "platform/console.h"

#include "platform/win32/console_text.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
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

// The console behind a standard handle, or nullopt for a file, a pipe or none.
std::optional<HANDLE> ConsoleOf(DWORD number)
{
    const HANDLE handle = ::GetStdHandle(number);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_CHAR ||
        ::GetConsoleMode(handle, &mode) == 0)
        return std::nullopt;
    return handle;
}

// What the program writes to a console, in UTF-8, handed to it as UTF-16: the console then shows
// Japanese whatever its code page, which a byte stream through the C library would not.
class ConsoleBuffer : public std::streambuf
{
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type character) override
    {
        if (!traits_type::eq_int_type(character, traits_type::eof()))
            pending_ += traits_type::to_char_type(character);
        return traits_type::not_eof(character);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending_.append(text, static_cast<size_t>(count));
        return count;
    }

    int sync() override { return WritePending() ? 0 : -1; }

  private:
    bool WritePending()
    {
        const size_t whole = win32::WholeCharacters(pending_);
        if (whole == 0)
            return true;
        // Bytes that are no UTF-8 become replacement characters: the text is only shown.
        const int units =
            ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<size_t>(units), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(), units);
        pending_.erase(0, whole);
        for (size_t written = 0; written < wide.size();) {
            DWORD count = 0;
            const auto chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - written, 8192));
            if (::WriteConsoleW(console_, wide.data() + written, chunk, &count, nullptr) == 0 || count == 0)
                return false;
            written += count;
        }
        return true;
    }

    HANDLE console_;
    std::string pending_;
};

// A C++ standard stream turned to a console buffer, with the console taking the sequences that
// rewrite a line; at exit the stream is flushed and gets its own buffer back, and the console its own
// mode, since the console outlives the program.
class ConsoleStream
{
  public:
    ConsoleStream(std::ostream& stream, HANDLE console) : stream_(stream), console_(console), buffer_(console)
    {
        stream_.flush();
        previous_ = stream_.rdbuf(&buffer_);
        if (::GetConsoleMode(console_, &modeBefore_) != 0)
            ::SetConsoleMode(console_,
                             modeBefore_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~ConsoleStream()
    {
        stream_.flush();
        stream_.rdbuf(previous_);
        ::SetConsoleMode(console_, modeBefore_);
    }
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

  private:
    std::ostream& stream_;
    HANDLE console_;
    ConsoleBuffer buffer_;
    std::streambuf* previous_ = nullptr;
    DWORD modeBefore_ = 0;
};

std::optional<ConsoleStream> outputStream;
std::optional<ConsoleStream> errorStream;

// The stream written to the console as UTF-16, where it leads to one.
void TurnToConsole(std::optional<ConsoleStream>& holder, std::ostream& stream, DWORD number)
{
    const std::optional<HANDLE> console = ConsoleOf(number);
    if (console && !holder)
        holder.emplace(stream, *console);
}

} // namespace

bool IsTerminal(StandardStream stream)
{
    // A console that refuses the sequences (before Windows 10) gets one plain line per step instead.
    const std::optional<HANDLE> console = ConsoleOf(HandleNumber(stream));
    DWORD mode = 0;
    return console && ::GetConsoleMode(*console, &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void AttachParentConsole()
{
    // A windowed program gets no console of its own; a stream that the starter redirected is kept.
    const bool output = LeadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsSomewhere(STD_ERROR_HANDLE);
    if (!(output && error) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!output)
            ReopenOnConsole(stdout, STD_OUTPUT_HANDLE);
        if (!error)
            ReopenOnConsole(stderr, STD_ERROR_HANDLE);
    }
    TurnToConsole(outputStream, std::cout, STD_OUTPUT_HANDLE);
    TurnToConsole(errorStream, std::cerr, STD_ERROR_HANDLE);
}

} // namespace pellarn
