#include "platform/posix/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/procfs_posix.h"

extern char** environ;

namespace qv::posix {

namespace {

using Clock = std::chrono::steady_clock;

// The child's output is read in steps of this size, as the panel always did.
constexpr std::size_t ReadStep = 2048;
// After SIGTERM the child's group gets this long to end before SIGKILL.
constexpr int TermGraceMs = 200;

// Milliseconds left until a deadline, for poll(): -1 when there is no deadline, 0 when it has passed.
class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : limited_(timeoutMs > 0), end_(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }
    int Remaining() const
    {
        if (!limited_)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
    }
    bool Passed() const { return limited_ && Remaining() == 0; }

private:
    bool limited_;
    Clock::time_point end_;
};

std::string CurrentFolder()
{
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size()))
            return std::string(buf.c_str());
        if (errno != ERANGE)
            return ".";
        buf.resize(buf.size() * 2);
    }
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    return CurrentFolder() + "/" + path;
}

std::string DefaultSearchPath()
{
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n == 0)
        return "/bin:/usr/bin";
    std::string buf(n, '\0');
    ::confstr(_CS_PATH, buf.data(), n);
    return std::string(buf.c_str());
}

std::string InheritedSearchPath()
{
    const char* path = std::getenv("PATH");
    return path ? std::string(path) : DefaultSearchPath();
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool HasExtension(const std::string& name)
{
    auto dot = name.rfind('.');
    auto slash = name.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// This process's environment with PATH replaced by the children's search path.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::string& panelDir)
    {
        const char* inherited = std::getenv("PATH");
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "PATH=", 5) != 0)
                store_.emplace_back(*e);
        store_.push_back("PATH=" + ChildPathValue(panelDir, inherited));
        for (auto& s : store_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char* const* Get() { return pointers_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char*> pointers_;
};

std::vector<char*> ArgvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits until the child has ended, without reaping it (its pid, and with it its process group id, stays
// reserved until Reap). timeoutMs < 0 waits without limit. False when the time ran out.
bool WaitExit(pid_t pid, int timeoutMs)
{
    Deadline deadline(timeoutMs);
#ifdef SYS_pidfd_open
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); // a pidfd is always close-on-exec
    if (pidfd >= 0) {
        Fd owner(pidfd);
        for (;;) {
            pollfd p{pidfd, POLLIN, 0};
            int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : deadline.Remaining());
            if (r > 0)
                return true;
            if (r == 0)
                return false;
            if (errno != EINTR)
                break; // fall back to polling waitid below
        }
    }
#endif
    for (;;) {
        siginfo_t info{};
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || info.si_pid == pid)
            return true; // ended (or not our child any more: nothing left to wait for)
        if (timeoutMs >= 0 && deadline.Passed())
            return false;
        ::usleep(2000);
    }
}

// Reaps the child; returns its raw wait status, or -1 when it could not be collected.
int Reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

int ExitStatusOf(int status)
{
    if (status == -1)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Ends the child's whole process group: SIGTERM, a short grace for the child to end, then SIGKILL for
// whatever is left of the group. The child is reaped only after the SIGKILL, so the group id cannot have been
// handed to another process in between.
int EndProcessGroup(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    WaitExit(pid, TermGraceMs);
    ::kill(-pid, SIGKILL);
    return Reap(pid);
}

// The pid the kernel handed out last in this pid namespace (0 when it cannot be read).
pid_t NewestPid()
{
    char text[32] = {};
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}

// Ends every other process that still holds the pipe, and the process group of each: at the time limit, a
// descendant that left the child's process group (a session of its own) would otherwise keep the output open, and
// run on, for ever.
// Each one is signalled through a process descriptor opened before its descriptors are looked at again, so a
// pid reused meanwhile is never hit. The passes over /proc go on (a bounded number of them) until the pipe itself
// says that no writer is left: a descendant that forks and exits every few milliseconds can slip past a pass, so a
// pass that found no holder proves nothing.
void EndPipeHolders(int readEnd)
{
    struct stat pipeStat {};
    if (::fstat(readEnd, &pipeStat) != 0)
        return;
    auto writersLeft = [readEnd] {
        pollfd p{readEnd, 0, 0};
        return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
    };
    const std::string wanted = "pipe:[" + std::to_string(pipeStat.st_ino) + "]";
    auto holds = [&](pid_t pid) {
        return AnyDescriptor(pid, [&](const std::string& fd) {
            char target[64];
            ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
            return n > 0 && wanted.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0;
        });
    };
    // A holder's process group goes with it (never the panel's own): a descendant that forks and exits moves to a
    // new pid at every step, ahead of a pass over /proc, but its children stay in its group.
    const pid_t ownGroup = ::getpgrp();
    const pid_t self = ::getpid();
    auto end = [&](pid_t pid) {
        if (pid == self || !holds(pid))
            return;
        // The group first, read while pid holds the pipe (asked once more after): a helper that forks and exits
        // lives a fraction of a millisecond at each pid, too short for the process descriptor below.
        const pid_t group = ::getpgid(pid);
        if (group > 1 && group != ownGroup && holds(pid))
            ::kill(-group, SIGKILL);
        SignalIfStillOurs(pid, SIGKILL, [&] { return holds(pid); });
    };
    for (int pass = 0; pass < 200 && writersLeft(); ++pass) {
        // Such a helper sits at one of the pids the kernel handed out last: those are looked at first, then all.
        const pid_t last = NewestPid();
        for (pid_t pid = last; pid > 0 && pid > last - 64; --pid)
            end(pid);
        ForEachOtherProcess(end);
    }
}

ProcessOutput StartFailure(int error)
{
    ProcessOutput out;
    out.startError = error;
    return out;
}

} // namespace

