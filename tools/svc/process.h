// Process and descriptor helpers shared by the tools and the supervisor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/posix/portowner_posix.h"

namespace qv::svc {

int64_t NowMs(); // monotonic clock
void SleepMs(int ms);

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// True when ancestor is pid's parent, or its parent's, and so on up.
bool IsDescendantOf(pid_t pid, pid_t ancestor);

// How the tools name the holder of a port: "in use by httpd (process 1234)", "in use by a program of mysql",
// or "already in use by another program" when nobody could be named.
std::string PortHolderPhrase(const posix::PortOwner& owner);

// Closes every descriptor from 3 up except those listed.
void CloseAllExcept(std::initializer_list<int> keep);

// Tries a TCP connection to 127.0.0.1:port, waiting at most timeoutMs.
bool ConnectLoopback(int port, int timeoutMs);

void CloseFd(int fd);

// The last maxLines lines of a file from byte offset on (at most the last 64 KiB of it).
std::vector<std::string> TailLines(const std::string& path, int64_t offset, size_t maxLines);

// Writes all of text to fd, retrying after interruptions.
void WriteAll(int fd, const std::string& text);

} // namespace qv::svc
