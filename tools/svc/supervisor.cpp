// The supervisor: one small process per running service, the service's parent, in a session of its own.
//
// How the state of a service is known without pid files:
// - `net start` takes the service's liveness lock (an open-file-description write lock on NAME.lock) and forks
//   this supervisor, which inherits the locked descriptor and keeps it for its whole life. The lock is free
//   exactly when no supervisor lives, so `sc query` (which only tests the lock, never takes it, and so never
//   waits) reads STOPPED then, and a second `net start` finds the lock taken and starts nothing.
// - Being the parent, the supervisor learns of the service's end from the kernel (SIGCHLD), not from a pid that
//   may have been reused. It writes each state change to NAME.state (temporary file + rename) and reaps the
//   service only after it has written STOPPED, so a pid in the state file always names the service itself.
// - The service runs in a new session and process group of its own, with standard input from /dev/null,
//   standard output and error appended to NAME.log, and no other descriptor (the supervisor closes everything
//   it inherited, the caller's output pipe first, so the caller's runner sees the end of its output as soon as
//   `net start` returns). It is asked to die if the supervisor is killed outright, so that no service runs on
//   unsupervised while the tools report it STOPPED. Where the system offers control groups (svc/cgroup.h), it
//   runs in one of its own, which nothing it starts can leave, and everything it left is ended through it.
//
// Readiness: START_PENDING until the service is ready, RUNNING after. Ready means, in this order of choice:
// it wrote a line to the descriptor named in QV_READY_FD (registration option notify= yes); 127.0.0.1:port
// accepts a connection and every holder of the port is one of the service's own processes (port= N; another
// program's socket there fails the start); otherwise it stayed up for half a second. Not ready within the
// start bound (starttimeout=, 30 s by default): stopped, and the start has failed. A service that exits while
// starting has failed too; `net start` shows the last lines of the log.
//
// Stopping (SIGTERM, SIGINT or SIGHUP to the supervisor, which is what `net stop` sends): STOP_PENDING,
// SIGTERM to the service's process group, up to stoptimeout= seconds (20 by default) for it to end, then
// SIGKILL. When the main process has ended, whatever is left of its process group is killed too.
#include "svc/supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "svc/cgroup.h"
#include "svc/process.h"
#include "svc/sweep.h"

namespace qv::svc {

namespace {

constexpr int kReadyGraceMs = 500;       // ready without port or notification: up this long
constexpr int kPortProbeEveryMs = 100;
constexpr int kLeftoverGoneMs = 10000; // bound on the wait for killed processes to go

class Supervisor {
public:
    explicit Supervisor(const StartRequest& req)
        : folder_(*req.folder), reg_(req.reg), lockFd_(req.lockFd), reportFd_(req.reportFd),
          callerUmask_(req.callerUmask), token_(req.token)
    {
    }

    [[noreturn]] void Run()
    {
        Detach();
        Write(SvcState::StartPending, 0);
        if (!Spawn()) {
            Write(SvcState::Stopped, kErrorProcessAborted);
            Report('F');
            Finish();
        }
        Write(SvcState::StartPending, 0);
        Note("started " + reg_.name + " (pid " + std::to_string(child_) + "): " + reg_.binPath);

        if (!AwaitReady())
            Finish();
        // What the service wrote before it was ready is in its log when the caller hears it runs.
        if (outputFd_ >= 0)
            CopyOutput();
        Write(SvcState::Running, 0);
        Report('R');

        for (;;) {
            WaitEvent(-1);
            if (childExited_) {
                if (outputFd_ >= 0)
                    CopyOutput();
                Note(reg_.name + " " + ExitText() + "; it is stopped");
                Write(SvcState::Stopped, kErrorProcessAborted);
                Reap();
                Finish();
            }
            if (stopRequested_) {
                Stop(0);
                Finish();
            }
        }
    }

private:
    // A session of its own, standard streams on /dev/null and the log, nothing else inherited.
    void Detach()
    {
        setsid();
        me_ = getpid();
        // Whatever the service starts and leaves behind (a worker whose parent ended, one that moved to a
        // session of its own) becomes this supervisor's child, so it can be found and ended with the service.
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            Note(std::string("cannot become the subreaper of the service: ") + strerror(errno));
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        std::string note;
        int log = OpenLog(folder_.File(reg_.name, ".log"), note);
        if (log < 0)
            log = devnull;
        dup2(devnull, 0);
        dup2(log, 1);
        dup2(log, 2);
        CloseAllExcept({lockFd_, reportFd_});
        if (!note.empty())
            Note(note);

        // A signal the caller ignored would be discarded, not queued: the handled ones start from default.
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
            signal(sig, SIG_DFL);
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_BLOCK, &set, nullptr);
        sigFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        signal(SIGPIPE, SIG_IGN); // `net start` may be gone when the outcome is reported
    }

