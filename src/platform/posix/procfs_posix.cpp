/*
 * Treats each numeric entry of a /proc-style folder as a process and walks one process's fd
 * folder, and signals through a process descriptor (pidfd). ListProcesses feeds
 * ForEachOtherProcess, and ForEachDescriptor feeds AnyDescriptor. Each folder is opened with
 * O_CLOEXEC and handed to fdopendir, so closedir also releases its descriptor.
 */
#include "platform/posix/procfs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv::posix {

std::vector<ProcessEntry> ListProcesses(const std::string& procRoot, bool owners)
{
    std::vector<ProcessEntry> processes;
    const int rootFd = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return processes;
    DIR* dir = ::fdopendir(rootFd);
    if (!dir) {
        ::close(rootFd);
        return processes;
    }
    while (dirent* e = ::readdir(dir)) {
        // Skips ".", "..", "self" and any name with a leading zero.
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(e->d_name, &end, 10);
        // The name must be digits only and fit a 32-bit signed pid.
        if (*end != '\0' || errno != 0 || pid > 0x7fffffff)
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(pid);
        if (owners) {
            struct stat st {};
            // The path is relative to rootFd. A failure means the process ended after readdir, so
            // it is left out.
            if (::fstatat(rootFd, e->d_name, &st, 0) != 0)
                continue;
            entry.uid = st.st_uid;
        }
        processes.push_back(entry);
    }
    ::closedir(dir); // closes rootFd too
    return processes;
}

void ForEachOtherProcess(const std::function<void(pid_t)>& visit)
{
    const pid_t self = ::getpid();
    for (const ProcessEntry& p : ListProcesses("/proc", false))
        if (p.pid != self)
            visit(p.pid);
}

DescriptorScan ForEachDescriptor(const std::string& procRoot, pid_t pid,
                                 const std::function<bool(int fdFolder, const char* name)>& visit)
{
    const std::string folder = procRoot + "/" + std::to_string(pid) + "/fd";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // errno still holds the result of open here.
    if (dirFd < 0)
        return errno == EACCES || errno == EPERM ? DescriptorScan::Denied : DescriptorScan::Unreadable;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return DescriptorScan::Unreadable;
    }
    DescriptorScan result = DescriptorScan::Finished;
    while (dirent* e = ::readdir(dir)) {
        // Skips "." and ".."; the remaining names are descriptor numbers.
        if (e->d_name[0] != '.' && visit(dirFd, e->d_name)) {
            result = DescriptorScan::Stopped;
            break;
        }
    }
    ::closedir(dir);
    return result;
}

bool AnyDescriptor(pid_t pid, const std::function<bool(const std::string& fdPath)>& match)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    // Only Stopped means match returned true, so Denied and Unreadable both give false.
    return ForEachDescriptor("/proc", pid, [&](int, const char* name) { return match(fdDir + name); }) ==
           DescriptorScan::Stopped;
}

bool SignalIfStillOurs(pid_t pid, int sig, const std::function<bool()>& stillOurs)
{
    // The pidfd pins the process. If pid is reused after this, the descriptor still refers to the
    // original process. If this fails, stillOurs is never called.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return false;
    // The && short-circuits, so nothing is sent when stillOurs() returns false.
    bool sent = stillOurs() && ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace qv::posix
