#pragma once
// The setup program run as a child of the test, as a script or a user at a terminal runs it: with
// arguments, no display and no input, its standard output and error kept apart, or under a
// pseudo-terminal that receives both.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace pellarn::testing {

struct SetupResult
{
    int Exit = -1; // -1: killed by a signal (an abort, too) or still running at the timeout
    std::string Out;
    std::string Err;
    long PeakKilobytes = 0; // the program's peak resident memory
};

// The program, its arguments and the environment of the test without a display but with the X11
// platform plugin named: a run that made a GUI application object would abort for want of a display
// instead of passing quietly. Built before the fork, so that the child only calls execve.
class SetupCommand
{
  public:
    SetupCommand(const std::string& program, const std::vector<std::string>& arguments)
    {
        arguments_.push_back(program);
        arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            if (variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                variable.rfind("QT_QPA_PLATFORM=", 0) != 0)
                environment_.push_back(variable);
        }
        environment_.push_back("QT_QPA_PLATFORM=xcb");
        for (std::string& argument : arguments_)
            argumentPointers_.push_back(argument.data());
        argumentPointers_.push_back(nullptr);
        for (std::string& variable : environment_)
            environmentPointers_.push_back(variable.data());
        environmentPointers_.push_back(nullptr);
    }
    SetupCommand(const SetupCommand&) = delete;
    SetupCommand& operator=(const SetupCommand&) = delete;

    // In the child: becomes the program, or exits with 127.
    [[noreturn]] void Execute()
    {
        ::execve(argumentPointers_[0], argumentPointers_.data(), environmentPointers_.data());
        ::_exit(127);
    }

  private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argumentPointers_;
    std::vector<char*> environmentPointers_;
};

// The exit code of a child that was started, once it has exited; -1 for a signal or a timeout, after
// which the child is killed. Its peak resident memory goes to peakKilobytes where given.
inline int WaitForExitCode(pid_t pid, std::chrono::seconds timeout, long* peakKilobytes = nullptr)
{
    const int pidFd = OpenProcessDescriptor(pid);
    if (pidFd < 0 || !WaitReadable(pidFd, timeout)) {
        ::kill(pid, SIGKILL);
    }
    if (pidFd >= 0)
        ::close(pidFd);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return -1;
    if (peakKilobytes)
        *peakKilobytes = usage.ru_maxrss;
    return WEXITSTATUS(status);
}

// Runs the program with its output to two files of the folder.
inline SetupResult RunSetupProgram(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& folder,
                                   std::chrono::seconds timeout = std::chrono::seconds(60))
{
    SetupCommand command(program, arguments);
    const std::string outPath = folder + "/stdout.txt";
    const std::string errPath = folder + "/stderr.txt";
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SetupResult result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(input, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        command.Execute();
    }
    ::close(out);
    ::close(err);
    if (pid < 0)
        return result;
    result.Exit = WaitForExitCode(pid, timeout, &result.PeakKilobytes);
    result.Out = ReadLog(outPath);
    result.Err = ReadLog(errPath);
    return result;
}

// Runs the program on a pseudo-terminal of its own, which both its output streams go to; Out holds
// what the terminal received.
inline SetupResult RunSetupOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::seconds timeout = std::chrono::seconds(60))
{
    SetupCommand command(program, arguments);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int terminal = -1;
    SetupResult result;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        command.Execute();
    }
    if (pid < 0)
        return result;
    // Read until the last writer has gone: the terminal then reports an error instead of data.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!WaitReadable(terminal, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())))
            break;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.Out.append(buffer, static_cast<size_t>(got));
    }
    result.Exit = WaitForExitCode(pid, std::chrono::seconds(5));
    ::close(terminal);
    return result;
}

} // namespace pellarn::testing
