// Installing and removing services: the command lines, the outcome read from the output and from the status,
// and the message line each step leaves.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/servers.h"
#include "service_fixture.h"
#include "services/services.h"

namespace qv::test {
namespace {

namespace w = windows;
using State = FakeServiceManager::State;

// Takes the fake service manager scm and the Has, Panel and Trace helpers from ServiceTest
// unchanged.
class InstallTest : public ServiceTest {};

TEST_F(InstallTest, InstallCommandLinesAreExact)
{
    // The trailing backslash matters: the resolved executable and my.ini paths are built by
    // appending to it, as the expected lines show.
    OsEnvironment.Location = "C:\\env\\";
    ResolveApachePaths();
    ResolveMysqlPaths();
    InstallService(Server("apacheqv"));
    InstallService(Server("mysqlqv"));
    // Each install queries first, then runs the server's own install option, then sets restart on
    // failure (after 5000 ms, then 30000 ms, with the failure count reset after 86400 s, one day),
    // and then moves the service to its virtual account.
    EXPECT_EQ(sb.os.commands, (std::vector<std::string>{
                                  "sc query apacheqv",
                                  "C:\\env\\apache\\bin\\httpd.exe -k install -n apacheqv",
                                  "sc failure apacheqv reset= 86400 actions= restart/5000/restart/30000",
                                  "sc config apacheqv obj= \"NT SERVICE\\apacheqv\"",
                                  "sc query mysqlqv",
                                  "C:\\env\\mysql\\bin\\mysqld.exe --install mysqlqv --defaults-file=\"C:\\env\\mysql\\my.ini\"",
                                  "sc failure mysqlqv reset= 86400 actions= restart/5000/restart/30000",
                                  "sc config mysqlqv obj= \"NT SERVICE\\mysqlqv\"",
                              }));
    // The fake applies sc config, so the account recorded is the one the last command set.
    EXPECT_EQ(scm.services["apacheqv"].account, "NT SERVICE\\apacheqv");
    EXPECT_EQ(scm.services["mysqlqv"].account, "NT SERVICE\\mysqlqv");
}

TEST_F(InstallTest, OutcomeComesFromTheOutputAndTheStatusAfterwards)
{
    struct Case {
        const char* name;
        std::string output;
        // Whether the fake creates the service, which the status query after the install then
        // reports.
        bool serviceAppears;
        bool result;
        const char* panel;
        const char* detail = nullptr; // a line below: what the install option said when it failed
    } cases[] = {
        {"apacheqv", w::ApacheInstalled("apacheqv"), true, true, "正在安装服务：apacheqv...成功安装服务。"},
        {"mysqlqv", w::MysqlInstalled, true, true, "正在安装服务：mysqlqv...成功安装服务。"},
        {"apacheqv", w::SideBySideFailure, false, false,
         "正在安装服务：apacheqv...检测当前系统缺少VC运行环境，请先安装VC运行环境。"},
        {"mysqlqv", w::SideBySideFailure, false, false, "正在安装服务：mysqlqv..."},
        // A line naming both: the runtime is missing, whatever else it says.
        {"apacheqv", "sxstrace: service installed\r\n", true, false,
         "正在安装服务：apacheqv...检测当前系统缺少VC运行环境，请先安装VC运行环境。"},
        // No recognisable line, but the service exists now.
        {"mysqlqv", "Service successfully Installed.\r\n", true, true, "正在安装服务：mysqlqv...成功安装服务。"},
        {"apacheqv", "", false, false, "正在安装服务：apacheqv...安装失败。"},
        {"mysqlqv", "Install/Remove of the Service Denied!\r\n", false, false, "正在安装服务：mysqlqv...安装失败。",
         "    Install/Remove of the Service Denied!"},
    };
    // The panel, trace and service record are reset for each case, so no state carries from one
    // case to the next with the same name.
    for (const auto& c : cases) {
        ClearMessagePanel();
        sb.os.console.clear();
        auto& s = scm.services[c.name];
        // Wipes what an earlier case left on this service name before the new output and outcome
        // are set.
        s = {};
        s.installOutput = c.output;
        s.installCreates = c.serviceAppears;
        EXPECT_EQ(InstallService(Server(c.name)), c.result) << c.output;
        std::vector<std::string> panel{c.panel};
        if (c.detail)
            panel.push_back(c.detail);
        EXPECT_EQ(Panel(), panel) << c.output;
        // Whatever the outcome, the trace opens with the call and its service and closes with its
        // boolean result.
        auto trace = Trace();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.front(), std::string("> InstallService: ") + c.name);
        EXPECT_EQ(trace.back(), std::string("  InstallService Result: ") + (c.result ? "true" : "false"));
    }
}

TEST_F(InstallTest, ExistingServiceIsLeftAlone)
{
    // A service in any of these states, including one whose status query is denied, counts as
    // existing: only sc query is asked, and the install fails.
    for (State state : {State::Running, State::Stopped, State::Denied}) {
        ClearMessagePanel();
        sb.os.commands.clear();
        Has("apacheqv", state);
        EXPECT_FALSE(InstallService(Server("apacheqv")));
        EXPECT_EQ(sb.os.commands, std::vector<std::string>{"sc query apacheqv"});
        EXPECT_EQ(Panel(), std::vector<std::string>{"正在安装服务：apacheqv...服务已存在。如果需要重新安装，请先卸载。"});
    }
}

TEST_F(InstallTest, UninstallStopsThenDeletes)
{
    Has("apacheqv", State::Running);
    EXPECT_TRUE(UninstallService(Server("apacheqv")));
    // Query, net stop, two queries while the stop is confirmed, the delete, and a final query to
    // see that the service is gone.
    EXPECT_EQ(sb.os.commands, (std::vector<std::string>{"sc query apacheqv", "net stop apacheqv", "sc query apacheqv",
                                                         "sc query apacheqv", "sc delete apacheqv",
                                                         "sc query apacheqv"}));
    EXPECT_EQ(Panel(), (std::vector<std::string>{"正在停止服务：apacheqv...服务已停止。",
                                                 "正在卸载服务：apacheqv...成功卸载。"}));
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "failed");
    // No sleep is recorded: the waits for the stop never have to pause, because the fake reports
    // the stop at once.
    EXPECT_TRUE(sb.os.sleeps.empty());
}

