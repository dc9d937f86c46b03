#pragma once
// Requests from outside to stop the program: SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C, Ctrl+Break
// and a closed console window (or the end of the session) for a program on a Windows console. While
// the handlers are in place a request only sets a flag: the install run looks at it at its safe
// points (between the pieces of a copy or a read-back, between the entries of a pass) and unwinds as
// an error does, and the program then ends with 128 + the signal's number.

#include "platform/errors.h"

#include <string>

namespace pellarn {

// From then on a closed standard output or error never ends the program (Linux: SIGPIPE); a write to
// it fails, and the stream drops it. Programs that the setup starts get the system's usual behaviour.
void IgnoreClosedPipes();

// Catches the stop requests for its lifetime; one at a time. The flag that a request set stays set
// after it ends. A program with a window notices a request in its event loop as well (the backend's
// application object asks the program to end; see TApplication::Terminate).
class StopRequestHandlers
{
  public:
    StopRequestHandlers();
    // On Windows, a console that is being closed waits for this before the system ends the program.
    ~StopRequestHandlers();
    StopRequestHandlers(const StopRequestHandlers&) = delete;
    StopRequestHandlers& operator=(const StopRequestHandlers&) = delete;
};

// The number of the signal that asked the program to stop; 0 while none has. On Windows Ctrl+C is 2
// (SIGINT), Ctrl+Break 21 (SIGBREAK), and a closed console or the end of the session 1 (as a hang-up).
int RequestedStopSignal();

// The exit code of a program ended by the signal: 128 + its number.
int StopExitCode(int signal);

// How the user knows the signal: "SIGTERM" on Linux, "Ctrl+C" on Windows.
std::string StopSignalName(int signal);

// What ends a run at a safe point once a stop has been requested.
class StopRequestedError : public RaisedError
{
  public:
    explicit StopRequestedError(int signal);
    int Signal() const { return signal_; }

  private:
    int signal_;
};

// Raises StopRequestedError when a stop has been requested.
void StopIfRequested();

} // namespace pellarn
