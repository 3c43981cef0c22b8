// Start and stop flows, window states, tray icon and closing.
#include <gtest/gtest.h>

#include "core/error.h"
#include "formfixture.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "support/servers.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

// The last two lines of a failed start: what helps, and where its report is kept.
Lines WayOut(const std::string& ending, const FormFixture& f)
{
    return {ending, "本次启动的报告保存在 " + Shown(f.folder.path + "runner/last-start-failure.txt") +
                        "（quorvelctl report 可再次显示）。"};
}

struct StartCase {
    const char* name;
    std::deque<bool> answers; // RestartService results in call order
    std::vector<std::string> calls;
    bool running;             // the window's state afterwards
    bool started = running;   // the summary line: started, or failed
    std::deque<bool> stops{}; // StopService results (true when empty)
};

class StartFlow : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartFlow, AtMostFourRestartsApacheFirst)
{
    const auto& c = GetParam();
    FormFixture f;
    f.initConfig = [] { ProductSystemConfig.Title = "QV"; };
    f.Start();
    f.restartAnswers = c.answers;
    f.stopAnswers = c.stops;
    ClearMessagePanel();
    std::vector<CursorShape> cursors;
    f.form->SetChangeListener([&](const std::string& name) {
        if (name == TForm::WindowChange)
            cursors.push_back(f.form->Cursor());
    });
    // The readiness check comes after a start that succeeded, once the window shows Running (the busy cursor
    // stays: the work goes on).
    std::vector<std::string> windowAtCheck;
    f.readiness = [&] {
        windowAtCheck.push_back(f.form->ButtonRun.Caption() + (f.form->ButtonStop.Enabled() ? " stop" : "") +
                                (f.form->Cursor() == CursorShape::Busy ? " busy" : ""));
    };
    f.Click("ButtonRun");
    EXPECT_EQ(f.Restarts(), c.calls);
    EXPECT_EQ(windowAtCheck, c.started ? std::vector<std::string>{"正在运行 stop busy"} : std::vector<std::string>{});
    auto& w = *f.form;
    EXPECT_EQ(w.ButtonRun.Enabled(), !c.running);
    EXPECT_EQ(w.ButtonVisit.Enabled(), c.running);
    EXPECT_EQ(w.ButtonStop.Enabled(), c.running);
    EXPECT_EQ(w.ButtonRun.Caption(), c.running ? "正在运行" : "启动QV");
    EXPECT_EQ(w.ButtonStop.Caption(), c.running ? "停止" : "已停止");
    EXPECT_EQ(cursors, (std::vector<CursorShape>{CursorShape::Busy, CursorShape::Normal}));
    auto lines = f.PanelLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "正在启动......");
    if (c.started)
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"QV正在运行，点击“访问”按钮来使用。", "check"}));
    else
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), WayOut("启动失败，请稍后重试。", f));
}

const std::string A1 = "restart apacheqv 1", A2 = "restart apacheqv 2";
const std::string M1 = "restart mysqlqv 1", M2 = "restart mysqlqv 2";
const std::string StopA = "stop apacheqv";

