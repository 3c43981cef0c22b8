// A service manager played by the scripted command runner: "sc", "net" and the servers' install options change
// and report the state of the two services the way Windows does, with the recorded output of windows_output.h.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "support/fakes.h"
#include "windows_output.h"

namespace qv::test {

class FakeServiceManager {
public:
    enum class State { Missing, Stopped, Running, Paused, Denied };
    struct Service {
        State state = State::Missing;
        std::string binaryPath;     // BINARY_PATH_NAME as registered
        int pendingQueries = 0;     // next "sc query" answers that report START_PENDING
        bool startFails = false;
        bool stopFails = false;
        bool deleteFails = false;    // sc delete is refused (access denied)
        bool markedOnDelete = false; // a program has the service open: sc delete only marks it
        bool marked = false;
        bool installCreates = true;
        std::string failureActions; // what "sc failure" set: "reset= ... actions= ..."
        std::string account;        // what "sc config NAME obj= ACCOUNT" set (none: LocalSystem)
        bool configFails = false;   // sc config is refused (access denied)
        std::optional<std::string> installOutput; // none: what the server prints on success
    };
    std::map<std::string, Service> services;

    void Attach(FakePlatform& os)
    {
        os.fallback = [this](const std::string& line) { return Answer(line); };
    }

    // What the install options register for this installation.
    static std::string ApacheBinary() { return "\"" + OsEnvironment.Location + "apache\\bin\\httpd.exe\" -k runservice"; }
    static std::string MysqlBinary()
    {
        return OsEnvironment.Location + "mysql\\bin\\mysqld.exe --defaults-file=\"" + MysqlConfig.ConfigFile +
               "\" " + MysqlConfig.ServiceName;
    }
    static std::string ApacheInstallLine()
    {
        return OsEnvironment.Location + "apache\\bin\\httpd.exe -k install -n apacheqv";
    }
    static std::string MysqlInstallLine()
    {
        return OsEnvironment.Location + "mysql\\bin\\mysqld.exe --install mysqlqv --defaults-file=\"" +
               MysqlConfig.ConfigFile + "\"";
    }

    FakePlatform::Answer Answer(const std::string& line)
    {
        namespace w = windows;
        auto tail = [&](const char* prefix) -> Service* {
            std::string p = prefix;
            return line.rfind(p, 0) == 0 ? &services[line.substr(p.size())] : nullptr;
        };
        if (Service* s = tail("sc query ")) {
            const std::string name = line.substr(9);
            if (s->pendingQueries > 0) {
                --s->pendingQueries;
                return {w::ScQueryStartPending(name)};
            }
            switch (s->state) {
            case State::Missing:
                return {w::ScQueryMissing, 1060};
            case State::Stopped:
                return {w::ScQueryStopped(name)};
            case State::Running:
                return {w::ScQueryRunning(name)};
            case State::Paused:
                return {w::ScQueryPaused(name)};
            case State::Denied:
                return {w::ScAccessDenied, 5};
            }
        }
        if (Service* s = tail("sc qc ")) {
            if (s->state == State::Missing)
                return {w::ScQcMissing, 1060};
            return {w::ScQc(line.substr(6), s->binaryPath, s->account.empty() ? "LocalSystem" : s->account)};
        }
        if (Service* s = tail("sc delete ")) {
            if (s->deleteFails)
                return {w::ScOpenDenied, 5};
            if (s->marked)
                return {w::ScDeleteMarked, 1072};
            if (s->markedOnDelete)
                s->marked = true;
            else
                s->state = State::Missing;
            return {w::ScDeleteOk};
        }
        if (line.rfind("sc failure ", 0) == 0) {
            const std::size_t space = line.find(' ', 11);
            Service& s = services[line.substr(11, space - 11)];
            if (s.state == State::Missing)
                return {w::ScQcMissing, 1060};
            s.failureActions = space == std::string::npos ? "" : line.substr(space + 1);
            return {w::ScFailureOk};
        }
        if (line.rfind("sc config ", 0) == 0) {
            const std::size_t space = line.find(' ', 10);
            Service& s = services[line.substr(10, space - 10)];
            const std::string obj = " obj= \"";
            if (s.state == State::Missing)
                return {w::ScQcMissing, 1060};
            if (s.configFails)
                return {w::ScOpenDenied, 5};
            if (line.compare(space, obj.size(), obj) == 0 && line.back() == '"')
                s.account = line.substr(space + obj.size(), line.size() - space - obj.size() - 1);
            return {w::ScConfigOk};
        }
        if (Service* s = tail("net start ")) {
            if (s->marked)
                return {w::NetStartMarked, 2};
            if (s->state == State::Stopped && !s->startFails) {
                s->state = State::Running;
                return {w::NetStartOk(line.substr(10))};
            }
            return {w::NetStartFailed(line.substr(10)), 2};
        }
        if (Service* s = tail("net stop ")) {
            if (s->state == State::Running && !s->stopFails)
                s->state = State::Stopped;
            return {w::NetStopOk(line.substr(9))};
        }
        if (line == ApacheInstallLine())
            return Install(services["apacheqv"], ApacheBinary(), w::ApacheInstalled("apacheqv"));
        if (line == MysqlInstallLine())
            return Install(services["mysqlqv"], MysqlBinary(), w::MysqlInstalled);
        throw AppError("Failed to execute " + line + " : 2");
    }

private:
    static FakePlatform::Answer Install(Service& s, const std::string& binary, const std::string& success)
    {
        if (s.installCreates) {
            s.state = State::Stopped;
            s.binaryPath = binary;
        }
        return {s.installOutput.value_or(success)};
    }
};

// Records of a panel in C:\qv\ with the default ports, the debug log on, and the fake service manager.
class ServiceTest : public ::testing::Test {
protected:
    Sandbox sb;
    FakeServiceManager scm;

    void SetUp() override
    {
        ResolveRecordsAt("C:\\qv\\");
        DebugMode = 1;
        scm.Attach(sb.os);
    }

    void Has(const std::string& name, FakeServiceManager::State state, std::string binary = "")
    {
        auto& s = scm.services[name];
        s.state = state;
        if (binary.empty())
            binary = name == "apacheqv" ? FakeServiceManager::ApacheBinary() : FakeServiceManager::MysqlBinary();
        s.binaryPath = binary;
    }

    // The debug console's entries without the banner and the runner's own entries.
    std::vector<std::string> Trace() const
    {
        std::vector<std::string> out;
        for (auto& line : SplitLines(sb.os.console)) {
            if (line.empty() || line.rfind("=== Debug Console", 0) == 0 || line.rfind("> Excute Commands", 0) == 0)
                continue;
            out.push_back(line);
        }
        return out;
    }

    // The message panel's lines (the panel starts each line with CR LF, so the first is empty and dropped).
    std::vector<std::string> Panel() const
    {
        std::vector<std::string> lines = SplitLines(MessagePanelText());
        if (!lines.empty() && lines.front().empty())
            lines.erase(lines.begin());
        return lines;
    }
};

} // namespace qv::test