// Nothing to remove: the panel says so once and claims no removal it did not make.
TEST_F(InstallTest, UninstallOfAMissingServiceRunsNoDelete)
{
    EXPECT_TRUE(UninstallService(Server("mysqlqv")));
    // The service is absent, so nothing is stopped or deleted; only the two status queries run.
    EXPECT_EQ(sb.os.commands, (std::vector<std::string>{"sc query mysqlqv", "sc query mysqlqv"}));
    EXPECT_EQ(Panel(), (std::vector<std::string>{"正在停止服务：mysqlqv...服务没有安装。"}));
}

// The Services window open: the delete only marks the service, which stays. The user is told what holds it, and
// neither the removal of all services nor a later one retries blindly.
TEST_F(InstallTest, AServiceMarkedForDeletionIsNamedAndNotRetried)
{
    Has("apacheqv", State::Stopped);
    Has("mysqlqv", State::Stopped);
    scm.services["apacheqv"].markedOnDelete = true;
    // False because apacheqv outlives the removal of all services.
    EXPECT_FALSE(UninstallAllServices());
    // Asked once each: unlike a delete that simply fails, which RetriesEachServiceOnce shows tried
    // twice, a service marked for deletion is not retried.
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), "sc delete apacheqv"), 1);
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), "sc delete mysqlqv"), 1);
    const std::vector<std::string> panel = Panel();
    auto says = [&](const std::string& text) { return std::count(panel.begin(), panel.end(), text); };
    const std::string marked = "服务 apacheqv 已标记为删除，但还有程序打开着它（通常是“服务”窗口）。请关闭“服务”窗口，"
                               "或重新启动 Windows，然后再试；现在重试不会有结果。";
    EXPECT_EQ(says(marked), 1);
    EXPECT_EQ(says("正在卸载服务：apacheqv...无法卸载服务，请重试。"), 0);
    EXPECT_EQ(says("正在卸载服务：mysqlqv...成功卸载。"), 1);

    // The next removal meets "FAILED 1072" and says the same.
    ClearMessagePanel();
    // RemoveService returns the outcome kind rather than a bool, which keeps MarkedForDeletion
    // apart from Failed.
    EXPECT_EQ(RemoveService(Server("apacheqv")), UninstallOutcome::MarkedForDeletion);
    EXPECT_EQ(Panel().back(), marked);
}

