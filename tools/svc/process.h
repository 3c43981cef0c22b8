// Process and descriptor helpers shared by the tools and the supervisor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/loopbackprobe.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/portowner_posix.h"

namespace qv::svc {

// The descriptor owner, sleep and full write are the platform layer's (and the loopback probe,
// LoopbackAccepts of platform/loopbackprobe.h).
using posix::Fd;
using posix::SleepMs;
using posix::WriteAll;

int64_t NowMs(); // monotonic clock

// What /proc/PID/stat says of a process; false when it is gone.
struct ProcStat {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    uint64_t startTime = 0; // clock ticks after boot: with the pid, names one process for good
};
bool ReadProcStat(pid_t pid, ProcStat& out);
// The start time of a live process (not a zombie); 0 when there is none.
uint64_t ProcessStartTime(pid_t pid);

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// True when ancestor is pid's parent, or its parent's, and so on up.
bool IsDescendantOf(pid_t pid, pid_t ancestor);

// How the tools name the holder of a port: "in use by httpd (process 1234)", "in use by a program of mysql",
// or "already in use by another program" when nobody could be named.
std::string PortHolderPhrase(const PortHolderInfo& owner);

// Closes every descriptor from 3 up except those listed.
void CloseAllExcept(std::initializer_list<int> keep);

// The last maxLines lines of a file from byte offset on (at most the last 64 KiB of it).
std::vector<std::string> TailLines(const std::string& path, int64_t offset, size_t maxLines);

} // namespace qv::svc
