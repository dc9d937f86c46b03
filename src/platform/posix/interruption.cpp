#include "platform/interruption.h"

#include "platform/posix/stop_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>

namespace pellarn {
namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> requestedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

// The self-pipe: the handler writes a byte, the event loop watches the other end.
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};

struct sigaction previous[sizeof stopSignals / sizeof stopSignals[0]];
bool caught[sizeof stopSignals / sizeof stopSignals[0]] = {};

// Only what is safe in a signal handler: the first request is the one the program ends with.
void RequestStop(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    requestedSignal.compare_exchange_strong(none, signal);
    const int wake = wakeWrite.load();
    if (wake >= 0) {
        const char byte = 1;
        // A signal handler can do nothing about a wake that is not written.
        static_cast<void>(::write(wake, &byte, 1));
    }
    errno = savedErrno;
}

// A write to a closed pipe then fails with EPIPE instead of ending the program. A handler rather than
// SIG_IGN: the system resets it in the programs that the setup starts.
void DropClosedPipe(int) {}

} // namespace

void IgnoreClosedPipes()
{
    // A standard stream closed at the start would hand its number to the next descriptor opened (the
    // stop requests' pipe, the card's lock or a file on the card), and what the program writes to the
    // stream would land there: it is opened on the null device instead, which drops it.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF &&
            ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY) != stream)
            break;
    struct sigaction action = {};
    action.sa_handler = DropClosedPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

StopRequestHandlers::StopRequestHandlers()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite.store(ends[1]);
        // A request that came before the handlers is not lost on the event loop.
        if (requestedSignal.load() != 0)
            RequestStop(requestedSignal.load());
    }
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : stopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(stopSignals); ++i) {
        // A signal that the program was started to ignore (nohup) stays ignored.
        if (::sigaction(stopSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN)
            continue;
        caught[i] = ::sigaction(stopSignals[i], &action, nullptr) == 0;
    }
}

StopRequestHandlers::~StopRequestHandlers()
{
    for (size_t i = 0; i < std::size(stopSignals); ++i)
        if (std::exchange(caught[i], false))
            ::sigaction(stopSignals[i], &previous[i], nullptr);
    if (const int wake = wakeWrite.exchange(-1); wake >= 0)
        ::close(wake);
    if (wakeRead >= 0)
        ::close(std::exchange(wakeRead, -1));
}

int RequestedStopSignal()
{
    return requestedSignal.load();
}

std::string StopSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "signal " + std::to_string(signal);
}

namespace host {

int StopRequestWakeDescriptor()
{
    return wakeRead;
}

} // namespace host
} // namespace pellarn
