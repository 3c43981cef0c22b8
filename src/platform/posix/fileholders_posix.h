// Which processes have a file open, and ending one of them without ever hitting a process that reused its pid.
// Plain C++ over /proc, as the port's holder (portowner_posix.h).
#pragma once

#include <string>
#include <vector>

#include "platform/portholder.h"

namespace qv::posix {

// Every process of procRoot whose open descriptors reach one of files (compared by device and inode, so any path
// to the file counts), each once, by ascending pid, this process left out. A file that does not exist is skipped;
// another user's process whose descriptors may not be read is not seen.
std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files,
                                            const std::string& procRoot = "/proc");

// SIGTERM to pid while its program is still program, then at most graceMs for it to go; then SIGKILL and at most
// graceMs more. True when it is gone (or was gone already).
bool EndProcess(int pid, const std::string& program, int graceMs);

} // namespace qv::posix
