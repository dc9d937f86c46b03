#pragma once
// Programs that test helpers start: tools run to their end, and daemons that die with the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pellarn::testing {

// The full path of an installed program, looked up in PATH and in the system's program folders (a root
// shell may lack the sbin ones); empty when there is none.
inline std::string FindProgram(const std::string& name)
{
    std::string folders = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    if (const char* path = std::getenv("PATH"))
        folders = std::string(path) + ":" + folders;
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// A descriptor that becomes readable when the process exits, from the system call itself: glibc 2.36
// declares its wrappers without C linkage.
inline int OpenProcessDescriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until `fd` can be read (or has an event of `events`), at most `timeout`.
inline bool WaitReadable(int fd, std::chrono::milliseconds timeout, short events = POLLIN)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched = {fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            return ready == 1;
    }
}

// A program running as a child of the test, its output going to a log file. Destroying it ends the
// program (TERM, then KILL) and reaps it. The program is sent TERM when the thread that started it ends,
// so a test that crashes leaves no daemon behind.
class ChildProcess
{
  public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments` (the first one a full path) with standard input from /dev/null; false when
    // no process could be made. A program that cannot be executed exits with 127.
    bool Start(const std::vector<std::string>& arguments, const std::string& logPath)
    {
        Stop();
        std::vector<char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(const_cast<char*>(argument.c_str()));
        pointers.push_back(nullptr);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0)
            return false;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe between fork and exec in a process that may have threads.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(126);
            const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::dup2(input, STDIN_FILENO);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        ::close(log);
        if (pid_ < 0)
            return false;
        pidFd_ = OpenProcessDescriptor(pid_);
        if (pidFd_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return false;
        }
        return true;
    }

    pid_t Pid() const { return pid_; }
    // Readable once the process has exited; -1 when it is not running.
    int PidFd() const { return pidFd_; }
    bool Running() const
    {
        pollfd exited = {pidFd_, POLLIN, 0};
        return pid_ > 0 && !exitStatus_ && ::poll(&exited, 1, 0) == 0;
    }

    // Waits until the process exits, at most `timeout`; its status as waitpid gives it, or nothing when it
    // still runs (or never ran).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout)
    {
        if (exitStatus_ || pid_ <= 0)
            return exitStatus_;
        if (!WaitReadable(pidFd_, timeout))
            return std::nullopt;
        int status = 0;
        const pid_t waited = ::waitpid(pid_, &status, 0);
        if (waited != pid_ && errno != ECHILD)
            return std::nullopt;
        exitStatus_ = waited == pid_ ? status : -1; // reaped by someone else: not known to have succeeded
        ::close(pidFd_);
        pidFd_ = -1;
        return exitStatus_;
    }

    void Signal(int signal) const
    {
        if (pid_ > 0 && !exitStatus_)
            ::syscall(SYS_pidfd_send_signal, pidFd_, signal, nullptr, 0);
    }

    // Stops the process and returns once it stands still; false when it has exited instead.
    bool Suspend()
    {
        if (!Running())
            return false;
        Signal(SIGSTOP);
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_)
            return false;
        if (WIFSTOPPED(status))
            return true;
        exitStatus_ = status;
        ::close(std::exchange(pidFd_, -1));
        return false;
    }

    // Ends the process, kindly first, and reaps it.
    void Stop()
    {
        if (pid_ <= 0 || exitStatus_)
            return;
        Signal(SIGTERM);
        if (!WaitForExit(std::chrono::seconds(5))) {
            Signal(SIGKILL);
            WaitForExit(std::chrono::seconds(30));
        }
    }

  private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<int> exitStatus_;
};

// Runs a program to its end with its output in `logPath`; its exit code, or -1 when it could not be
// started, was killed by a signal or ran longer than `timeout`.
inline int RunProgram(const std::vector<std::string>& arguments, const std::string& logPath,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    ChildProcess child;
    if (!child.Start(arguments, logPath))
        return -1;
    const std::optional<int> status = child.WaitForExit(timeout);
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

// The text of a log file, for a failure message.
inline std::string ReadLog(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return "";
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

} // namespace pellarn::testing
