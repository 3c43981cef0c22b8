// Support of the end-to-end tests: an environment assembled by scripts/build-env.sh in a temporary folder,
// the panel's form started in it with the native OS layer, and small probes of what the servers do.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/mainformunit.h"
#include "platform/platform.h"
#include "support/fakes.h"

namespace qv::e2e {

// One command run through the panel's runner and how long it took.
struct CommandTime {
    std::string commandLine;
    double ms = 0;
};

// The native OS layer with the panel placed in the environment: the program's path is the environment's
// panel, addresses handed to the desktop and the debug console are recorded instead of shown.
class EnvPlatform : public Platform {
public:
    std::string exePath;
    std::vector<std::string> opened;
    std::string console;
    // Time spent in child processes and in pauses, for the figures the tests print.
    long long commandMs = 0;
    long long sleepMs = 0;
    // The same in detail, for the benchmark: every command in the order run, every pause asked for, and the
    // time spent probing ports.
    std::vector<CommandTime> commandLog;
    std::vector<int> pauses;
    double probeMs = 0;

    void ResetTimings()
    {
        commandMs = sleepMs = 0;
        commandLog.clear();
        pauses.clear();
        probeMs = 0;
    }

    // Start-up runs some commands side by side, so the figures are kept under a lock.
    ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                             int timeoutMs) override
    {
        auto start = std::chrono::steady_clock::now();
        ProcessOutput out = NativePlatform().RunProcess(commandLine, workDir, hideWindow, timeoutMs);
        auto elapsed = std::chrono::steady_clock::now() - start;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
        std::lock_guard<std::mutex> lock(mutex_);
        commandMs += ms.count();
        commandLog.push_back({commandLine, std::chrono::duration<double, std::milli>(elapsed).count()});
        if (ms.count() > 3000)
            fprintf(stderr, "slow command (%lld ms): %s\n", static_cast<long long>(ms.count()), commandLine.c_str());
        return out;
    }
    void SleepMs(int ms) override
    {
        sleepMs += ms;
        pauses.push_back(ms);
        NativePlatform().SleepMs(ms);
    }
    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override
    {
        auto start = std::chrono::steady_clock::now();
        bool open = NativePlatform().ConnectLoopback(port, timeoutMs, socketError);
        probeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return open;
    }
    int TryListenAnyAddress(int port, bool ipv6) override { return NativePlatform().TryListenAnyAddress(port, ipv6); }
    int TryListenAt(int port, const std::string& address) override
    {
        return NativePlatform().TryListenAt(port, address);
    }
    PortHolderInfo FindPortHolder(int port) override { return NativePlatform().FindPortHolder(port); }
    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) override
    {
        return NativePlatform().FindFileHolders(files);
    }
    bool EndProcess(int pid, const std::string& program, int graceMs) override
    {
        return NativePlatform().EndProcess(pid, program, graceMs);
    }
    bool ConcurrentProcesses() const override { return true; }
    bool OpenAddress(const std::string& address) override
    {
        opened.push_back(address);
        return true;
    }
    void ConsoleOpen() override {}
    void ConsoleWrite(const std::string& text) override { console += text; }
    std::string ExecutablePath() override { return exePath; }
    double Now() override { return NativePlatform().Now(); }
    bool Elevated() override { return NativePlatform().Elevated(); }

private:
    std::mutex mutex_;
};

// Runs a command through /bin/sh; returns its exit status and fills output with its standard output and error.
int Shell(const std::string& command, std::string* output = nullptr);

// Moves this process into a network namespace of its own (once), with the loopback interface up and the
// documentation addresses 192.0.2.77 and 192.0.2.78 on it, so that the servers' ports meet nothing else on the
// machine and ipconfig has an address to report (the first). False when that is not possible (not root): the
// tests then use unusual free ports of the host's loopback.
bool PrivateNetwork();
inline constexpr const char* PrivateAddress = "192.0.2.77";
// A connection from this address to PrivateAddress stands for another machine of the local network: its
// source is neither loopback nor the address it reaches.
inline constexpr const char* OtherMachineAddress = "192.0.2.78";

// A new folder /tmp/<pattern> made with mkdtemp (pattern ends with XXXXXX); empty when it cannot be made.
std::string TempFolder(const char* pattern);

// An environment assembled by scripts/build-env.sh (English) in a fresh temporary folder, with a service
// state folder of its own (QV_SERVICE_STATE) and the environment's tools first on PATH for this process.
struct Environment {
    std::string root; // ends with "/"
    std::string stateDir;
    int apachePort = 0;
    int mysqlPort = 0;

    // Assembles it for the given ports. Returns an empty text on success, otherwise what went wrong.
    std::string Build(int apachePortWanted, int mysqlPortWanted);
    // The same on ports nothing holds: 18080 and 13306 in a network namespace of the test's own, where nothing
    // else can hold them, otherwise free ports of 127.0.0.1 from a start that differs from process to process.
    std::string BuildOnFreePorts();
    // Stops and deletes both services, kills whatever of the environment still runs and removes both
    // folders. Returns how many of the environment's processes were still running after the services
    // stopped (0 when all went down as they should).
    size_t Remove();
};

// A free port of 127.0.0.1 at or above from.
int FreePort(int from);
// True when something accepts connections on 127.0.0.1:port.
bool Listening(int port);

// Holds a port: a socket listening on 127.0.0.1:port until the object goes.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct HttpAnswer {
    int status = 0; // 0: no answer
    std::string body;
};
// GET http://127.0.0.1:port<path>, bounded to 20 seconds.
HttpAnswer HttpGet(int port, const std::string& path);
// The same to address:port from the source address from (only addresses of the private network).
HttpAnswer HttpGetFrom(const std::string& from, const std::string& address, int port, const std::string& path);

// Pids of the processes whose command line holds text (the environment's folder names every server it runs).
std::vector<int> ProcessesMentioning(const std::string& text);

// The local year and month as six digits.
std::string CurrentMonth();

} // namespace qv::e2e
