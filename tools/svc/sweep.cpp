#include "svc/sweep.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "platform/posix/procfs_posix.h"
#include "svc/cgroup.h"
#include "svc/process.h"
#include "svc/state.h"

namespace qv::svc {

Sweep::~Sweep()
{
    for (const auto& [pid, fd] : held_)
        close(fd);
}

int Sweep::Signal(int sig, const std::function<bool(pid_t)>& belongs)
{
    std::unordered_set<pid_t> seen;
    for (const auto& [pid, fd] : held_)
        seen.insert(pid);
    int signalled = 0;
    int quiet = 0; // passes in a row that found nobody new
    const pid_t ownGroup = getpgrp();
    for (int pass = 0; pass < kMaxPasses && quiet < 2; ++pass) {
        int fresh = 0;
        posix::ForEachOtherProcess([&](pid_t pid) {
            if (seen.count(pid) || !belongs(pid))
                return;
            // The group first, read while pid belongs (asked once more after): a helper that forks and exits lives
            // a fraction of a millisecond at each pid, too short for the process descriptor below.
            const pid_t group = getpgid(pid);
            if (group > 1 && group != ownGroup && belongs(pid))
                kill(-group, sig);
            // The descriptor first, then the question again: a pid reused in between is never signalled.
            int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0)
                return;
            if (!belongs(pid) || syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) != 0) {
                close(fd);
                return;
            }
            seen.insert(pid);
            held_.emplace_back(pid, fd);
            ++fresh;
        });
        signalled += fresh;
        quiet = fresh == 0 ? quiet + 1 : 0;
    }
    return signalled;
}

int Sweep::WaitGone(int boundMs)
{
    const int64_t deadline = NowMs() + boundMs;
    std::vector<pollfd> waiting;
    for (const auto& [pid, fd] : held_)
        waiting.push_back({fd, POLLIN, 0});
    for (;;) {
        // A process descriptor reads as ready once its process has ended.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [](const pollfd& p) {
                                         pollfd probe{p.fd, POLLIN, 0};
                                         return poll(&probe, 1, 0) != 0;
                                     }),
                      waiting.end());
        const int64_t left = deadline - NowMs();
        if (waiting.empty() || left <= 0)
            return static_cast<int>(waiting.size());
        // Wake for any one of them, then look at all again.
        int n = poll(waiting.data(), waiting.size(), static_cast<int>(std::min<int64_t>(left, 1000)));
        if (n < 0 && errno != EINTR)
            return static_cast<int>(waiting.size());
    }
}

bool InServiceSession(pid_t pid, const StatusRecord& rec)
{
    if (rec.service <= 0 || rec.serviceStart == 0)
        return false;
    ProcStat st;
    if (!ReadProcStat(pid, st) || (st.session != rec.service && st.group != rec.service))
        return false;
    const uint64_t leader = ProcessStartTime(rec.service);
    return leader == 0 || leader == rec.serviceStart;
}

int EndLeftovers(const StateFolder& folder, std::string_view name, int boundMs, int* left)
{
    const int64_t deadline = NowMs() + boundMs;
    int ended = 0;
    if (std::optional<ServiceCgroup> group = ServiceCgroup::For(folder.Path(), name)) {
        ended += static_cast<int>(group->Members().size());
        if (group->KillAll(boundMs))
            group->Remove();
    }
    // A run in a control group left nothing outside it; a run without one is searched for over /proc.
    const std::optional<StatusRecord> rec = folder.ReadStatus(name);
    Sweep sweep;
    if (rec && !rec->contained)
        ended += sweep.Signal(
            SIGKILL, [&](pid_t pid) { return CarriesServiceToken(pid, rec->token) || InServiceSession(pid, *rec); });
    const int alive = sweep.WaitGone(static_cast<int>(std::max<int64_t>(0, deadline - NowMs())));
    if (left)
        *left = alive;
    return ended;
}

} // namespace qv::svc
