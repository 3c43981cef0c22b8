// Ending the processes a service run left behind, and waiting until they are gone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace qv::svc {

// The processes one sweep signalled, each held through a process descriptor, so that waiting for them never
// mistakes a process that reused a pid for one of them.
class Sweep {
public:
    Sweep() = default;
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
    ~Sweep();

    // Sends sig to every other process for which belongs(pid) holds, asked again once its process descriptor is
    // open. Passes over /proc repeat until two in a row find no process that was not signalled before (at most
    // kMaxPasses): a helper that forks and exits every few milliseconds slips past a single pass. Each signalled
    // process's group gets sig too (never the caller's own group): such a helper moves to a new pid at every step,
    // ahead of the passes, but stays in its group. Returns how many processes this call signalled.
    static constexpr int kMaxPasses = 200;
    int Signal(int sig, const std::function<bool(pid_t)>& belongs);

    // Waits until every process signalled so far has ended (a zombie counts as ended: it holds no file or
    // socket any more), at most boundMs. Returns how many are still alive.
    int WaitGone(int boundMs);

    size_t Count() const { return held_.size(); }

private:
    std::vector<std::pair<pid_t, int>> held_; // pid, process descriptor
};

class StateFolder;
struct StatusRecord;

// True when pid is in the session or process group that the service's main process led, as the state record
// names it (pid and start time): while that pid still runs it must be the same process, and a gone leader's
// session id cannot have been given to a new process while a member of the old session lives.
bool InServiceSession(pid_t pid, const StatusRecord& rec);

// Ends, with SIGKILL, what an earlier run of the service left once its supervisor was killed outright: its
// control group (where the system offers one), and, for a run that had no group, every process carrying the
// run's token and every member of its main process's session and process group; and waits until they are gone,
// at most boundMs. Returns how many
// processes were ended; *left (when given) gets how many were still alive at the bound.
int EndLeftovers(const StateFolder& folder, std::string_view name, int boundMs, int* left = nullptr);

} // namespace qv::svc