TEST_F(InstallTest, MarkedForDeletionIsReadFromTheErrorNumberInAnyLanguage)
{
    // Only error number 1072 as a whole number counts, in sc, net or Apache output and in English
    // or Chinese: 10720 and 21072 contain the digits but do not count, and error 5 does not
    // either.
    struct Case {
        const char* line;
        bool marked;
    } cases[] = {
        {"[SC] DeleteService FAILED 1072:", true},
        {"System error 1072 has occurred.", true},
        {"发生系统错误 1072。", true},
        {"(OS 1072)The specified service has been marked for deletion.  : AH00369: Failed to create service", true},
        {"[SC] OpenService FAILED 5:", false},
        {"System error 10720 has occurred.", false},
        {"port 21072 in use", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaysMarkedForDeletion({"", c.line}), c.marked) << c.line;
}

TEST_F(InstallTest, UninstallThatLeavesTheServiceReportsFailure)
{
    Has("mysqlqv", State::Stopped);
    scm.services["mysqlqv"].deleteFails = true;
    EXPECT_FALSE(UninstallService(Server("mysqlqv")));
    EXPECT_EQ(Panel().back(), "正在卸载服务：mysqlqv...无法卸载服务，请重试。");
    // A delete that leaves the service but shows no 1072 gives Failed, not MarkedForDeletion.
    EXPECT_EQ(RemoveService(Server("mysqlqv")), UninstallOutcome::Failed);
}

// One row per outcome: whether each delete is refused once, and how many deletes of each service
// are then expected.
struct UninstallCase {
    const char* name;
    bool apacheFails;
    bool mysqlFails;
    int apacheDeletes;
    int mysqlDeletes;
};

class UninstallAllTest : public InstallTest, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallAllTest, RetriesEachServiceOnce)
{
    const UninstallCase& c = GetParam();
    Has("apacheqv", State::Stopped);
    Has("mysqlqv", State::Stopped);
    scm.services["apacheqv"].deleteFails = c.apacheFails;
    scm.services["mysqlqv"].deleteFails = c.mysqlFails;
    // True only when both services end up deleted, even though a refused delete gets one more try.
    EXPECT_EQ(UninstallAllServices(), !c.apacheFails && !c.mysqlFails);
    // A refused delete is asked exactly twice (the first try and one retry) and an accepted one
    // once; there is no third attempt.
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), "sc delete apacheqv"), c.apacheDeletes);
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), "sc delete mysqlqv"), c.mysqlDeletes);
    // Apache first, MySQL second.
    EXPECT_EQ(sb.os.commands.front(), "sc query apacheqv");
    EXPECT_EQ(sb.os.commands.back(), "sc query mysqlqv");
}

// The lambda names each instance after its row, e.g. .../RetriesEachServiceOnce/ApacheRefusesOnce.
INSTANTIATE_TEST_SUITE_P(DeleteFailures, UninstallAllTest,
                         ::testing::Values(UninstallCase{"BothDeleted", false, false, 1, 1},
                                           UninstallCase{"ApacheRefusesOnce", true, false, 2, 1},
                                           UninstallCase{"MysqlRefusesOnce", false, true, 1, 2},
                                           UninstallCase{"BothRefuse", true, true, 2, 2}),
                         [](const ::testing::TestParamInfo<UninstallCase>& row) { return row.param.name; });

} // namespace
} // namespace qv::test
