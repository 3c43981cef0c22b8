// Who holds a TCP port, read from /proc: the socket tables (/proc/net/tcp and tcp6) name the socket's inode
// and owner, the processes' descriptors (/proc/PID/fd) name the process. Only reads; nothing is signalled or
// changed. Plain C++ with no other part of the program, so the service tools link it too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/portholder.h"

namespace qv::posix {

// Every holder of a TCP port, for a caller that must tell its own sockets from anyone else's: several programs
// may hold one port at once (with SO_REUSEPORT, or on different addresses). The sockets are those FindPortOwner
// looks at (the listening ones on the port, else the ones only bound to it, IPv4 and IPv6); every process that
// holds one of them is listed, by ascending pid, and a socket that no process was found for gives its owner's
// uid in unseenOwners (another user's processes that cannot be looked into, or a socket closed meanwhile).
// Every process is looked at, without a time budget.
struct PortHolders {
    struct Holder {
        int pid = 0;
        std::string program; // as PortHolderInfo::program
    };
    std::vector<Holder> processes;
    std::vector<unsigned> unseenOwners;
};
PortHolders FindPortHolders(int port, const std::string& procRoot = "/proc");

// Looks for the process that holds port (never Kind::System here): a listening socket on it first, else a socket bound
// to it without listening, over IPv4 and IPv6. When several processes share the socket (a server's parent and
// children), the lowest process id is named. procRoot is the /proc to read (tests give a fixture). The scan is bounded
// by work, not by the clock, so that a busy machine gets the same answer as an idle one, only later: each process and
// each descriptor looked at counts one against workBound, and the scan ends with Unknown when it is used up. The
// default is far above what a desktop holds (a few hundred processes, tens of thousands of descriptors) and costs a few
// seconds at most on an idle machine.
// The program of process pid as PortHolderInfo::program names it (the program file's name, else its short name);
// empty when the process is gone.
std::string ProcessProgram(int pid, const std::string& procRoot = "/proc");

constexpr std::size_t kPortOwnerWorkBound = 1'000'000;
PortHolderInfo FindPortOwner(int port, const std::string& procRoot = "/proc",
                             std::size_t workBound = kPortOwnerWorkBound);

} // namespace qv::posix