INSTANTIATE_TEST_SUITE_P(
    Table, StartFlow,
    ::testing::Values(
        StartCase{"BothAtOnce", {true, true}, {A1, M1}, true},
        StartCase{"ApacheSecondTry", {false, true, true}, {A1, A2, M1}, true},
        StartCase{"ApacheFailsTwice", {false, false}, {A1, A2}, false},
        StartCase{"MysqlSecondTry", {true, false, true}, {A1, M1, M2}, true},
        // A failed start stops the Apache service it brought up, so Stopped has nothing behind it;
        // when that stop fails, Stop stays available.
        StartCase{"MysqlFailsTwice", {false, true, false, false}, {A1, A2, M1, M2, StopA}, false},
        StartCase{"MysqlFailsAndApacheWillNotStop", {true, false, false}, {A1, M1, M2, StopA}, true, false, {false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A start that failed for a reason known not to be the port is not tried again: another port cannot help.
TEST(StartFlow, NoSecondAttemptWhenThePortIsNotTheCause)
{
    struct Case {
        const char* what;
        std::deque<bool> answers;
        std::string failsNotPort; // the attempt whose failure is known not to be the port
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{"apache", {false}, A1, {A1}}, Case{"mysql", {true, false}, M1, {A1, M1, StopA}}}) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.Start();
        f.restartAnswers = c.answers;
        f.shapeStart = [&](StartOutcome& out) {
            if (f.calls.back() == c.failsNotPort)
                out.cause = StartFailureCause::NotPort;
        };
        f.Click("ButtonRun");
        EXPECT_EQ(f.Restarts(), c.calls);
        EXPECT_TRUE(f.form->ButtonRun.Enabled());
        const Lines lines = f.PanelLines();
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), WayOut("启动失败，请稍后重试。", f));
    }
}

// A port the start moved a service to becomes the user's default once the service runs there; a start that failed
// there leaves the user's port as it was.
TEST(StartFlow, MovedPortIsTheUsersOnlyOnceTheServiceRunsThere)
{
    for (bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "starts" : "fails");
        FormFixture f;
        f.Start();
        f.restartAnswers = {starts, starts, starts};
        f.shapeStart = [](StartOutcome& out) { out.port = 8081; };
        ProductSystemConfig.InitBatFile = "init.bat";
        f.Click("ButtonRun");
        EXPECT_EQ(UserConfiguration.ApachePort, starts ? 8081 : 80);
        EXPECT_EQ(UserConfiguration.MysqlPort, starts ? 8081 : 3306);
        // Scripts made before name the old port: said once the move holds.
        const Lines lines = f.PanelLines();
        const std::string stale =
            "Apache 换到了端口 8081：之前生成的脚本仍使用端口 80，请重新生成脚本（更多 > 生成脚本）。";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), stale), starts ? 1 : 0);
    }
}

// Each Run writes the configuration files from the templates as they are now, before the first service starts;
// a template that cannot be read ends the Run before anything is started.
TEST(StartFlow, EveryRunWritesTheFilesFromTheTemplatesFirst)
{
    FormFixture f;
    f.initConfig = [] {
        ResolveApachePaths();
        ResolveMysqlPaths();
    };
    f.regenerate = [] { FixAllConfigFiles(); };
    for (const char* name : {"apache/conf/httpd.conf", "mysql/my.ini", "php/php.ini", "phpmyadmin/config.inc.php"}) {
        f.folder.Write(std::string("runner/res/") + name, "# %APACHE_PORT%\n");
        f.folder.Write(name, "");
    }
    f.Start();
    const std::string httpdConf = f.folder.path + "apache/conf/httpd.conf";
    // Edited after start-up (which the fixture's InitConfig does not write from): the Run takes the new text.
    f.folder.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
    f.restartAnswers = {true, true};
    f.calls.clear();
    f.Click("ButtonRun");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"regenerate", A1, M1, "check"}));
    EXPECT_EQ(ReadFileText(httpdConf), "Listen 80\r\n");

    f.Click("ButtonStop");
    f.folder.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\nServerName x\n");
    f.Click("ButtonRun");
    EXPECT_EQ(ReadFileText(httpdConf), "Listen 80\r\nServerName x\r\n");

    f.Click("ButtonStop");
    std::filesystem::remove(FsPath(f.folder.path + "runner/res/mysql/my.ini"));
    f.calls.clear();
    f.Click("ButtonRun");
    EXPECT_EQ(f.calls, std::vector<std::string>{"regenerate"});
    ASSERT_EQ(f.sandbox.dialogs.errors.size(), 1u);
    EXPECT_NE(f.sandbox.dialogs.errors[0].find("my.ini"), std::string::npos);
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
}