    bool Spawn()
    {
        std::vector<std::string> args = SplitCommandLine(reg_.binPath);
        if (args.empty() || args[0].empty()) {
            Note("the command line of " + reg_.name + " names no program");
            return false;
        }
        // The program path may be written the Windows way; the file system wants "/".
        std::replace(args[0].begin(), args[0].end(), '\\', '/');

        int ready[2] = {-1, -1};
        if (reg_.notify && pipe2(ready, O_CLOEXEC) != 0) {
            Note(std::string("cannot create the readiness pipe: ") + strerror(errno));
            return false;
        }
        // The service's output and error pass through the supervisor, which keeps the log bounded.
        int output[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0) {
            Note(std::string("cannot create the output pipe: ") + strerror(errno));
            return false;
        }
        fcntl(output[0], F_SETFL, O_NONBLOCK);
        outputWrite_ = output[1];
        // A control group of its own, where the system offers one: nothing the service starts can leave it. Always
        // a fresh one: some kernels kill a process started into a group that was once killed.
        cgroup_ = ServiceCgroup::For(folder_.Path(), reg_.name);
        if (cgroup_ && !cgroup_->KillAll(kLeftoverGoneMs))
            Note("processes left in the control group " + cgroup_->Path() + " did not end");
        if (cgroup_)
            cgroup_->Remove();
        if (cgroup_ && !cgroup_->Create()) {
            Note("cannot create the control group " + cgroup_->Path() + ": " + strerror(errno) +
                 "; the service runs without one");
            cgroup_.reset();
        }
        pid_t pid = cgroup_ ? ForkIntoGroup() : fork();
        if (pid < 0) {
            Note(std::string("cannot start a process: ") + strerror(errno));
            return false;
        }
        if (pid == 0)
            Exec(args, ready[1]);
        child_ = pid;
        childStart_ = ProcessStartTime(pid);
        close(output[1]);
        outputWrite_ = -1;
        outputFd_ = output[0];
        if (reg_.notify) {
            close(ready[1]);
            readyFd_ = ready[0];
        }
        return true;
    }

