// Helpers of the service tools' tests: running the staged tools, ports, and a fixture with its own state
// folder that stops and deletes every service it registered.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/coverage.h"
#include "support/fakes.h"
#include "support/processes_posix.h"

namespace qv::test::tools {

using Clock = std::chrono::steady_clock;

inline const std::string kSc = std::string(QV_STAGE_DIR) + "/sc";
inline const std::string kNet = std::string(QV_STAGE_DIR) + "/net";
inline const std::string kServer = std::string(QV_BINARY_DIR) + "/bin/qv_test_server";

struct RunResult {
    std::string out;
    int exit = -1;
    bool timedOut = false;
    long ms = 0;
};

inline int64_t ElapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Runs a program with its standard output on a pipe and reads that to its end, at most timeoutMs. The end
// of the output comes when every holder of the pipe has closed it, not merely when the program exits.
inline RunResult RunTool(const std::vector<std::string>& args, int timeoutMs = 60000)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    RunResult r;
    char buf[4096];
    for (;;) {
        int left = timeoutMs - static_cast<int>(ElapsedMs(start));
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            r.timedOut = true;
            break;
        }
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    r.ms = static_cast<long>(ElapsedMs(start));
    if (r.timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A loopback port nothing listens on right now, from the kernel's ephemeral range.
inline int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

inline bool Accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// True when this system offers a control group of its own to each service: root, cgroup v2 mounted, a kernel
// that can start a process in a group (5.7 and later), and a group that can be made and removed under the mount.
// Decided by trying, not by asking the tools: the tests then check that the service's processes really are in
// their group (InServiceGroup), so tools that wrongly fall back are caught.
inline bool CgroupsHere()
{
    static const bool here = [] {
        if (geteuid() != 0)
            return false;
        std::string mount;
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; mount.empty() && std::getline(mounts, line);) {
            const size_t dash = line.find(" - cgroup2 ");
            if (dash == std::string::npos)
                continue;
            std::istringstream fields(line.substr(0, dash));
            std::string field;
            for (int i = 0; i < 5 && fields >> field; ++i)
                if (i == 4)
                    mount = field;
        }
        struct utsname u {};
        int major = 0, minor = 0;
        if (mount.empty() || uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2 ||
            major * 1000 + minor < 5007)
            return false;
        const std::string probe = mount + "/qv-test-probe-" + std::to_string(getpid());
        if (mkdir(probe.c_str(), 0755) != 0)
            return false;
        const bool usable = access((probe + "/cgroup.procs").c_str(), W_OK) == 0;
        rmdir(probe.c_str());
        return usable;
    }();
    return here;
}

// Whether a process lives in a service group of the tools (its cgroup v2 path, from /proc/PID/cgroup).
inline bool InServiceGroup(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cgroup");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("0::", 0) == 0)
            return line.find("/quorvel-services/") != std::string::npos && line.find("/svc-") != std::string::npos;
    return false;
}

inline std::string NoService(const std::string& op)
{
    return "[SC] " + op + " FAILED 1060:\n\nThe specified service does not exist as an installed service.\n\n";
}

class ServiceTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = dir_.path() + "state";
        setenv("QV_SERVICE_STATE", state_.c_str(), 1);
    }

    void TearDown() override
    {
        chmod(state_.c_str(), 0700);
        for (const std::string& name : created_) {
            chmod((state_ + "/" + name + ".service").c_str(), 0600);
            RunTool({kNet, "stop", name});
            RunTool({kSc, "delete", name});
        }
        unsetenv("QV_SERVICE_STATE");
        unsetenv("QV_SERVICE_CGROUPS");
    }

    // Whether the tools may use control groups (where the system offers them); they do unless told not to.
    void UseCgroups(bool use)
    {
        if (use)
            unsetenv("QV_SERVICE_CGROUPS");
        else
            setenv("QV_SERVICE_CGROUPS", "off", 1);
    }

    RunResult Sc(std::vector<std::string> args)
    {
        args.insert(args.begin(), kSc);
        return RunTool(args);
    }
    RunResult Net(const std::string& verb, const std::string& name) { return RunTool({kNet, verb, name}); }

    // Registers the test server with the given arguments and sc create options.
    RunResult Create(const std::string& name, const std::string& serverArgs, std::vector<std::string> options = {})
    {
        created_.push_back(name);
        std::vector<std::string> args = {kSc, "create", name, "binPath=", kServer + " " + serverArgs};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }

    std::string ScStateWord(const std::string& name)
    {
        std::string out = Sc({"query", name}).out;
        size_t at = out.find("STATE              : ");
        if (at == std::string::npos)
            return out;
        std::istringstream line(out.substr(at + 21));
        int number = 0;
        std::string word;
        line >> number >> word;
        return word;
    }

    // Polls the state until it is the wanted one, at most boundMs.
    bool WaitForState(const std::string& name, const std::string& word, int boundMs)
    {
        return WaitUntil([&] { return ScStateWord(name) == word; }, boundMs);
    }

    std::string Log(const std::string& name) { return dir_.Read("state/" + name + ".log"); }

    // The pid the test server reported last in the service's log.
    pid_t ServicePid(const std::string& name)
    {
        std::string log = Log(name);
        size_t at = log.rfind("test server pid ");
        return at == std::string::npos ? 0 : std::stoi(log.substr(at + 16));
    }

    // The supervisor the state file names (0 when it names none).
    pid_t SupervisorPid(const std::string& name)
    {
        std::string state = dir_.Read("state/" + name + ".state");
        size_t at = state.find("supervisor=");
        return at == std::string::npos ? 0 : std::atoi(state.c_str() + at + 11);
    }

    qv::test::TempDir dir_;
    std::string state_;
    std::vector<std::string> created_;
};

} // namespace qv::test::tools
