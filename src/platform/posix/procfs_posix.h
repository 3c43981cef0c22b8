// Other processes, through /proc and process descriptors: listing them, looking at their open descriptors, and
// signalling one without ever hitting a process that reused its pid. Plain C++ with no other part of the
// program, so the service tools use it too.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace qv::posix {

// Calls visit with the pid of every process /proc shows, this one left out.
void ForEachOtherProcess(const std::function<void(pid_t)>& visit);

// True when one of pid's open descriptors satisfies match, which gets the descriptor's /proc/PID/fd/N path.
bool AnyDescriptor(pid_t pid, const std::function<bool(const std::string& fdPath)>& match);

// Sends sig to pid through a process descriptor, but only while stillOurs() confirms, after the descriptor is
// open, that pid is still the process meant: a pid reused in between is never signalled.
bool SignalIfStillOurs(pid_t pid, int sig, const std::function<bool()>& stillOurs);

} // namespace qv::posix