TEST(StartFlow, StartingStateIsShownWhileTheServicesStart)
{
    FormFixture f;
    f.Start();
    f.restartAnswers = {true, true};
    auto& w = *f.form;
    std::vector<std::string> captions;
    w.SetChangeListener([&](const std::string& name) {
        if (name == "ButtonRun")
            captions.push_back(w.ButtonRun.Caption() + (w.ButtonRun.Enabled() ? "+" : "-"));
    });
    f.Click("ButtonRun");
    EXPECT_EQ(captions, (std::vector<std::string>{"启动-", "正在启动-", "正在运行-"}));
}

TEST(StopFlow, FailedApacheStopKeepsRunningAndLeavesMysqlAlone)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Start();
    f.stopAnswers = {false};
    f.Click("ButtonStop");
    EXPECT_EQ(f.Restarts(), std::vector<std::string>{"stop apacheqv"});
    EXPECT_FALSE(f.form->ButtonRun.Enabled());
    EXPECT_TRUE(f.form->ButtonStop.Enabled());
    EXPECT_EQ(f.form->ButtonStop.Caption(), "停止");
    EXPECT_EQ(f.PanelLines().back(), "正在停止......");
}

// A user's click or shortcut reaches only what the user can reach; each control runs its own command.
TEST(Choose, DisabledOrHiddenControlsDoNothing)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "stopped";
    f.Start();
    ASSERT_FALSE(f.form->ButtonStop.Enabled());
    ASSERT_FALSE(f.form->MenuItemRunCommands.Visible());
    const size_t lines = f.PanelLines().size();
    EXPECT_FALSE(f.form->Choose("ButtonStop"));
    EXPECT_FALSE(f.form->Choose("MenuItemRunCommands"));
    EXPECT_FALSE(f.form->Choose("MemoMessager")); // no command
    EXPECT_FALSE(f.form->Click("ButtonStp"));     // no such control
    EXPECT_TRUE(f.Restarts().empty());
    EXPECT_EQ(f.PanelLines().size(), lines);

    f.form->EnterRunning();
    EXPECT_TRUE(f.form->Choose("ButtonStop"));
    EXPECT_EQ(f.Restarts(), (std::vector<std::string>{"stop apacheqv", "stop mysqlqv"}));
}

TEST(StopFlow, BothStopsEndInStoppedWithoutSummary)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Start();
    f.Click("ButtonStop");
    EXPECT_EQ(f.Restarts(), (std::vector<std::string>{"stop apacheqv", "stop mysqlqv"}));
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
    EXPECT_FALSE(f.form->ButtonVisit.Enabled());
    EXPECT_EQ(f.form->ButtonStop.Caption(), "已停止");
    EXPECT_EQ(f.PanelLines().back(), "正在停止......");
}

TEST(Flows, AnErrorInAFlowRestoresAClickableState)
{
    for (bool start : {true, false}) {
        FormFixture f;
        f.apacheStatus = f.mysqlStatus = start ? "stopped" : "running";
        f.Start();
        FormActions failing;
        failing.RestartService = [](ServerRecord&, IfMissing, Attempt) -> StartOutcome { throw AppError("boom"); };
        failing.StopService = [](ServerRecord&, AfterStop) -> bool { throw AppError("boom"); };
        TMainForm w(failing);
        if (!start)
            w.EnterRunning();
        EXPECT_FALSE(RunHandler([&] { w.Click(start ? "ButtonRun" : "ButtonStop"); }));
        EXPECT_EQ(w.Cursor(), CursorShape::Normal);
        EXPECT_EQ(w.ButtonRun.Enabled(), start);   // Stopped after a failed start,
        EXPECT_EQ(w.ButtonStop.Enabled(), !start); // Running after a failed stop
    }
}