    // Starts the service's process inside its control group from its first instruction on (clone3 with
    // CLONE_INTO_CGROUP), so nothing it does can happen outside the group. Where the kernel cannot (before
    // 5.7), the service runs without a group. Returns as fork() does.
    pid_t ForkIntoGroup()
    {
        int groupFd = open(cgroup_->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (groupFd >= 0) {
            clone_args args {};
            args.flags = CLONE_INTO_CGROUP;
            args.exit_signal = SIGCHLD;
            args.cgroup = static_cast<uint64_t>(groupFd);
            long pid = syscall(SYS_clone3, &args, sizeof args);
            if (pid >= 0) {
                if (pid > 0)
                    close(groupFd);
                return static_cast<pid_t>(pid);
            }
            close(groupFd);
        }
        Note("cannot start the service in the control group " + cgroup_->Path() + ": " + strerror(errno) +
             "; it runs without one");
        cgroup_.reset();
        return fork();
    }

    [[noreturn]] void Exec(const std::vector<std::string>& args, int readyWrite)
    {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != me_)
            _exit(1);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        umask(callerUmask_);
        if (outputWrite_ < 0 || dup2(outputWrite_, 1) < 0 || dup2(outputWrite_, 2) < 0)
            _exit(127);
        if (!token_.empty())
            setenv(kServiceTokenVariable, token_.c_str(), 1);
        if (readyWrite >= 0) {
            if (readyWrite == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(readyWrite, 3);
            setenv("QV_READY_FD", "3", 1);
        } else {
            unsetenv("QV_READY_FD");
        }
        if (chdir("/") != 0)
            _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        dprintf(2, "[supervisor] cannot run %s: %s\n", args[0].c_str(), strerror(errno));
        _exit(127);
    }

    // START_PENDING until ready. False when the start failed or was called off (everything reported then).
    bool AwaitReady()
    {
        const int64_t start = NowMs();
        const int64_t deadline = start + static_cast<int64_t>(reg_.startTimeoutSec) * 1000;
        int64_t nextProbe = start;
        for (;;) {
            int64_t now = NowMs();
            if (childExited_) {
                if (outputFd_ >= 0)
                    CopyOutput();
                Note(reg_.name + " " + ExitText() + " while starting");
                Write(SvcState::Stopped, kErrorProcessAborted);
                Reap();
                Report('F');
                return false;
            }
            if (stopRequested_) {
                Note("stop requested while " + reg_.name + " was starting");
                Stop(0);
                Report('F');
                return false;
            }
            if (reg_.notify) {
                if (readyLine_)
                    return true;
            } else if (reg_.port > 0) {
                if (now >= nextProbe) {
                    if (bool noSocket = false; LoopbackAccepts(reg_.port, 200, noSocket)) {
                        std::optional<PortHolderInfo> foreign = ForeignHolder();
                        if (!foreign)
                            return true;
                        Note("port " + std::to_string(reg_.port) + " on 127.0.0.1 is " + PortHolderPhrase(*foreign) +
                             ", not by " + reg_.name + "; stopping it");
                        Stop(kErrorProcessAborted);
                        Report('F');
                        return false;
                    }
                    nextProbe = NowMs() + kPortProbeEveryMs;
                }
            } else if (now - start >= kReadyGraceMs) {
                return true;
            }
            now = NowMs();
            if (now >= deadline) {
                Note(reg_.name + " was not ready within " + std::to_string(reg_.startTimeoutSec) +
                     " s; stopping it");
                Stop(kErrorServiceRequestTimeout);
                Report('F');
                return false;
            }
            WaitEvent(static_cast<int>(std::min<int64_t>(deadline - now, kPortProbeEveryMs)));
        }
    }

    // Another program among the holders of the service's port, if there is one: a process that is neither the
    // service's (this supervisor's descendant, adopted ones included) nor marked with this run's token, or a
    // socket of another user. Every holder counts, not the first found: another program may bind the port at
    // the same moment as the service (SO_REUSEPORT, or another address). A socket whose holder could not be
    // named counts as the service's.
    std::optional<PortHolderInfo> ForeignHolder() const
    {
        const posix::PortHolders holders = posix::FindPortHolders(reg_.port);
        for (const posix::PortHolders::Holder& h : holders.processes) {
            if (IsDescendantOf(h.pid, me_) || CarriesServiceToken(h.pid, token_))
                continue;
            PortHolderInfo owner;
            owner.kind = PortHolderInfo::Kind::Process;
            owner.pid = h.pid;
            owner.program = h.program;
            return owner;
        }
        for (unsigned uid : holders.unseenOwners) {
            if (uid == geteuid())
                continue;
            PortHolderInfo owner;
            owner.kind = PortHolderInfo::Kind::OtherUser;
            owner.uid = uid;
            if (const passwd* pw = getpwuid(uid))
                owner.user = pw->pw_name;
            return owner;
        }
        return std::nullopt;
    }

    // STOP_PENDING, SIGTERM to the group, a bounded wait, SIGKILL; then STOPPED with exitCode.
    void Stop(int exitCode)
    {
        Write(SvcState::StopPending, 0);
        kill(-child_, SIGTERM);
        const int64_t deadline = NowMs() + static_cast<int64_t>(reg_.stopTimeoutSec) * 1000;
        while (!childExited_ && NowMs() < deadline)
            WaitEvent(static_cast<int>(std::min<int64_t>(deadline - NowMs(), 100)));
        if (!childExited_) {
            Note(reg_.name + " did not stop within " + std::to_string(reg_.stopTimeoutSec) + " s; killing it");
            kill(-child_, SIGKILL);
            while (!childExited_)
                WaitEvent(100);
        }
        Note(reg_.name + " stopped");
        Write(SvcState::Stopped, exitCode);
        Reap();
    }

    // Waits up to timeoutMs (-1: no limit) for a signal or a readiness line; updates the flags.
    void WaitEvent(int timeoutMs)
    {
        pollfd fds[3] = {{sigFd_, POLLIN, 0}, {readyFd_, POLLIN, 0}, {outputFd_, POLLIN, 0}};
        int n = poll(fds, 3, timeoutMs); // a negative descriptor is skipped
        if (n <= 0)
            return;
        if (outputFd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP)))
            CopyOutput();
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo si;
            while (read(sigFd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT || si.ssi_signo == SIGHUP)
                    stopRequested_ = true;
            }
            CheckChild();
            if (!childExited_)
                ReapAdopted();
        }
        if (readyFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            ssize_t got = read(readyFd_, buf, sizeof buf);
            if (got > 0) {
                if (std::find(buf, buf + got, '\n') != buf + got)
                    readyLine_ = true;
            } else if (got == 0 || errno != EINTR) {
                close(readyFd_); // the service closed it; readiness can still come from nowhere else
                readyFd_ = -1;
            }
        }
    }

    // Appends what the service wrote to its log, rotating the log once it passes kLogRotateBytes. Reads only
    // what is there: the service's leftover processes may hold the pipe open after it ended.
    void CopyOutput()
    {
        char buf[65536];
        for (int chunk = 0; chunk < 64; ++chunk) {
            ssize_t got = read(outputFd_, buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0 || errno != EAGAIN) {
                    close(outputFd_); // every writer is gone
                    outputFd_ = -1;
                }
                return;
            }
            WriteAll(1, std::string(buf, static_cast<size_t>(got)));
            struct stat st {};
            if (fstat(1, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLogRotateBytes)
                RotateLog(st.st_size);
        }
    }

    // NAME.log becomes NAME.log.1 (the older generations move up, the oldest goes) and a fresh NAME.log takes
    // the supervisor's output and error. When the log cannot be moved, what it holds is dropped instead, so that
    // it stays bounded all the same, and the log says so.
    void RotateLog(long long size)
    {
        const std::string path = folder_.File(reg_.name, ".log");
        std::string error;
        if (!RotateLogFiles(path, error)) {
            if (ftruncate(1, 0) == 0)
                Note("the log could not be rotated (" + error + "); the " + std::to_string(size) +
                     " bytes it held were dropped");
            return;
        }
        std::string note;
        int log = OpenLog(path, note);
        if (log < 0)
            return; // the old descriptor stays: the output goes on into the file now called NAME.log.1
        dup2(log, 1);
        dup2(log, 2);
        close(log);
        if (!note.empty())
            Note(note);
    }

    // Notes the end of the main process without reaping it, so its pid and process group stay ours.
    void CheckChild()
    {
        if (childExited_ || child_ <= 0)
            return;
        siginfo_t si {};
        if (waitid(P_PID, static_cast<id_t>(child_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == child_) {
            childExited_ = true;
            exitInfo_ = si;
        }
    }

    // Ends what is left of the service once its main process ended: the rest of its process group, its control
    // group, and the members of its session (a helper that cleared its environment but stayed there), all before
    // the main process is reaped, while its pid still names that session and group. Then what carries the run's
    // mark or was adopted.
    void Reap()
    {
        kill(-child_, SIGKILL);
        if (cgroup_ && !cgroup_->KillAll(kLeftoverGoneMs))
            Note("processes in the control group " + cgroup_->Path() + " had not ended " +
                 std::to_string(kLeftoverGoneMs / 1000) + " s after being killed");
        // Without a group, over /proc: the run's mark, and the main process's session and group.
        Sweep marks;
        int found = cgroup_ ? 0 : marks.Signal(SIGKILL, [&](pid_t pid) {
            ProcStat st;
            return CarriesServiceToken(pid, token_) ||
                   (ReadProcStat(pid, st) && (st.session == child_ || st.group == child_));
        });
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        EndDescendants(marks, found);
        if (cgroup_)
            cgroup_->Remove();
    }

    // Everything else the service left, after the sweep that found `found` marked processes: every child the
    // supervisor adopted as subreaper, reaped, and processes that still carry this run's mark (a worker in a
    // session of its own included) while any turn up; then waits until the marked ones that are not its
    // children are gone too. Bounded: a few rounds.
    void EndDescendants(Sweep& marks, int found)
    {
        auto marked = [&](pid_t pid) { return CarriesServiceToken(pid, token_); };
        for (int round = 0; round < 50; ++round) {
            if (round > 0 && !cgroup_)
                found = marks.Signal(SIGKILL, marked);
            bool adopted = false;
            for (;;) {
                pid_t pid = waitpid(-1, nullptr, WNOHANG);
                if (pid > 0) {
                    adopted = true;
                    continue;
                }
                if (pid == 0) {
                    // Adopted children that are still alive: they carry no mark (it was cleared), end them too.
                    KillChildren();
                    adopted = true;
                }
                break; // -1: no child left
            }
            if (found == 0 && !adopted)
                break;
            SleepMs(10);
        }
        if (int left = marks.WaitGone(kLeftoverGoneMs); left > 0)
            Note(std::to_string(left) + " process(es) of " + reg_.name + " had not ended " +
                 std::to_string(kLeftoverGoneMs / 1000) + " s after being killed");
    }

    void KillChildren()
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(me_), static_cast<int>(me_));
        FILE* f = fopen(path, "re");
        if (!f)
            return;
        int pid = 0;
        while (fscanf(f, "%d", &pid) == 1)
            kill(static_cast<pid_t>(pid), SIGKILL); // our own children: their pids cannot be reused unreaped
        fclose(f);
    }

    // Reaps adopted children that ended while the service runs, so none stays a zombie; the service's own
    // main process is left for CheckChild.
    void ReapAdopted()
    {
        for (;;) {
            siginfo_t si {};
            if (waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) != 0 || si.si_pid == 0 || si.si_pid == child_)
                return;
            waitpid(si.si_pid, nullptr, WNOHANG);
        }
    }

    std::string ExitText() const
    {
        if (exitInfo_.si_code == CLD_EXITED)
            return "exited with code " + std::to_string(exitInfo_.si_status);
        return std::string("was ended by signal ") + std::to_string(exitInfo_.si_status) + " (" +
               strsignal(exitInfo_.si_status) + ")";
    }

    void Write(SvcState state, int exitCode)
    {
        StatusRecord rec;
        rec.state = state;
        rec.supervisor = me_;
        rec.service = (child_ > 0 && !reaped_ && state != SvcState::Stopped) ? child_ : 0;
        rec.serviceStart = rec.service > 0 ? childStart_ : 0;
        rec.contained = cgroup_.has_value();
        rec.exitCode = exitCode;
        rec.token = token_;
        folder_.WriteStatus(reg_.name, rec);
    }

    void Report(char c)
    {
        if (reportFd_ < 0)
            return;
        while (write(reportFd_, &c, 1) < 0 && errno == EINTR) {
        }
        close(reportFd_);
        reportFd_ = -1;
    }

    void Note(const std::string& text)
    {
        char stamp[32];
        time_t t = time(nullptr);
        tm local {};
        localtime_r(&t, &local);
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        WriteAll(2, std::string("[supervisor ") + stamp + "] " + text + "\n");
    }

    // A service deleted while it ran goes now; then the lock is released by ending.
    [[noreturn]] void Finish()
    {
        Registration now;
        std::string error;
        if (folder_.ReadRegistration(reg_.name, now, error) && now.deletePending) {
            Note(reg_.name + " was marked for deletion; removing it");
            folder_.RemoveService(reg_.name);
        }
        _exit(0);
    }

    const StateFolder& folder_;
    Registration reg_;
    int lockFd_;
    int reportFd_;
    mode_t callerUmask_;
    std::string token_;
    pid_t me_ = 0;
    pid_t child_ = -1;
    uint64_t childStart_ = 0;
    std::optional<ServiceCgroup> cgroup_;
    int sigFd_ = -1;
    int readyFd_ = -1;
    int outputFd_ = -1;    // the service's output and error, read end
    int outputWrite_ = -1; // its write end, between pipe and fork
    bool childExited_ = false;
    bool reaped_ = false;
    bool stopRequested_ = false;
    bool readyLine_ = false;
    siginfo_t exitInfo_ {};
};

} // namespace

void RunSupervisor(const StartRequest& req)
{
    Supervisor(req).Run();
}

} // namespace qv::svc
