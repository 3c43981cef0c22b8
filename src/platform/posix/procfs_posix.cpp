#include "platform/posix/procfs_posix.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::posix {

void ForEachOtherProcess(const std::function<void(pid_t)>& visit)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && pid != self)
            visit(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
}

bool AnyDescriptor(pid_t pid, const std::function<bool(const std::string& fdPath)>& match)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fdDir.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.' && match(fdDir + e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool SignalIfStillOurs(pid_t pid, int sig, const std::function<bool()>& stillOurs)
{
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return false;
    bool sent = stillOurs() && ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace qv::posix
