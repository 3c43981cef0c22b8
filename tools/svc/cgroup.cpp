#include "svc/cgroup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ownfiles.h"
#include "core/text.h"
#include "svc/process.h"
#include "svc/state.h"

namespace qv::svc {

namespace {

// "\040" and the like in /proc/self/mountinfo stand for the byte of that octal code.
std::string Unescape(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t k) { return i + k < field.size() && field[i + k] >= '0' && field[i + k] <= '7'; };
        if (field[i] == '\\' && octal(1) && octal(2) && octal(3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Where cgroup v2 is mounted, from this process's mount table; empty when it is not.
std::string UnifiedMount()
{
    FILE* f = fopen("/proc/self/mountinfo", "re");
    if (!f)
        return {};
    std::string found;
    char* line = nullptr;
    size_t size = 0;
    while (found.empty() && getline(&line, &size, f) > 0) {
        // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS"
        std::string_view text(line);
        size_t dash = text.find(" - ");
        if (dash == std::string_view::npos || text.substr(dash + 3).substr(0, 8) != "cgroup2 ")
            continue;
        std::vector<std::string_view> fields;
        for (size_t at = 0; at < dash && fields.size() < 5;) {
            size_t end = text.find(' ', at);
            fields.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (fields.size() == 5)
            found = Unescape(fields[4]);
    }
    free(line);
    fclose(f);
    return found;
}

std::string Hash(std::string_view text)
{
    return ContentDigest(std::string(text)); // 64-bit FNV-1a in hexadecimal
}

bool WriteText(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string ReadText(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    ReadAtMost(fd, 1u << 20, text);
    close(fd);
    return text;
}

// The value of "key N" in a flat-keyed file such as cgroup.events.
int KeyValue(const std::string& text, std::string_view key)
{
    for (const std::string& line : SplitLines(text))
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ')
            return atoi(line.c_str() + key.size() + 1);
    return -1;
}

} // namespace

std::optional<ServiceCgroup> ServiceCgroup::For(const std::string& stateFolder, std::string_view name)
{
    if (geteuid() != 0)
        return std::nullopt;
    if (const char* off = getenv("QV_SERVICE_CGROUPS"); off && EqualsNoCaseAscii(off, "off"))
        return std::nullopt;
    static const std::string mount = UnifiedMount();
    if (mount.empty())
        return std::nullopt;
    char real[PATH_MAX];
    const std::string folder = realpath(stateFolder.c_str(), real) ? std::string(real) : stateFolder;
    return ServiceCgroup(mount + "/quorvel-services/" + Hash(folder) + "/svc-" + FoldCase(name));
}

bool ServiceCgroup::Create() const
{
    for (size_t slash = path_.find('/', path_.find("/quorvel-services")); ; slash = path_.find('/', slash + 1)) {
        const std::string partial = path_.substr(0, slash);
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return stat((path_ + "/cgroup.procs").c_str(), &st) == 0;
}

bool ServiceCgroup::Populated() const
{
    return KeyValue(ReadText(path_ + "/cgroup.events"), "populated") == 1;
}

std::vector<pid_t> ServiceCgroup::Members() const
{
    std::vector<pid_t> pids;
    for (const std::string& line : SplitLines(ReadText(path_ + "/cgroup.procs"))) {
        int pid = 0;
        if (TryStrToInt(line, pid) && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

bool ServiceCgroup::KillAll(int boundMs) const
{
    const int64_t deadline = NowMs() + boundMs;
    if (!Populated())
        return true;
    if (!WriteText(path_ + "/cgroup.kill", "1")) {
        // Kernels before 5.14: frozen, no member can fork while each one is killed; the kills land on thawing.
        WriteText(path_ + "/cgroup.freeze", "1");
        for (int pass = 0; pass < 100 && Populated(); ++pass) {
            for (pid_t pid : Members())
                kill(pid, SIGKILL); // frozen, a member cannot end (and its pid be reused) before this
            WriteText(path_ + "/cgroup.freeze", "0");
            if (!Populated())
                break;
            SleepMs(10);
            WriteText(path_ + "/cgroup.freeze", "1");
        }
        WriteText(path_ + "/cgroup.freeze", "0");
    }
    // cgroup.events signals a change of "populated" with POLLPRI; the poll is bounded all the same.
    int events = open((path_ + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
    while (Populated()) {
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd p {events, POLLPRI, 0};
        if (events < 0 || poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) < 0)
            SleepMs(10);
    }
    if (events >= 0)
        close(events);
    return !Populated();
}

void ServiceCgroup::Remove() const
{
    if (rmdir(path_.c_str()) == 0)
        rmdir(path_.substr(0, path_.rfind('/')).c_str()); // the state folder's, once it holds no service
}

std::string StateFolderHash(std::string_view folder)
{
    return Hash(folder);
}

} // namespace qv::svc
