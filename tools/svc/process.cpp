/*
 * Reads process facts from /proc and offers small helpers for descriptors and log files.
 * ReadProcStat is the one parser of /proc/PID/stat. ProcessStartTime, ProcessAlive and
 * IsDescendantOf build on it, and they treat the states Z and X as gone. CloseAllExcept, TailLines
 * and PortHolderPhrase stand apart and share no state.
 */
#include "svc/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/text.h"

namespace qv::svc {

int64_t NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock, so a deadline built from it does not move when the wall clock is set.
    // Nanoseconds are truncated to whole milliseconds.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// State letter and parent of a process from /proc/PID/stat; false when it is gone.
bool ReadStat(pid_t pid, char& state, pid_t& parent)
{
    ProcStat st;
    if (!ReadProcStat(pid, st))
        return false;
    state = st.state;
    parent = st.parent;
    return true;
}

} // namespace

bool ReadProcStat(pid_t pid, ProcStat& out)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    // "pid (comm) S ppid pgrp session ...": the name may hold ")" itself, so the fields follow the last one.
    std::string_view text(buf, n);
    // The last ')' ends the name, so a name such as "a) b" cannot shift the fields that follow it.
    size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size())
        return false;
    // The state letter sits one space after the ')'; the numbers start one byte further on.
    out.state = text[close + 2];
    char* at = buf + close + 3;
    unsigned long long field[20] = {};
    // strtoull skips the space before each number. field[0] is the ppid, [1] the pgrp, [2] the
    // session and [18] the starttime. A field that is not a number fails the whole read.
    for (int k = 0; k < 19; ++k) { // fields 4 (ppid) to 22 (starttime)
        char* end = nullptr;
        field[k] = strtoull(at, &end, 10);
        if (end == at)
            return false;
        at = end;
    }
    out.parent = static_cast<pid_t>(field[0]);
    out.group = static_cast<pid_t>(field[1]);
    out.session = static_cast<pid_t>(field[2]);
    out.startTime = field[18];
    return true;
}

uint64_t ProcessStartTime(pid_t pid)
{
    ProcStat st;
    // 0 stands for none: a pid of 0 or below, a stat file that cannot be read, or a zombie or dead
    // process. A real start time is then never confused with it.
    return pid > 0 && ReadProcStat(pid, st) && st.state != 'Z' && st.state != 'X' ? st.startTime : 0;
}

bool ProcessAlive(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, state, parent) && state != 'Z' && state != 'X';
}

bool IsDescendantOf(pid_t pid, pid_t ancestor)
{
    char state = 0;
    // The walk stops at pid 1 or after 64 steps. It answers false when some process on the way
    // cannot be read, or when pid is the ancestor itself.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        pid_t parent = 0;
        if (!ReadStat(pid, state, parent))
            return false;
        if (parent == ancestor)
            return true;
        pid = parent;
    }
    return false;
}

std::string PortHolderPhrase(const PortHolderInfo& owner)
{
    switch (owner.kind) {
    case PortHolderInfo::Kind::Process:
        return "in use by " + owner.program + " (process " + std::to_string(owner.pid) + ")";
    case PortHolderInfo::Kind::OtherUser:
        return "in use by a program of " +
               (owner.user.empty() ? "user " + std::to_string(owner.uid) : owner.user);
    // These kinds name nobody, so they fall through to the generic phrase.
    case PortHolderInfo::Kind::None:
    case PortHolderInfo::Kind::System:
    case PortHolderInfo::Kind::Unknown:
        break;
    }
    return "already in use by another program";
}

// Example: keep {5, 9} sorts to {2, 5, 9}. The 2 is below 3 and is skipped. Then 3..4 are closed,
// then 6..8, and finally everything from 10 up. A listed duplicate is below from by then and is
// skipped.
void CloseAllExcept(std::initializer_list<int> keep)
{
    std::vector<int> sorted(keep);
    sorted.push_back(2);
    std::sort(sorted.begin(), sorted.end());
    int from = 3;
    for (int fd : sorted) {
        if (fd < from)
            continue;
        if (fd > from)
            syscall(SYS_close_range, from, fd - 1, 0);
        from = fd + 1;
    }
    syscall(SYS_close_range, from, ~0U, 0);
}

std::vector<std::string> TailLines(const std::string& path, int64_t offset, size_t maxLines)
{
    std::vector<std::string> lines;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return lines;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return lines;
    }
    // Example: with a size of 100000 and offset 10, reading starts at 34464. An offset past the
    // end, as after a rotation, or a negative result starts at 0.
    int64_t start = std::max<int64_t>(offset, static_cast<int64_t>(st.st_size) - 65536);
    if (start < 0 || start > st.st_size)
        start = 0; // the log was rotated or truncated meanwhile
    std::string text;
    char buf[8192];
    ssize_t n;
    lseek(fd, start, SEEK_SET);
    // The loop stops once 64 KiB are collected; the last read may add up to 8 KiB more.
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    lines = SplitLines(text);
    // Only the last maxLines lines are kept, so the newest output wins.
    if (lines.size() > maxLines)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(maxLines));
    return lines;
}

} // namespace qv::svc
