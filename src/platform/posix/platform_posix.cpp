#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/address.h"
#include "platform/files.h"
#include "platform/loopbackprobe.h"
#include "platform/platform.h"
#include "platform/posix/fileholders_posix.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/portowner_posix.h"
#include "platform/posix/process_posix.h"

namespace qv {

namespace {

// Days from 30 December 1899 (day 0 of the panel's date values) to 1 January 1970.
constexpr double UnixEpochDay = 25569.0;

// Binds a TCP socket to address and listens on it the way a server does, then closes it at once: 0 when that
// worked, or when no socket of that family exists here or the address is not this machine's (no server can
// bind it either, so it is no sign of a holder); otherwise the error number of the step that failed.
int TryListen(const sockaddr* address, socklen_t size)
{
    const bool ipv6 = address->sa_family == AF_INET6;
    int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // As the servers do: address reuse on, so connections that a stopped server left waiting do not count.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    int rc = ::bind(fd, address, size);
    if (rc == 0)
        rc = ::listen(fd, 1);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    if (error == EADDRNOTAVAIL || error == EAFNOSUPPORT)
        return 0;
    return error;
}

class PosixPlatform final : public Platform {
public:
    // Child processes have no windows here, so hideWindow has nothing to do.
    ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool, int timeoutMs) override
    {
        return posix::RunProcess(commandLine, workDir, timeoutMs);
    }

    void SleepMs(int milliseconds) override { posix::SleepMs(milliseconds); }

    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override
    {
        return LoopbackAccepts(port, timeoutMs, socketError);
    }

    int TryListenAnyAddress(int port, bool ipv6) override
    {
        if (port <= 0 || port > 65535)
            return EINVAL;
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<uint16_t>(port));
            address.sin6_addr = in6addr_any;
            return TryListen(reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        return TryListen(reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    int TryListenAt(int port, const std::string& numeric) override
    {
        if (port <= 0 || port > 65535)
            return EINVAL;
        sockaddr_in6 v6{};
        if (::inet_pton(AF_INET6, numeric.c_str(), &v6.sin6_addr) == 1) {
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<uint16_t>(port));
            return TryListen(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
        }
        sockaddr_in v4{};
        if (::inet_pton(AF_INET, numeric.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<uint16_t>(port));
            return TryListen(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
        }
        return 0; // not a numeric address: nothing to bind, so nothing to refuse
    }

    PortHolderInfo FindPortHolder(int port) override { return posix::FindPortOwner(port); }

    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) override
    {
        std::vector<std::string> native;
        for (const std::string& file : files)
            native.push_back(NativePath(file));
        return posix::FindFileHolders(native);
    }

    bool EndProcess(int pid, const std::string& program, int graceMs) override
    {
        return posix::EndProcess(pid, program, graceMs);
    }

    // posix::RunProcess keeps no shared state: each call has its own pipe (close-on-exec) and waits for its
    // own child only.
    bool ConcurrentProcesses() const override { return true; }

    // Web addresses go to the desktop's opener as they are; anything else is refused, so that no program or
    // file is opened through it.
    bool OpenAddress(const std::string& address) override
    {
        if (address.empty())
            return true;
        if (!IsWebAddress(address))
            return false;
        // Without a desktop session there is nothing to show a page on. The opener says it found no browser by
        // ending at once with a failure: that is watched for two seconds; a later failure is not seen.
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return false;
        return posix::SpawnDetached("xdg-open", {address}, 2000);
    }

    // The debug console is the process's standard output. Its reader may go away (a closed terminal, a pipe
    // into a pager that quit); writing on must not end the panel by SIGPIPE, so the signal is ignored from here
    // on and a failed write is dropped. Children still start with the default action.
    void ConsoleOpen() override { ::signal(SIGPIPE, SIG_IGN); }

    void ConsoleWrite(const std::string& text) override
    {
        posix::WriteAll(STDOUT_FILENO, text); // a closed or failing console is not the panel's concern
    }

    std::string ExecutablePath() override
    {
        std::string buf(512, '\0');
        for (;;) {
            ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0)
                return {};
            if (static_cast<std::size_t>(n) < buf.size())
                return buf.substr(0, static_cast<std::size_t>(n));
            buf.resize(buf.size() * 2);
        }
    }

    double Now() override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::tm local{};
        ::localtime_r(&ts.tv_sec, &local);
        double seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(local.tm_gmtoff) +
                         static_cast<double>(ts.tv_nsec) / 1e9;
        return UnixEpochDay + seconds / 86400.0;
    }

    bool Elevated() override { return true; }
};

} // namespace

Platform& NativePlatform()
{
    static PosixPlatform instance;
    return instance;
}

std::string ShellCommandLine(const std::string& commandLine)
{
    return "/bin/sh -c \"" + commandLine + "\"";
}

StartErrorKind ClassifyStartError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return StartErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return StartErrorKind::AccessDenied;
    default:
        return StartErrorKind::Other;
    }
}

bool LoaderRefused(int)
{
    return false; // a missing shared library ends the program with an ordinary status after its message
}

} // namespace qv
