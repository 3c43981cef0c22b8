// Run tokens: the mark a service's processes carry, so that a holder of its port is known as the service's.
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

// Example: the name "Web" in process 42 gives "web/42-" followed by 32 lowercase hex digits from
// 16 bytes of /dev/urandom.
std::string NewServiceToken(std::string_view name)
{
    unsigned char random[16] = {};
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!read(fd, random, sizeof random);
        close(fd);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token = FoldCase(name) + "/" + std::to_string(getpid()) + "-";
    for (unsigned char b : random) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

bool CarriesServiceToken(pid_t pid, const std::string& token)
{
    if (token.empty() || pid <= 0)
        return false;
    const std::string entry = std::string(kServiceTokenVariable) + "=" + token;
    std::string env;
    // The environ of another user's process usually cannot be opened, and the answer is then
    // false.
    int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool whole = ReadAtMost(fd, 1u << 20, env);
    close(fd);
    // An environment that was cut at 1 MiB or not read whole counts as not carrying the token.
    if (!whole)
        return false;
    for (size_t start = 0; start < env.size();) {
        size_t end = env.find('\0', start);
        if (end == std::string::npos)
            end = env.size();
        // Each NUL-separated entry must equal "VAR=token" whole, so a longer token that merely
        // begins with this one never matches.
        if (env.compare(start, end - start, entry) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace qv::svc
