// The service routines end to end through the real command runner: stand-in "sc" and "net" scripts and stand-in
// server executables in a temporary program folder answer as Windows does, so the command lines, the lookup of
// the tools in the program's folder and the reading of their output are all exercised for real. Pauses are
// recorded, not waited.
//
// Tools are looked up in the running program's own folder first, and the project's real stand-ins sit beside
// this test program. So the test links this program into the temporary folder, beside the scripts, and runs
// the ServicesIntegration cases there (QV_SERVICES_FOLDER names the folder); run directly, they are skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/platform.h"
#include "services/services.h"
#include "support/servers.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// Real processes and sockets, recorded pauses.
class RealProcesses : public FakePlatform {
public:
    ProcessOutput RunProcess(const std::string& line, const std::string& workDir, bool hide, int timeoutMs) override
    {
        commands.push_back(line);
        return NativePlatform().RunProcess(line, workDir, hide, timeoutMs);
    }
    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override
    {
        return NativePlatform().ConnectLoopback(port, timeoutMs, socketError);
    }
};

// The service manager's state lives in files beside the scripts: state.<name> (stopped or running; absent when
// the service is missing) and binary.<name> (the registered command line). Every call is logged in calls.log.
const char* const ScScript = R"SH(#!/bin/sh
d=$(dirname "$0")
printf 'sc %s\n' "$*" >> "$d/calls.log"
state=$(cat "$d/state.$2" 2>/dev/null || echo missing)
case "$1" in
query)
    case "$state" in
    missing) printf '[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.\r\n\r\n'; exit 1 ;;
    running) word='4  RUNNING' ;;
    *) word='1  STOPPED' ;;
    esac
    printf '\r\nSERVICE_NAME: %s \r\n        TYPE               : 10  WIN32_OWN_PROCESS  \r\n        STATE              : %s \r\n        WIN32_EXIT_CODE    : 0  (0x0)\r\n' "$2" "$word" ;;
qc)
    if [ "$state" = missing ]; then printf '[SC] OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.\r\n\r\n'; exit 1; fi
    printf '[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: %s\r\n        TYPE               : 10  WIN32_OWN_PROCESS \r\n        BINARY_PATH_NAME   : %s\r\n        DISPLAY_NAME       : %s\r\n' "$2" "$(cat "$d/binary.$2")" "$2" ;;
delete)
    rm -f "$d/state.$2" "$d/binary.$2"
    printf '[SC] DeleteService SUCCESS\r\n' ;;
esac
)SH";

const char* const NetScript = R"SH(#!/bin/sh
d=$(dirname "$0")
echo "net $*" >> "$d/calls.log"
state=$(cat "$d/state.$2" 2>/dev/null || echo missing)
case "$1" in
start)
    if [ "$state" = stopped ]; then echo running > "$d/state.$2"; printf 'The %s service is starting.\r\nThe %s service was started successfully.\r\n\r\n' "$2" "$2"
    else printf 'The service name is invalid.\r\n'; exit 2; fi ;;
stop)
    if [ "$state" = running ]; then echo stopped > "$d/state.$2"; fi
    printf 'The %s service was stopped successfully.\r\n\r\n' "$2" ;;
esac
)SH";

// The servers' install options: they register the file they were started as, in the file system's form.
const char* const HttpdScript = R"SH(#!/bin/sh
d=$(dirname "$0")/../..
echo "httpd.exe $*" >> "$d/calls.log"
echo stopped > "$d/state.$4"
printf '"%s" -k runservice' "$0" > "$d/binary.$4"
printf "Installing the '%s' service\r\nThe '%s' service is successfully installed.\r\nTesting httpd.conf....\r\n" "$4" "$4"
)SH";

const char* const MysqldScript = R"SH(#!/bin/sh
d=$(dirname "$0")/../..
echo "mysqld.exe $*" >> "$d/calls.log"
echo stopped > "$d/state.$2"
printf '%s %s %s' "$0" "$3" "$2" > "$d/binary.$2"
printf 'Service successfully installed.\r\n'
)SH";

