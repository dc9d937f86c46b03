#include "platform/interruption.h"

#include <atomic>
#include <string>
#include <windows.h>

namespace pellarn {
namespace {

constexpr int interruptSignal = 2; // SIGINT
constexpr int breakSignal = 21;    // SIGBREAK
constexpr int hangUpSignal = 1;    // as SIGHUP: the console or the session went away

std::atomic<int> requestedSignal{0};

// Set once the handlers are gone, that is, once the run has unwound.
HANDLE unwound = nullptr;

// The system calls this on a thread of its own.
BOOL WINAPI RequestStop(DWORD event)
{
    const int signal = event == CTRL_C_EVENT       ? interruptSignal
                       : event == CTRL_BREAK_EVENT ? breakSignal
                                                   : hangUpSignal;
    int none = 0;
    requestedSignal.compare_exchange_strong(none, signal);
    // The system ends the program as soon as this returns from a closed console (and after five
    // seconds in any case): the run is given that time to stop and to put the card back.
    if (signal == hangUpSignal && unwound != nullptr)
        ::WaitForSingleObject(unwound, 4500);
    return TRUE;
}

} // namespace

void IgnoreClosedPipes()
{
    // A write to a closed pipe fails on Windows; nothing ends the program for it.
}

StopRequestHandlers::StopRequestHandlers()
{
    unwound = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(RequestStop, TRUE);
}

StopRequestHandlers::~StopRequestHandlers()
{
    if (unwound != nullptr)
        ::SetEvent(unwound);
    ::SetConsoleCtrlHandler(RequestStop, FALSE);
    // The event stays: a handler that is still waiting on it returns at once.
}

int RequestedStopSignal()
{
    return requestedSignal.load();
}

std::string StopSignalName(int signal)
{
    switch (signal) {
    case interruptSignal:
        return "Ctrl+C";
    case breakSignal:
        return "Ctrl+Break";
    case hangUpSignal:
        return "the console closed";
    }
    return "signal " + std::to_string(signal);
}

} // namespace pellarn