TEST(Flows, AnErrorAfterApacheStartedStopsItAgain)
{
    FormFixture f;
    f.Start();
    f.restartAnswers = {true};
    f.duringRestart = [&] {
        if (f.calls.back().rfind("restart mysqlqv", 0) == 0)
            throw AppError("Unable to open file \"my.ini\"");
    };
    f.Click("ButtonRun");
    EXPECT_EQ(f.sandbox.dialogs.errors, std::vector<std::string>{"Unable to open file \"my.ini\""});
    EXPECT_EQ(f.Restarts(), (std::vector<std::string>{"restart apacheqv 1", "restart mysqlqv 1", "stop apacheqv"}));
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
    EXPECT_FALSE(f.form->ButtonStop.Enabled());
}

TEST(Flows, UninstallEndsInStopped)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.initConfig = [] { ProductSystemConfig.Title = "QV"; };
    f.Start();
    ClearMessagePanel();
    f.Click("MenuItemUninstallService");
    EXPECT_EQ(f.calls.back(), "uninstall");
    EXPECT_EQ(MessagePanelText(), "\r\n");
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
    EXPECT_EQ(f.form->ButtonRun.Caption(), "启动QV");
    EXPECT_EQ(f.form->Cursor(), CursorShape::Normal);
}

// A removal that failed never ends in Stopped: the window keeps its state, and Stop stays available while a
// service still runs.
TEST(Flows, FailedUninstallDoesNotShowStopped)
{
    struct Case {
        const char* what;
        bool runningBefore;
        const char* apacheAfter; // the status the removal recorded
        bool stopAfter;          // Stop enabled afterwards
    } cases[] = {
        {"running, Apache still runs", true, "running", true},
        {"stopped, Apache still runs", false, "running", true},
        {"running, nothing runs but a registration stays", true, "stopped", true},
        {"stopped, a registration stays", false, "stopped", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.apacheStatus = f.mysqlStatus = c.runningBefore ? "running" : "stopped";
        f.Start();
        f.uninstallAnswer = false;
        ApacheConfig.Status = StateOf(c.apacheAfter);
        MysqlConfig.Status = StateOf("failed");
        f.Click("MenuItemUninstallService");
        EXPECT_EQ(f.form->ButtonStop.Enabled(), c.stopAfter);
        EXPECT_EQ(f.form->ButtonRun.Enabled(), !c.stopAfter);
    }
}

TEST(WindowStates, MinimiseToTrayAndRestore)
{
    FormFixture f;
    f.Start();
    auto& w = *f.form;
    EXPECT_FALSE(w.TrayIcon1.Visible());
    EXPECT_EQ(w.TrayIcon1.Hint(), "打开Quorvel集成运行环境");

    f.Click("TrayIcon1"); // not minimised: nothing
    EXPECT_EQ(w.BringToFrontCount(), 0);
    EXPECT_EQ(w.ShowInTaskBar(), TaskBarPresence::Default);

    w.SetState(WindowState::Minimized);
    w.FormWindowStateChange();
    EXPECT_TRUE(w.TrayIcon1.Visible());
    EXPECT_EQ(w.ShowInTaskBar(), TaskBarPresence::Never);
    // Hidden in the tray where the front end has an icon there; otherwise found minimised on the taskbar.
    EXPECT_EQ(w.Presents(true), Presentation::InTray);
    EXPECT_EQ(w.Presents(false), Presentation::Minimized);

    f.Click("TrayIcon1");
    EXPECT_EQ(w.State(), WindowState::Normal);
    EXPECT_EQ(w.ShowInTaskBar(), TaskBarPresence::Always);
    EXPECT_EQ(w.BringToFrontCount(), 1);
    EXPECT_TRUE(w.Visible());
    // A window layer that reports the restore as a state change: the icon goes away again.
    w.FormWindowStateChange();
    EXPECT_FALSE(w.TrayIcon1.Visible());
    EXPECT_EQ(w.ShowInTaskBar(), TaskBarPresence::Default);

    EXPECT_EQ(w.Presents(true), Presentation::Normal);

    w.SetState(WindowState::Maximized);
    w.FormWindowStateChange();
    EXPECT_FALSE(w.TrayIcon1.Visible());
    EXPECT_EQ(w.Presents(true), Presentation::Maximized);
    w.SetVisible(false);
    EXPECT_EQ(w.Presents(true), Presentation::Hidden);
}

TEST(Closing, ExitTipOnlyWhenRunningAndExitMenuIsTheSameClose)
{
    for (bool running : {true, false}) {
        for (const char* how : {"MenuItemExit", "closebox"}) {
            FormFixture f;
            f.apacheStatus = f.mysqlStatus = running ? "running" : "stopped";
            f.Start();
            if (std::string(how) == "closebox")
                RunHandler([&] { f.form->Close(); });
            else
                f.Click(how);
            EXPECT_TRUE(f.form->Closed());
            EXPECT_FALSE(f.form->Visible());
            EXPECT_EQ(f.sandbox.dialogs.messages.size(), running ? 1u : 0u) << how;
            RunHandler([&] { f.form->Close(); }); // a second close request does nothing more
            EXPECT_EQ(f.sandbox.dialogs.messages.size(), running ? 1u : 0u);
            EXPECT_TRUE(f.Restarts().empty()); // the services are left as they are
        }
    }
}

// A failed start ends with what the user can do about its cause: waiting helps neither a held port nor damaged
// data.
TEST(FailedStart, EndsWithWhatTheUserCanDo)
{
    struct Case {
        const char* what;
        StartFailureCause cause;
        DataDamage damage;
        std::string ending;
        std::string setting = {}; // the setting of my.ini the data folder does not fit
    };
    const std::string tmpl = "/qv/runner/res/mysql/my.ini"; // named as the system shows a path
    const Case cases[] = {
        {"a held port", StartFailureCause::Port, DataDamage::None,
         "启动失败：端口被另一个程序占用，等待不会有帮助。请在“服务 > "
         "配置默认端口”中换用其他端口，或在其中勾选“自动更改端口号”，"
         "然后再次点击启动。"},
        {"damaged data", StartFailureCause::NotPort, DataDamage::LogUnreadable,
         "启动失败：MySQL "
         "的数据已损坏，等待不会有帮助。请再次点击启动，并接受它提供的数据恢复（在副本上修复，或换用最近的快照）；"
         "损坏的数据文件夹会原样保留。"},
        {"a cause not known", StartFailureCause::Unknown, DataDamage::None, "启动失败，请稍后重试。"},
        {"a data folder of another page size", StartFailureCause::ConfigMismatch, DataDamage::None,
         "启动失败：MySQL 的数据文件夹与 my.ini 的设置 innodb_page_size 不符，等待或换用快照都不会有帮助。请在模板 " +
             DisplayPath(tmpl) +
             " 中把 innodb_page_size 设为数据文件夹创建时的值（见上面错误日志中的行；每次启动时 my.ini "
             "都由该模板写出），然后再次点击启动。",
         "innodb_page_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.initConfig = [&] { MysqlConfig.ConfigTemplate = tmpl; };
        f.Start();
        f.restartAnswers = {true, false, false};
        f.shapeStart = [&](StartOutcome& out) {
            if (!out.running) {
                out.cause = c.cause;
                out.damage.damage = c.damage;
                out.mismatchedSetting = c.setting;
            }
        };
        f.Click("ButtonRun");
        const Lines lines = f.PanelLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), WayOut(c.ending, f));
    }
}

// Equal ports in the settings (a file edited by hand): Run refuses before anything starts, and says so.
TEST(StartFlow, EqualPortsAreRefusedBeforeAnythingStarts)
{
    FormFixture f;
    f.initConfig = [] { ApacheConfig.Port = MysqlConfig.Port = 8080; };
    f.Start();
    f.restartAnswers = {true, true};
    f.calls.clear();
    f.Click("ButtonRun");
    EXPECT_TRUE(f.Restarts().empty());
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
    EXPECT_EQ(f.PanelLines().back(),
              "Apache 和 MySQL 都设置为端口 8080，没有启动任何服务。请在“服务 > 配置默认端口”中为它们"
              "设置不同的端口。");
}

} // namespace
} // namespace qv::test
