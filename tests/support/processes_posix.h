// Processes as the Linux tests look at them through /proc: gone or not, and every live process whose command line
// holds a tag (the way a test finds what a program it started left behind, whatever became of its parent).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

#include "support/wait.h"

namespace qv::test {

namespace detail {
// At most size bytes of a /proc file; a process that ends meanwhile reads as nothing.
inline std::string_view ReadProcFile(const std::string& path, char* buf, size_t size)
{
    ssize_t n = -1;
    if (int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        n = read(fd, buf, size);
        close(fd);
    }
    return std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0);
}
} // namespace detail

// True when the process no longer runs: no such process, or a zombie waiting for its parent.
inline bool ProcessGone(pid_t pid)
{
    char buf[512];
    std::string_view st = detail::ReadProcFile("/proc/" + std::to_string(pid) + "/stat", buf, sizeof buf);
    size_t close = st.rfind(')');
    return close == std::string_view::npos || close + 2 >= st.size() || st[close + 2] == 'Z';
}

// Waits until every one of pids is gone, at most boundMs.
inline bool WaitAllGone(const std::vector<pid_t>& pids, int boundMs = 30000)
{
    return WaitUntil(
        [&] {
            for (pid_t p : pids)
                if (!ProcessGone(p))
                    return false;
            return true;
        },
        boundMs);
}

// Every live process other than this one whose command line holds tag.
inline std::vector<pid_t> TaggedProcesses(const std::string& tag)
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const int pid = atoi(e->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        char cmdline[4096];
        if (detail::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline, sizeof cmdline).find(tag) !=
                std::string_view::npos &&
            !ProcessGone(pid))
            pids.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return pids;
}

// How many processes hold tag once everything had time to go (0 as soon as none is left, twice in a row a tenth of
// a second apart: one pass over /proc can miss a process that forks and exits, and a killed process on a busy
// machine may take a moment to die); whatever escaped is ended here, repeatedly, so that not even one that forks
// and exits all the time outlives the test.
inline size_t EscapedTagged(const std::string& tag, int boundMs = 30000)
{
    WaitUntil(
        [&] {
            if (!TaggedProcesses(tag).empty())
                return false;
            usleep(100000);
            return TaggedProcesses(tag).empty();
        },
        boundMs);
    const size_t escaped = TaggedProcesses(tag).size();
    for (int pass = 0; pass < 500; ++pass) {
        const std::vector<pid_t> left = TaggedProcesses(tag);
        if (left.empty())
            break;
        for (pid_t pid : left)
            kill(pid, SIGKILL);
    }
    return escaped;
}

} // namespace qv::test
