// Other processes, through /proc and process descriptors: listing them, looking at their open descriptors, and
// signalling one without ever hitting a process that reused its pid. Plain C++ with no other part of the
// program, so the service tools use it too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::posix {

// One process as /proc lists it: its pid and the owner of its folder (the process's user).
struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;
};
// Every process folder of procRoot ("/proc", or a fixture of its layout in tests), in the order it lists them;
// with owners, each with the folder's owner (a process that ended meanwhile is left out).
std::vector<ProcessEntry> ListProcesses(const std::string& procRoot, bool owners);

// Calls visit with the pid of every process /proc shows, this one left out.
void ForEachOtherProcess(const std::function<void(pid_t)>& visit);

enum class DescriptorScan {
    Stopped,   // visit returned true
    Finished,  // every descriptor was visited
    Denied,    // the descriptors may not be read (another user's process)
    Unreadable // the process is gone, or its descriptors could not be listed
};
// Calls visit with each open descriptor of pid under procRoot (the folder procRoot/PID/fd as a descriptor, for
// readlinkat and fstatat, and the entry's name) until visit returns true.
DescriptorScan ForEachDescriptor(const std::string& procRoot, pid_t pid,
                                 const std::function<bool(int fdFolder, const char* name)>& visit);

// True when one of pid's open descriptors satisfies match, which gets the descriptor's /proc/PID/fd/N path.
bool AnyDescriptor(pid_t pid, const std::function<bool(const std::string& fdPath)>& match);

// Sends sig to pid through a process descriptor, but only while stillOurs() confirms, after the descriptor is
// open, that pid is still the process meant: a pid reused in between is never signalled.
bool SignalIfStillOurs(pid_t pid, int sig, const std::function<bool()>& stillOurs);

} // namespace qv::posix
