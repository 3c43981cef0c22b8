// Which processes have a file open, and ending one of them.
#include "platform/posix/fileholders_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/posix/portowner_posix.h"
#include "platform/posix/procfs_posix.h"

namespace qv::posix {

namespace {

// A process that ended but was not yet collected by its parent (a zombie) holds nothing any more: gone.
bool Alive(int pid)
{
    // Signal 0 only checks that the pid exists; EPERM means it exists but belongs to another user,
    // so it still counts as alive.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE* stat = std::fopen(path, "re");
    if (!stat)
        return false;
    // The state letter comes one space after the last ')', because the name in parentheses may
    // itself hold ')'. If the line is too short to reach the state, the process is taken as alive.
    char line[512] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const char* close = std::strrchr(line, ')');
    if (n == 0 || !close || close[1] == '\0' || close[2] == '\0')
        return true;
    // 'Z' is a zombie and 'X' a dead process: both count as gone.
    return close[2] != 'Z' && close[2] != 'X';
}

// Waits at most ms for pid to go, looking every 20 ms. A child of this process would stay a zombie; the panel
// never ends its own children this way.
bool GoneWithin(int pid, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Alive(pid)) {
        // At the deadline one last look decides, so a process that ended during the final sleep
        // still counts as gone.
        if (std::chrono::steady_clock::now() >= until)
            return !Alive(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files, const std::string& procRoot)
{
    // Files are matched by device and inode, so a file opened under another path or link is still
    // found; files that cannot be stat'ed are dropped.
    std::vector<std::pair<dev_t, ino_t>> wanted;
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            wanted.emplace_back(st.st_dev, st.st_ino);
    }
    std::vector<PortHolderInfo> holders;
    if (wanted.empty())
        return holders;
    const pid_t self = ::getpid();
    for (const ProcessEntry& process : ListProcesses(procRoot, true)) {
        // This process is skipped, so it is never named as a holder.
        if (process.pid == self)
            continue;
        bool holds = false;
        ForEachDescriptor(procRoot, process.pid, [&](int fdFolder, const char* name) {
            struct stat st {};
            if (::fstatat(fdFolder, name, &st, 0) != 0)
                return false;
            holds = std::any_of(wanted.begin(), wanted.end(), [&](const std::pair<dev_t, ino_t>& file) {
                return file.first == st.st_dev && file.second == st.st_ino;
            });
            return holds;
        });
        if (!holds)
            continue;
        PortHolderInfo holder;
        holder.kind = PortHolderInfo::Kind::Process;
        holder.pid = process.pid;
        holder.uid = process.uid;
        holder.program = ProcessProgram(process.pid, procRoot);
        holders.push_back(holder);
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolderInfo& a, const PortHolderInfo& b) { return a.pid < b.pid; });
    return holders;
}

bool EndProcess(int pid, const std::string& program, int graceMs)
{
    // A non-positive pid is refused, because kill treats 0 and negative numbers as process groups;
    // this process never ends itself.
    if (pid <= 0 || pid == ::getpid())
        return false;
    // stillIt compares the pid's current program name with program and is handed to
    // SignalIfStillOurs with each signal.
    auto stillIt = [&] { return ProcessProgram(pid) == program; };
    if (!Alive(pid))
        return true;
    if (SignalIfStillOurs(pid, SIGTERM, stillIt) && GoneWithin(pid, graceMs))
        return true;
    // The process may already be gone after the grace time, or when SIGTERM was not sent; then
    // SIGKILL is skipped.
    if (!Alive(pid))
        return true;
    SignalIfStillOurs(pid, SIGKILL, stillIt);
    return GoneWithin(pid, graceMs);
}

} // namespace qv::posix
