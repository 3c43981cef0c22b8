// Who holds a TCP port: the one type that the panel's OS layer, the POSIX /proc reader and the service tools
// share. Plain C++, so the service tools include it too.
#pragma once

#include <string>

namespace qv {

// The program that holds a TCP port, as far as the system tells.
struct PortHolderInfo {
    enum class Kind {
        None,      // nothing of this machine is bound to the port
        Process,   // pid and program are known
        OtherUser, // a process of another user that this one may not inspect (user: its account, if known)
        System,    // the system itself (on Windows, pid 4: its web service HTTP.sys serves the port)
        Unknown,   // something holds the port, but no program could be named
    };
    Kind kind = Kind::None;
    int pid = 0;
    std::string program; // the program file's name, without folder (POSIX: else the process's short name)
    std::string user;    // the account of the holder, when it has a name
    unsigned uid = 0;    // POSIX: the socket's owner (Process, OtherUser)
};

} // namespace qv
