// `net start NAME` and `net stop NAME`, answering with the Windows tool's lines; exit code 0 on success, 2 on
// every error, as the Windows tool gives them.
//
// `net start` takes the service's liveness lock and forks the supervisor (svc/supervisor.cpp), then waits for
// its report: RUNNING or failed, within the service's start and stop bounds. A `net start` that finds the lock
// taken starts nothing: it waits while the service is starting and then reports it already started.
// `net stop` sends SIGTERM to the supervisor and waits for the lock to be released.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/text.h"
#include "platform/files.h"
#include "platform/posix/procfs_posix.h"
#include "svc/process.h"
#include "svc/state.h"
#include "svc/supervisor.h"
#include "svc/sweep.h"

using namespace qv;
using namespace qv::svc;

namespace {

constexpr size_t kFailureLogLines = 10;
constexpr int kMarginMs = 5000;
constexpr int kIncredibleStateMs = 10000;
constexpr int kLeftoverGoneMs = 10000; // what an earlier run left is ended and given this long to go

void Out(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

int HelpMsg(const std::string& text, int number)
{
    Out(text + "\n\nMore help is available by typing NET HELPMSG " + std::to_string(number) + ".\n\n");
    return 2;
}

int Refused(const std::string& error)
{
    Out(error + "\n");
    return 2;
}

int MarkedForDeletion()
{
    Out("System error 1072 has occurred.\n\nThe specified service has been marked for deletion.\n\n");
    return 2;
}

int Usage()
{
    Out("The syntax of this command is:\n\nNET START service\nNET STOP service\n\n");
    return 1;
}

// The answers to a lookup of the service that found no usable registration.
const LookupAnswers kLookup{Refused, nullptr, [] { return HelpMsg("The service name is invalid.", 2185); }};

// Adds one line of net's own to the service's log.
void AppendToLog(const std::string& log, const std::string& line)
{
    std::string note;
    Fd fd(OpenLog(log, note));
    if (fd.Valid())
        WriteAll(fd.Get(), (note.empty() ? "" : "[net] " + note + "\n") + line + "\n");
}

// Ends what an earlier run of the service left behind and waits until it is gone (a port it held is free
// again then), and notes it in the service's log. Called with the liveness lock held.
int EndLeftoversNoted(const StateFolder& folder, const std::string& name)
{
    int left = 0;
    int ended = EndLeftovers(folder, name, kLeftoverGoneMs, &left);
    if (ended == 0)
        return 0;
    std::string note = "[net] ended " + std::to_string(ended) + " process(es) left running by an earlier run of " +
                       name + " whose supervisor was killed";
    if (left > 0)
        note += "; " + std::to_string(left) + " of them had not ended after " + std::to_string(kLeftoverGoneMs / 1000) +
                " s";
    AppendToLog(folder.File(name, ".log"), note);
    return ended;
}

// A log past its bound is rotated before the start; when it cannot be, what it holds is dropped (bounded all the
// same) and the log says why.
void RotateLargeLog(const std::string& log)
{
    const long long size = qv::FileSize(log);
    if (size <= kLogRotateBytes)
        return;
    std::string error;
    if (RotateLogFiles(log, error))
        return;
    std::string note;
    Fd fd(OpenLog(log, note));
    if (fd.Valid() && ftruncate(fd.Get(), 0) == 0)
        WriteAll(fd.Get(), "[net] the log could not be rotated (" + error + "); the " + std::to_string(size) +
                               " bytes it held were dropped\n");
}

// Readiness by port must come from the service's own listener: a port that answers before the service exists
// belongs to another program, and the start fails at once instead of reporting that one's success. The exit
// code of that answer, or nothing when the port is free.
std::optional<int> RefuseTakenPort(const Registration& reg, const std::string& log)
{
    bool noSocket = false;
    if (reg.port <= 0 || !LoopbackAccepts(reg.port, 200, noSocket))
        return std::nullopt;
    const std::string line = "Port " + std::to_string(reg.port) + " on 127.0.0.1 is " +
                             PortHolderPhrase(posix::FindPortOwner(reg.port)) + "; " + reg.name + " was not started.";
    AppendToLog(log, "[net] " + line);
    Out("The " + reg.displayName + " service could not be started.\n\n" + line + "\n\n");
    return 2;
}

// Forks the supervisor, which takes over the lock in lockFd; the read end of its report pipe comes back in report.
// The exit code of the answer when the supervisor could not be started, nothing when it runs.
std::optional<int> ForkSupervisor(const StateFolder& folder, const Registration& reg, Fd& lockFd, mode_t callerUmask,
                                  Fd& report)
{
    StatusRecord pending;
    pending.state = SvcState::StartPending;
    pending.token = NewServiceToken(reg.name);
    folder.WriteStatus(reg.name, pending);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return Refused(std::string("Cannot start the supervisor: ") + strerror(errno));
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    Out("The " + reg.displayName + " service is starting.\n");
    pid_t pid = fork();
    if (pid < 0) {
        int saved = errno;
        StatusRecord stopped;
        folder.WriteStatus(reg.name, stopped);
        return Refused(std::string("Cannot start the supervisor: ") + strerror(saved));
    }
    if (pid == 0) {
        readEnd.Reset();
        StartRequest req;
        req.folder = &folder;
        req.reg = reg;
        req.lockFd = lockFd.Release();
        req.reportFd = writeEnd.Release();
        req.callerUmask = callerUmask;
        req.token = pending.token;
        RunSupervisor(req);
    }
    lockFd.Reset(); // the supervisor holds the lock now
    report.Reset(readEnd.Release());
    return std::nullopt;
}

// The supervisor's report: 'R' when the service runs, anything else (or 0 when none came within the service's
// start and stop bounds) when it did not start.
char AwaitReport(const Registration& reg, const Fd& report)
{
    const int64_t deadline =
        NowMs() + (static_cast<int64_t>(reg.startTimeoutSec) + reg.stopTimeoutSec) * 1000 + kMarginMs;
    char outcome = 0;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd p {report.Get(), POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && read(report.Get(), &outcome, 1) != 1)
            outcome = 0;
        break;
    }
    return outcome;
}

// What a failed start prints: the line of the Windows tool, then the service log's lines written since the start.
std::string FailureText(const Registration& reg, const std::string& log, int64_t logOffset)
{
    std::string text = "The " + reg.displayName + " service could not be started.\n\n";
    for (const std::string& line : TailLines(log, logOffset, kFailureLogLines))
        text += line + "\n";
    return text + "\n";
}

// Called with the liveness lock held in lockFd: starts the supervisor and waits for its report.
int StartLocked(const StateFolder& folder, const Registration& reg, Fd& lockFd, mode_t callerUmask)
{
    const std::string log = folder.File(reg.name, ".log");
    RotateLargeLog(log);
    const int64_t logOffset = std::max(0LL, qv::FileSize(log)); // -1: no log yet

    // A supervisor killed outright leaves its service's other processes running (its main process too, when it
    // changed its user and so lost its death signal). They are ended before anything new starts.
    EndLeftoversNoted(folder, reg.name);

    if (std::optional<int> exit = RefuseTakenPort(reg, log))
        return *exit;

    Fd report;
    if (std::optional<int> exit = ForkSupervisor(folder, reg, lockFd, callerUmask, report))
        return *exit;
    if (AwaitReport(reg, report) == 'R') {
        Out("The " + reg.displayName + " service was started successfully.\n\n");
        return 0;
    }
    Out(FailureText(reg, log, logOffset));
    return 2;
}

int Start(const std::string& name, mode_t callerUmask)
{
    StateFolder folder;
    std::string error;
    Registration reg;
    if (std::optional<int> exit = LookupExit(folder.OpenAndFind(name, reg, error), error, kLookup))
        return *exit;
    if (reg.deletePending)
        return MarkedForDeletion();

    const int64_t deadline =
        NowMs() + (static_cast<int64_t>(reg.startTimeoutSec) + reg.stopTimeoutSec) * 1000 + kMarginMs;
    int64_t incredibleSince = 0;
    for (;;) {
        Fd fd(folder.OpenLock(reg.name));
        if (!fd.Valid())
            return Refused("Cannot open the lock of " + reg.name + " in " + folder.Path() + ": " + strerror(errno));
        const bool locked = TryLock(fd.Get());
        if (locked && !folder.IsCurrentLock(fd.Get(), reg.name))
            continue; // locked a removed service's file; the service was deleted and maybe created again
        if (locked) {
            // Read again under the lock: it may have been deleted or changed meanwhile.
            LookupAnswers underLock = kLookup;
            underLock.missing = [&] {
                unlink(folder.File(name, ".lock").c_str()); // deleted meanwhile: leave no lock file behind
                return kLookup.missing();
            };
            if (std::optional<int> exit = LookupExit(folder.Find(name, reg, error), error, underLock))
                return *exit;
            if (reg.deletePending)
                return MarkedForDeletion();
            return StartLocked(folder, reg, fd, callerUmask);
        }
        fd.Reset();
        // Someone else supervises or is starting it: wait for that to settle, then report.
        const Observed seen = folder.Observe(reg.name);
        if (seen.state == SvcState::Running)
            return HelpMsg("The requested service has already been started.", 2182);
        // A starting `net start` writes the state within moments; a file that still names no lock holder after
        // a few seconds will not come right by waiting.
        if (seen.credible)
            incredibleSince = 0;
        else if (incredibleSince == 0)
            incredibleSince = NowMs();
        if (incredibleSince != 0 && NowMs() - incredibleSince > kIncredibleStateMs) {
            Out("The service's lock is held, but the state file " + folder.File(reg.name, ".state") +
                " does not name the process that holds it.\n");
            return HelpMsg("The service is not responding to the control function.", 2186);
        }
        if (NowMs() > deadline)
            return HelpMsg("The service is not responding to the control function.", 2186);
        SleepMs(100);
    }
}

int Stop(const std::string& name)
{
    StateFolder folder;
    std::string error;
    Registration reg;
    if (std::optional<int> exit = LookupExit(folder.OpenAndFind(name, reg, error), error, kLookup))
        return *exit;
    const std::string notStarted = "The " + reg.displayName + " service is not started.";
    if (const Observed seen = folder.Observe(reg.name); !seen.supervised) {
        // Nothing supervises it; what a killed supervisor left is ended, under the lock so that no start runs
        // meanwhile. When some of it still ran, the service read RUNNING, and this is its stop.
        Fd fd(folder.OpenLock(reg.name));
        bool ended = false;
        if (fd.Valid() && TryLock(fd.Get()) && folder.IsCurrentLock(fd.Get(), reg.name))
            ended = EndLeftoversNoted(folder, reg.name) > 0;
        fd.Reset();
        if (seen.state == SvcState::Stopped || !ended)
            return HelpMsg(notStarted, 3521);
        Out("The " + reg.displayName + " service is stopping.\nThe " + reg.displayName +
            " service was stopped successfully.\n\n");
        return 0;
    }
    if (std::optional<StatusRecord> rec = folder.ReadStatus(reg.name);
        rec && rec->state == SvcState::Stopped && folder.HoldsLock(rec->supervisor, reg.name))
        return HelpMsg(notStarted, 3521); // its supervisor is ending what the service left, and then itself

    // The supervisor's pid, once it has written it (a `net start` may have just taken the lock).
    pid_t supervisor = 0;
    for (int64_t until = NowMs() + 2000; NowMs() < until; SleepMs(20)) {
        std::optional<StatusRecord> rec = folder.ReadStatus(reg.name);
        if (!folder.IsLocked(reg.name))
            return HelpMsg(notStarted, 3521);
        if (rec && rec->supervisor > 0 && rec->state != SvcState::Stopped && folder.HoldsLock(rec->supervisor, reg.name)) {
            supervisor = rec->supervisor;
            break;
        }
    }
    if (supervisor <= 0) {
        Out("The state file " + folder.File(reg.name, ".state") +
            " does not name the process that holds the service's lock; nothing was signalled.\n");
        return HelpMsg("The service is not responding to the control function.", 2186);
    }
    // Signalled only if, with its process descriptor open, the lock is still held and the state file still
    // names it: then the descriptor is the live supervisor and not a process that reused its pid.
    bool sent = posix::SignalIfStillOurs(supervisor, SIGTERM, [&] {
        std::optional<StatusRecord> rec = folder.ReadStatus(reg.name);
        return folder.IsLocked(reg.name) && rec && rec->supervisor == supervisor && rec->state != SvcState::Stopped &&
               folder.HoldsLock(supervisor, reg.name);
    });
    if (!sent && folder.IsLocked(reg.name))
        return HelpMsg("The service is not responding to the control function.", 2186);

    Out("The " + reg.displayName + " service is stopping.\n");
    const int64_t deadline = NowMs() + static_cast<int64_t>(reg.stopTimeoutSec) * 1000 + kMarginMs;
    while (folder.IsLocked(reg.name) && NowMs() < deadline)
        SleepMs(50);
    if (folder.IsLocked(reg.name)) {
        Out("The " + reg.displayName + " service could not be stopped.\n\n");
        return 2;
    }
    Out("The " + reg.displayName + " service was stopped successfully.\n\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    mode_t callerUmask = umask(077);
    signal(SIGPIPE, SIG_IGN); // a caller that stops reading must not keep a start from being reported
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 2)
        return Usage();
    std::string verb = ToLowerAscii(args[0]);
    if (verb == "start")
        return Start(args[1], callerUmask);
    if (verb == "stop")
        return Stop(args[1]);
    return Usage();
}
