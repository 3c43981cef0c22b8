// A service's log files: rotation and opening for the service's output.
#include "svc/state.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/text.h"
#include "platform/posix/procfs_posix.h"
#include "svc/process.h"

namespace qv::svc {

bool RotateLogFiles(const std::string& log, std::string& error)
{
    for (int k = kLogGenerations; k > 1; --k)
        rename((log + "." + std::to_string(k - 1)).c_str(), (log + "." + std::to_string(k)).c_str());
    if (rename(log.c_str(), (log + ".1").c_str()) == 0 || errno == ENOENT)
        return true;
    error = "cannot rename " + log + " to " + log + ".1: " + strerror(errno);
    return false;
}

int OpenLog(const std::string& path, std::string& note)
{
    note.clear();
    // Never waits on a named pipe in the log's place; anything but a file there is not written to.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path.c_str(), flags, 0600);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        // Another name of another file: appending would write into that file. The name goes, the file stays.
        close(fd);
        note = path + " was another name of a file with " + std::to_string(st.st_nlink) +
               " links; the tools started a new log in its place";
        fd = unlink(path.c_str()) == 0 ? open(path.c_str(), flags | O_EXCL, 0600) : -1;
        if (fd >= 0 && fstat(fd, &st) != 0)
            st.st_mode = 0;
    }
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace qv::svc
