// The service tools' temporary files: written beside their target and put in place by rename; bounded reads.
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

bool WriteTemporaryFile(const std::string& folder, const std::string& content, std::string& tmp)
{
    // A name nobody can foresee, created only if nothing is there: a link planted under a temporary name never
    // gets written through. It does not repeat the target's name, so a service name as long as a file name allows
    // still fits (a hidden file, so no listing takes it for a service). The pid in it lets a later run remove
    // what an interrupted write left.
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        unsigned char random[8] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return false;
        static const char hex[] = "0123456789abcdef";
        tmp = folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + ".";
        for (unsigned char b : random) {
            tmp += hex[b >> 4];
            tmp += hex[b & 15];
        }
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    if (!WriteAll(fd, content)) {
        int saved = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool ReplaceStateFile(const std::string& path, const std::string& content)
{
    const size_t slash = path.rfind('/');
    std::string tmp;
    if (!WriteTemporaryFile(slash == std::string::npos ? std::string(".") : path.substr(0, slash), content, tmp))
        return false;
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool ReadAtMost(int fd, size_t limit, std::string& out)
{
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + static_cast<size_t>(n) > limit)
            return false;
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace qv::svc