// The prepared folder, as the parent run handed it over.
class FolderOf {
public:
    FolderOf() : path_(std::getenv("QV_SERVICES_FOLDER") ? std::getenv("QV_SERVICES_FOLDER") : "") {}
    const std::string& path() const { return path_; }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(path_ + relative).parent_path());
        FILE* f = std::fopen((path_ + relative).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path_ + relative;
    }
    std::string Read(const std::string& relative) const
    {
        std::string text;
        if (FILE* f = std::fopen((path_ + relative).c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }

private:
    std::string path_;
};

class ServicesIntegration : public ::testing::Test {
protected:
    Sandbox sb;
    RealProcesses os;
    FolderOf dir;

    void SetUp() override
    {
        if (dir.path().empty())
            GTEST_SKIP() << "runs inside the prepared program folder (ServicesThroughTools)";
        SetOs(&os);
        // A clean service manager for each case.
        for (const char* f : {"calls.log", "state.apacheqv", "binary.apacheqv", "state.mysqlqv", "binary.mysqlqv"})
            std::remove((dir.path() + f).c_str());
        OsEnvironment.Location = dir.path();
        OsEnvironment.RunnerLocation = dir.path() + "runner/";
        ResolveApachePaths();
        ResolveMysqlPaths();
        ApacheConfig.Port = 8765;
        MysqlConfig.Port = 3399;
    }

    std::vector<std::string> Calls() { return SplitLines(dir.Read("calls.log")); }
    std::vector<std::string> Panel()
    {
        auto lines = SplitLines(MessagePanelText());
        if (!lines.empty() && lines.front().empty())
            lines.erase(lines.begin());
        return lines;
    }
};

TEST_F(ServicesIntegration, MissingServicesAreInstalledAndStarted)
{
    ASSERT_TRUE(RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First).running);
    ASSERT_TRUE(RestartService(Server("mysqlqv"), IfMissing::Install, Attempt::First).running);

    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "sc query apacheqv", "sc query apacheqv", "httpd.exe -k install -n apacheqv",
                           // each installed service restarts after a failure
                           "sc failure apacheqv reset= 86400 actions= restart/5000/restart/30000",
                           // and runs as its own account
                           "sc config apacheqv obj= NT SERVICE\\apacheqv",
                           "sc query apacheqv", "sc qc apacheqv", "net start apacheqv", "sc query apacheqv",
                           "sc query mysqlqv", "sc query mysqlqv",
                           // the quotes of --defaults-file are taken off by the command-line rules
                           "mysqld.exe --install mysqlqv --defaults-file=" + dir.path() + "mysql\\my.ini",
                           "sc failure mysqlqv reset= 86400 actions= restart/5000/restart/30000",
                           // and runs as its own account
                           "sc config mysqlqv obj= NT SERVICE\\mysqlqv",
                           "sc query mysqlqv", "sc qc mysqlqv", "net start mysqlqv", "sc query mysqlqv"}));
    EXPECT_EQ(Panel(), (std::vector<std::string>{"正在安装服务：apacheqv...成功安装服务。",
                                                 "正在启动服务：apacheqv(P8765)...端口:8765...",
                                                 "成功启动服务，端口号为：8765",
                                                 "正在安装服务：mysqlqv...成功安装服务。",
                                                 "正在启动服务：mysqlqv(P3399)...端口:3399...",
                                                 "成功启动服务，端口号为：3399"}));
    EXPECT_TRUE(os.sleeps.empty()); // each step's state was there at once: no pause
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "running");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "running");
    // Every command ran in the program folder.
    for (const auto& cmd : os.commands)
        EXPECT_TRUE(cmd.rfind("sc ", 0) == 0 || cmd.rfind("net ", 0) == 0 || cmd.rfind(dir.path(), 0) == 0) << cmd;
}

TEST_F(ServicesIntegration, StopAndRemoveBothServices)
{
    dir.Write("state.apacheqv", "running\n");
    dir.Write("binary.apacheqv", "\"" + dir.path() + "apache/bin/httpd.exe\" -k runservice");
    dir.Write("state.mysqlqv", "stopped\n");
    dir.Write("binary.mysqlqv", dir.path() + "mysql/bin/mysqld.exe mysqlqv");

    EXPECT_TRUE(StopService(Server("apacheqv"), AfterStop::KeepService));
    EXPECT_EQ(dir.Read("state.apacheqv"), "stopped\n");
    UninstallAllServices();
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "state.apacheqv"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "state.mysqlqv"));
    EXPECT_EQ(Panel(), (std::vector<std::string>{"正在停止服务：apacheqv...服务已停止。",
                                                 "正在停止服务：apacheqv...服务已停止。", "正在卸载服务：apacheqv...成功卸载。",
                                                 "正在停止服务：mysqlqv...服务已停止。", "正在卸载服务：mysqlqv...成功卸载。"}));
}

TEST_F(ServicesIntegration, ServiceOfAnotherInstallationIsFound)
{
    dir.Write("state.apacheqv", "stopped\n");
    dir.Write("binary.apacheqv", "\"/opt/other/apache/bin/httpd.exe\" -k runservice");
    EXPECT_FALSE(checkSevicePath(Server("apacheqv")));
    EXPECT_FALSE(RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First).running); // the question is answered No
    EXPECT_EQ(sb.dialogs.questions, std::vector<std::string>{"服务安装路径不正确。是否重新安装？"});

    // Yes: removed, reinstalled from this folder and started.
    sb.dialogs.yesNoAnswers = {true};
    EXPECT_TRUE(RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First).running);
    EXPECT_EQ(dir.Read("binary.apacheqv"), "\"" + dir.path() + "apache/bin/httpd.exe\" -k runservice");
    EXPECT_TRUE(checkSevicePath(Server("apacheqv")));
}

void Script(const TempDir& dir, const std::string& relative, const char* text)
{
    const std::string path = dir.Write(relative, text);
    chmod(path.c_str(), 0755);
}

// Lays out the program folder with the stand-ins and this test program, and runs the cases above there.
TEST(ServicesThroughTools, FlowsInAProgramFolder)
{
    TempDir dir;
    Script(dir, "sc", ScScript);
    Script(dir, "net", NetScript);
    Script(dir, "apache/bin/httpd.exe", HttpdScript);
    Script(dir, "mysql/bin/mysqld.exe", MysqldScript);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string panel = dir.path() + "panel";
    if (link(self, panel.c_str()) != 0)
        std::filesystem::copy_file(self, panel);

    setenv("QV_SERVICES_FOLDER", dir.path().c_str(), 1);
    ProcessOutput out;
    try {
        out = NativePlatform().RunProcess(panel + " --gtest_filter=ServicesIntegration.*", dir.path(), true, 120000);
    } catch (...) {
        unsetenv("QV_SERVICES_FOLDER");
        throw;
    }
    unsetenv("QV_SERVICES_FOLDER");
    EXPECT_EQ(out.exitStatus, 0) << out.bytes;
    EXPECT_NE(out.bytes.find("[  PASSED  ] 3 tests."), std::string::npos) << out.bytes;
}

} // namespace
} // namespace qv::test
