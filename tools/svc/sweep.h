// Ending the processes a service run left behind, and waiting until they are gone.
#pragma once

#include <functional>
#include <string>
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
    // open. Passes over /proc repeat until one finds no process that was not signalled before (at most
    // kMaxPasses): a helper that forks and exits every few milliseconds slips past a single pass. Returns how
    // many processes this call signalled.
    static constexpr int kMaxPasses = 200;
    int Signal(int sig, const std::function<bool(pid_t)>& belongs);

    // Waits until every process signalled so far has ended (a zombie counts as ended: it holds no file or
    // socket any more), at most boundMs. Returns how many are still alive.
    int WaitGone(int boundMs);

    size_t Count() const { return held_.size(); }

private:
    std::vector<std::pair<pid_t, int>> held_; // pid, process descriptor
};

// Ends, with SIGKILL, every process carrying QV_SERVICE_TOKEN=token, and waits until they are gone, at most
// boundMs. Returns how many were ended; *left (when given) gets how many were still alive at the bound.
int EndMarkedProcesses(const std::string& token, int boundMs, int* left = nullptr);

} // namespace qv::svc
