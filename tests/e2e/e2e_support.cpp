/*
 * Provides the helpers the end-to-end tests share: a shell runner, loopback and private-network
 * TCP probes, a minimal HTTP client, a process finder over /proc, and the build and teardown of a
 * panel environment. Environment::Build makes its folders and sets QV_SERVICE_STATE,
 * QV_SYSTEMD_UNIT_DIR and PATH before running the build script, so the script and every later
 * command see them; Remove undoes all of it. PrivateNetwork caches its result, and
 * BuildOnFreePorts picks fixed ports only once it has succeeded.
 */
#include "e2e_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::e2e {

int Shell(const std::string& command, std::string* output)
{
    // Standard error is merged in, so output holds both streams. The whole output is read before
    // pclose, so a chatty child never blocks on a full pipe.
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    // Exit status when the child exited, otherwise 128 plus the signal number as shells report it:
    // a child killed by SIGKILL (9) gives 137. A failed popen gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool PrivateNetwork()
{
    // -1 not yet tried, 0 unavailable, 1 ready. It is set to 0 before trying, so a failed attempt
    // is never repeated.
    static int state = -1;
    if (state < 0) {
        state = 0;
        // A fresh network namespace starts with its loopback interface down, hence the first ip
        // command.
        if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
            std::string out;
            if (Shell("ip link set lo up", &out) == 0 &&
                Shell(std::string("ip addr add ") + PrivateAddress + "/32 dev lo", &out) == 0 &&
                Shell(std::string("ip addr add ") + OtherMachineAddress + "/32 dev lo", &out) == 0)
                state = 1;
        }
    }
    return state == 1;
}

// A socket listening on address:port, or connected to it (from the source address from when given).
static int TcpSocket(const char* address, int port, bool listenOn, const char* from = nullptr)
{
    // SOCK_CLOEXEC keeps this socket out of the processes started through popen, which would
    // otherwise keep a listening port held after close.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &addr.sin_addr);
    // Binding the source address before connect fixes which local address the peer sees.
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(fd);
            return -1;
        }
    }
    if (listenOn) {
        int one = 1;
        // Lets a port whose earlier connections linger in TIME_WAIT be bound again.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int LoopbackSocket(int port, bool listenOn)
{
    return TcpSocket("127.0.0.1", port, listenOn);
}

bool Listening(int port)
{
    int fd = LoopbackSocket(port, false);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Probes by binding and at once closing, so the port is free only at that moment. It returns 0
// when nothing from `from` up to 65534 binds.
int FreePort(int from)
{
    for (int port = from; port < 65535; ++port) {
        int fd = LoopbackSocket(port, true);
        if (fd >= 0) {
            close(fd);
            return port;
        }
    }
    return 0;
}

// fd_ stays -1 when the bind or listen fails, which ok() reports.
PortHolder::PortHolder(int port) : fd_(LoopbackSocket(port, true)) {}

PortHolder::~PortHolder()
{
    if (fd_ >= 0)
        close(fd_);
}

HttpAnswer HttpGet(int port, const std::string& path)
{
    return HttpGetFrom("", "127.0.0.1", port, path);
}

HttpAnswer HttpGetFrom(const std::string& from, const std::string& address, int port, const std::string& path)
{
    HttpAnswer answer;
    int fd = TcpSocket(address.c_str(), port, false, from.empty() ? nullptr : from.c_str());
    if (fd < 0)
        return answer;
    // HTTP/1.0 makes the server close the connection after its answer, and that close is what ends
    // the reading loop below.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + address + ":" + std::to_string(port) + "\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return answer;
    }
    std::string text;
    char buf[8192];
    ssize_t n;
    // Reading stops once 16 MiB have arrived; one last chunk can add up to 8 KB more.
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0 && text.size() < (16u << 20))
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    // "HTTP/1.1 200 OK"
    if (text.compare(0, 5, "HTTP/") == 0) {
        auto space = text.find(' ');
        if (space != std::string::npos)
            answer.status = std::atoi(text.c_str() + space + 1);
    }
    auto bodyStart = text.find("\r\n\r\n");
    answer.body = bodyStart == std::string::npos ? std::string() : text.substr(bodyStart + 4);
    return answer;
}

std::vector<int> ProcessesMentioning(const std::string& text)
{
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    // Only entries beginning with a digit are process folders. A process that ends meanwhile
    // yields an empty command line and is skipped.
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        int pid = std::atoi(entry->d_name);
        if (pid == getpid())
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string cmdline = ss.str();
        // Arguments are separated by NUL bytes; as spaces, a text spanning several arguments can
        // match.
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        if (cmdline.find(text) != std::string::npos)
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

std::string TempFolder(const char* pattern)
{
    std::string tmpl = std::string("/tmp/") + pattern;
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable copy of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return {};
    return buf.data();
}

std::string Environment::Build(int apachePortWanted, int mysqlPortWanted)
{
    apachePort = apachePortWanted;
    mysqlPort = mysqlPortWanted;
    // Letters and digits only: the panel's location check.
    std::string temp = TempFolder("qvenvXXXXXX");
    if (temp.empty())
        return "cannot make a temporary folder";
    // mkdtemp creates the folder with mode 0700.
    chmod(temp.c_str(), 0755); // the servers' accounts must reach it
    root = temp + "/";
    stateDir = TempFolder("qvenvstateXXXXXX");
    if (stateDir.empty())
        return "cannot make a service state folder";
    setenv("QV_SERVICE_STATE", stateDir.c_str(), 1);
    // The boot unit the service tools write for automatic services goes here, never into the system's folder.
    setenv("QV_SYSTEMD_UNIT_DIR", (stateDir + "/boot").c_str(), 1);
    // Static, so it holds the PATH of the first call: later builds prepend their own root to that
    // and not to an earlier root.
    static const std::string inheritedPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (root + ":" + inheritedPath).c_str(), 1);

    std::string out;
    int status = Shell("bash " QV_SOURCE_DIR "/scripts/build-env.sh --stage " QV_STAGE_DIR " --language en"
                       " --apache-port " +
                           std::to_string(apachePort) + " --mysql-port " + std::to_string(mysqlPort) + " " + root,
                       &out);
    if (status != 0)
        return "build-env.sh failed (" + std::to_string(status) + "):\n" + out;
    return {};
}

std::string Environment::BuildOnFreePorts()
{
    if (PrivateNetwork())
        return Build(18080, 13306);
    // The start varies with the pid so that parallel test processes rarely collide: pid 12345
    // gives 18080 + 345 = 18425, and MySQL's search starts at the next port.
    const int apache = FreePort(18080 + static_cast<int>(getpid() % 4000));
    const int mysql = apache > 0 ? FreePort(apache + 1) : 0;
    if (apache <= 0 || mysql <= 0)
        return "no free ports on 127.0.0.1";
    return Build(apache, mysql);
}

size_t Environment::Remove()
{
    if (root.empty())
        return 0;
    for (const char* name : {"apacheqv", "mysqlqv"}) {
        // Runs the environment's own service tools, since root ends with "/".
        Shell(root + "net stop " + name);
        Shell(root + "sc delete " + name);
    }
    // Counted before the kills: the return value is what survived the service stops.
    std::vector<int> left = ProcessesMentioning(root);
    for (int pid : left)
        kill(pid, SIGKILL);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root, ec);
    if (!stateDir.empty())
        std::filesystem::remove_all(stateDir, ec);
    // Cleared, so a second Remove returns 0 at once.
    root.clear();
    stateDir.clear();
    return left.size();
}

std::string CurrentMonth()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m", &local);
    return buf;
}

} // namespace qv::e2e