std::string PanelFolder()
{
    std::string buf(512, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return CurrentFolder();
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    auto slash = buf.rfind('/');
    if (slash == std::string::npos)
        return CurrentFolder();
    return slash == 0 ? std::string("/") : buf.substr(0, slash);
}

std::string FindProgram(const std::string& name, const std::string& panelDir, const std::string& workDir,
                        const std::string& pathList)
{
    std::string program = NativePath(name);
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program;

    std::vector<std::string> places{panelDir, NativePath(workDir)};
    std::size_t start = 0;
    while (start <= pathList.size()) {
        auto colon = pathList.find(':', start);
        if (colon == std::string::npos)
            colon = pathList.size();
        places.push_back(pathList.substr(start, colon - start));
        start = colon + 1;
    }
    const bool tryExe = !HasExtension(program);
    for (const auto& place : places) {
        if (place.empty())
            continue;
        std::string base = place.back() == '/' ? place : place + "/";
        if (IsExecutableFile(base + program))
            return base + program;
        if (tryExe && IsExecutableFile(base + program + ".exe"))
            return base + program + ".exe";
    }
    return {};
}

std::string ChildPathValue(const std::string& panelDir, const char* inheritedPath)
{
    std::string rest = inheritedPath ? std::string(inheritedPath) : DefaultSearchPath();
    if (panelDir.empty())
        return rest;
    return rest.empty() ? panelDir : panelDir + ":" + rest;
}

ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, int timeoutMs)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return StartFailure(ENOENT);

    const std::string panelDir = PanelFolder();
    const std::string dir = NativePath(workDir);
    std::string program = FindProgram(args[0], panelDir, dir.empty() ? CurrentFolder() : dir, InheritedSearchPath());
    if (program.empty())
        return StartFailure(ENOENT);
    // The child changes folder before it starts the program, so a relative name must not be read from there.
    program = Absolute(program);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return StartFailure(errno);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe first: should it sit on descriptor 0 or 2, the /dev/null opens below must not replace it early.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    sigset_t allSignals; // ignored signals would otherwise stay ignored in the child
    sigfillset(&allSignals);
    sigdelset(&allSignals, SIGKILL);
    sigdelset(&allSignals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr, &allSignals);

    ChildEnvironment env(panelDir);
    std::vector<char*> argv = ArgvOf(args);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env.Get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    writeEnd.Reset();
    if (rc != 0)
        return StartFailure(rc);

    ProcessOutput out;
    Deadline deadline(timeoutMs);
    bool expired = false;
    for (;;) {
        pollfd p{readEnd.Get(), POLLIN, 0};
        int ready = ::poll(&p, 1, deadline.Remaining());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            expired = true;
            break;
        }
        std::size_t used = out.bytes.size();
        out.bytes.resize(used + ReadStep);
        ssize_t n;
        do
            n = ::read(readEnd.Get(), out.bytes.data() + used, ReadStep);
        while (n < 0 && errno == EINTR);
        out.bytes.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n <= 0)
            break; // end of the output, or a read error: either way nothing more comes
    }
    int status;
    if (expired) {
        // The read end stays open until every writer is gone: it is how the search for them knows it is done.
        status = EndProcessGroup(pid);
        EndPipeHolders(readEnd.Get());
        out.timedOut = true;
    } else {
        // A child still writing after a read error now gets EPIPE instead of blocking on a full pipe.
        readEnd.Reset();
        if (WaitExit(pid, deadline.Remaining())) {
            status = Reap(pid);
        } else {
            status = EndProcessGroup(pid);
            out.timedOut = true;
        }
    }
    out.exitStatus = ExitStatusOf(status);
    return out;
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int watchMs)
{
    std::string path = FindProgram(program, "", "", InheritedSearchPath());
    if (path.empty())
        return false;
    path = Absolute(path);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = ArgvOf(all);
    char* const* envp = environ;

    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.Get() < 0)
        return false;

    // Fork twice: the middle process ends at once and is reaped here, the program itself is adopted by init,
    // so it never becomes a zombie of the panel. Between fork and exec only async-signal-safe calls are made.
    pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        pid_t child = ::fork();
        if (child < 0)
            ::_exit(1);
        if (child > 0) {
            // The middle process watches the program for watchMs (waitpid and nanosleep only: this is still
            // between fork and exec of a multi-threaded parent); the program outlives it and goes to init.
            const timespec step{0, 20 * 1000 * 1000};
            for (int waited = 0; waited < watchMs; waited += 20) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) == child)
                    ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
                ::nanosleep(&step, nullptr);
            }
            ::_exit(0);
        }
        ::setsid();
        ::dup2(devNull.Get(), 0);
        ::dup2(devNull.Get(), 1);
        ::dup2(devNull.Get(), 2);
        ::close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
            ::signal(sig, SIG_DFL);
        ::execve(path.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    return ExitStatusOf(Reap(middle)) == 0;
}

} // namespace qv::posix
