// Bringing a service up and down: every flow with its message lines, debug trace, commands and pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/logfile.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "service_fixture.h"
#include "services/services.h"
#include "support/servers.h"

namespace qv::test {
namespace {

using State = FakeServiceManager::State;
using Lines = std::vector<std::string>;

class RestartTest : public ServiceTest {
protected:
    // Apache in dir, its httpd.conf on port 80 and the template a port move writes it from.
    static void ApacheWithItsTemplateIn(TempDir& dir)
    {
        OsEnvironment.Location = dir.path();
        OsEnvironment.RunnerLocation = dir.path() + "runner/";
        ResolveApachePaths();
        dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
        dir.Write("apache/conf/httpd.conf", "Listen 80\r\n");
    }
};

// Builds the expected pause list for a state poll of count rounds, each 100 ms; Lines100ms(10)
// gives ten entries of 100, one second of waiting in all.
std::vector<int> Lines100ms(int count)
{
    return std::vector<int>(static_cast<size_t>(count), 100);
}

// Gives count copies of one line, so a run of identical state queries can be written as one call
// inside Concat.
Lines Repeat(const std::string& line, int count)
{
    return Lines(static_cast<size_t>(count), line);
}

// Joins the three lists in order. first is taken by value so it can be extended and returned
// without touching the caller's list.
Lines Concat(Lines first, const Lines& second, const Lines& third)
{
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

// One row of the Flows table. The rows give every field in declared order, so the defaults here
// never apply; result has none and must always be given.
struct RestartCase {
    const char* what;
    // The state the fake service manager reports for apacheqv before RestartService runs.
    State state;
    // When set, the service is registered with oldBinary, another installation's path, which leads
    // to the reinstall question answered Yes in the loop.
    bool wrongPath = false;
    bool startFails = false;
    // Picks IfMissing::Install or IfMissing::Leave, and adds "force " to the trace's first line.
    bool installIfMissing = true;
    // Picks Attempt::Second, which changes only the wording of the starting line ("再次尝试" instead
    // of "正在").
    bool secondAttempt = false;
    bool result;
    Lines panel;
    // The pauses in milliseconds the flow asks the platform for, compared in order.
    std::vector<int> sleeps;
    // The exact command lines in the order they reach the fake platform; any extra, missing or
    // reordered command fails the row.
    Lines commands;
};

TEST_F(RestartTest, Flows)
{
    // A registered binary outside the test's folder, so the path check sees another installation.
    const std::string oldBinary = "\"D:\\old\\apache\\bin\\httpd.exe\" -k runservice";
    // The install line the fake expects for apacheqv. In the missing and wrong-path rows it is
    // followed by the failure-action and account commands before the next query.
    const std::string install = FakeServiceManager::ApacheInstallLine();
    // After an install: the service manager restarts a failed server after 5 s, then 30 s, reset after a day.
    const std::string failure = "sc failure apacheqv reset= 86400 actions= restart/5000/restart/30000";
    // and it runs as its own account
    const std::string account = "sc config apacheqv obj= \"NT SERVICE\\apacheqv\"";
    // Apache's configuration check after a failed start (unanswered here: the report leaves it out).
    const std::string configCheck = ShellCommandLine(NativePath(ApacheConfig.Exe) + " -t 2>&1");
    // In the failing-start row, net start is followed by eleven queries with ten 100 ms pauses
    // between them, one second of polling. Then come one more query and the configuration check.
    // In the missing row qc runs only after the install; in the wrong-path row it runs only before
    // the reinstall.
    const RestartCase cases[] = {
        {"stopped service is started",
         State::Stopped,
         false,
         false,
         true,
         false,
         true,
         {"正在启动服务：apacheqv(P80)...端口:80...", "成功启动服务，端口号为：80"},
         {},
         {"sc query apacheqv", "sc qc apacheqv", "net start apacheqv", "sc query apacheqv"}},
        {"running service is stopped first",
         State::Running,
         false,
         false,
         true,
         false,
         true,
         {"正在停止服务：apacheqv...服务已停止。", "正在启动服务：apacheqv(P80)...端口:80...",
          "成功启动服务，端口号为：80"},
         {},
         {"sc query apacheqv", "sc query apacheqv", "net stop apacheqv", "sc query apacheqv", "sc query apacheqv",
          "sc qc apacheqv", "net start apacheqv", "sc query apacheqv"}},
        {"missing service is installed and started",
         State::Missing,
         false,
         false,
         true,
         false,
         true,
         {"正在安装服务：apacheqv...成功安装服务。", "正在启动服务：apacheqv(P80)...端口:80...",
          "成功启动服务，端口号为：80"},
         {},
         {"sc query apacheqv", "sc query apacheqv", install, failure, account, "sc query apacheqv",
          "sc qc apacheqv", "net start apacheqv", "sc query apacheqv"}},
        {"missing service is left missing without install",
         State::Missing,
         false,
         false,
         false,
         false,
         false,
         {},
         {},
         {"sc query apacheqv", "sc qc apacheqv"}},
        {"second attempt has its own wording",
         State::Stopped,
         false,
         false,
         true,
         true,
         true,
         {"再次尝试启动服务：apacheqv(P80)...端口:80...", "成功启动服务，端口号为：80"},
         {},
         {"sc query apacheqv", "sc qc apacheqv", "net start apacheqv", "sc query apacheqv"}},
        {"start that fails ends the line, then says why below it",
         State::Stopped,
         false,
         true,
         true,
         false,
         false,
         {"正在启动服务：apacheqv(P80)...端口:80...失败。", "服务 apacheqv 没有启动，退出代码：1077。",
          "服务管理程序的报告：", "    The apacheqv service is starting.",
          "    The apacheqv service could not be started."},
         // The state is asked every 100 ms for a second: it never shows running.
         Lines100ms(10),
         Concat({"sc query apacheqv", "sc qc apacheqv", "net start apacheqv"}, Repeat("sc query apacheqv", 11),
                {"sc query apacheqv", configCheck})},
        {"unreadable state starts nothing",
         State::Denied,
         false,
         false,
         true,
         false,
         false,
         {},
         {},
         {"sc query apacheqv", "sc qc apacheqv"}},
        {"service of another installation is reinstalled on Yes",
         State::Stopped,
         true,
         false,
         true,
         false,
         true,
         {"服务安装路径不正确。", "正在停止服务：apacheqv...服务已停止。", "正在卸载服务：apacheqv...成功卸载。",
          "正在安装服务：apacheqv...成功安装服务。", "正在启动服务：apacheqv(P80)...端口:80...",
          "成功启动服务，端口号为：80"},
         {},
         {"sc query apacheqv", "sc qc apacheqv", "sc query apacheqv", "sc query apacheqv", "sc delete apacheqv",
          "sc query apacheqv", "sc query apacheqv", "sc query apacheqv", install, failure, account,
          "sc query apacheqv", "net start apacheqv", "sc query apacheqv"}},
    };
    // Each row starts from a cleared panel, command list, sleep list, console and service table,
    // so nothing a previous row left behind is seen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessagePanel();
        sb.os.commands.clear();
        sb.os.sleeps.clear();
        sb.os.console.clear();
        scm.services.clear();
        // Re-registers apacheqv with the row's state. oldBinary is passed only for the wrong-path
        // row; every other row passes an empty string.
        Has("apacheqv", c.state, c.wrongPath ? oldBinary : "");
        // Makes net start fail in the fake for the failing-start row.
        scm.services["apacheqv"].startFails = c.startFails;
        // One Yes is queued for the reinstall question; rows that ask nothing leave it unused.
        sb.dialogs.yesNoAnswers = {true};

        // The row's flags choose the enum arguments. Only running is compared; the panel, pauses
        // and commands are checked separately below.
        EXPECT_EQ(RestartService(Server("apacheqv"), c.installIfMissing ? IfMissing::Install : IfMissing::Leave,
                                 c.secondAttempt ? Attempt::Second : Attempt::First)
                      .running,
                  c.result);
        EXPECT_EQ(Panel(), c.panel);
        EXPECT_EQ(sb.os.sleeps, c.sleeps);
        EXPECT_EQ(sb.os.commands, c.commands);
        const Lines trace = Trace();
        // The trace's first line names the service and ends with "force " only when missing
        // services are to be installed.
        EXPECT_EQ(trace.front(), std::string("> RestartService: apacheqv:") + (c.installIfMissing ? "force " : ""));
        // The last trace line spells the result as the word true or false.
        EXPECT_EQ(trace.back(), std::string("  RestartService Result: ") + (c.result ? "true" : "false"));
    }
}

TEST_F(RestartTest, AnsweringNoToTheReinstallQuestionEndsTheAttempt)
{
    // The registered mysqld belongs to another folder, so the path check fails. Nothing is queued
    // in yesNoAnswers, and what follows is the outcome of a No.
    Has("mysqlqv", State::Stopped, "C:\\other\\mysql\\bin\\mysqld.exe mysqlqv");
    EXPECT_FALSE(RestartService(Server("mysqlqv"), IfMissing::Install, Attempt::First).running);
    EXPECT_EQ(sb.dialogs.questions, Lines{"服务安装路径不正确。是否重新安装？"});
    EXPECT_EQ(Panel(), Lines{"服务安装路径不正确。"});
    // Only the two reads run: no stop, delete, install or start follows the refusal.
    EXPECT_EQ(sb.os.commands, (Lines{"sc query mysqlqv", "sc qc mysqlqv"}));
    // This path ends on the generic result line, not on "RestartService Result".
    EXPECT_EQ(Trace().back(), " - Result: false"); // no result entry of its own
}

// The Services window holds the service: the wrong-path reinstall stops after the delete that only marked it
// (no install, no start that would meet 1072), and a start of a marked service says what holds it.
TEST_F(RestartTest, AServiceMarkedForDeletionStopsTheReinstallAndExplainsTheStart)
{
    // The text expected when the delete only marks the service because something still holds it
    // open.
    const std::string marked = "服务 mysqlqv 已标记为删除，但还有程序打开着它（通常是“服务”窗口）。请关闭“服务”窗口，"
                               "或重新启动 Windows，然后再试；现在重试不会有结果。";
    Has("mysqlqv", State::Stopped, "C:\\other\\mysql\\bin\\mysqld.exe mysqlqv");
    // The fake answers sc delete by marking the service instead of removing it, so it still exists
    // after the delete.
    scm.services["mysqlqv"].markedOnDelete = true;
    sb.dialogs.yesNoAnswers = {true};
    EXPECT_FALSE(RestartService(Server("mysqlqv"), IfMissing::Install, Attempt::First).running);
    // Neither the install nor net start appears: the reinstall ends right after the delete that
    // only marked the service.
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), FakeServiceManager::MysqlInstallLine()), 0);
    EXPECT_EQ(std::count(sb.os.commands.begin(), sb.os.commands.end(), "net start mysqlqv"), 0);
    EXPECT_EQ(Panel().back(), marked);

    ClearMessagePanel();
    // The second pass registers the right mysqld, so no reinstall is tried. The start itself now
    // meets the mark, and the panel must name it exactly once.
    scm.services["mysqlqv"].binaryPath = FakeServiceManager::MysqlBinary();
    EXPECT_FALSE(RestartService(Server("mysqlqv"), IfMissing::Install, Attempt::First).running);
    const Lines panel = Panel();
    EXPECT_EQ(std::count(panel.begin(), panel.end(), marked), 1) << ::testing::PrintToString(panel);
}

TEST_F(RestartTest, MysqlStartsOnItsPortAndPendingStartIsWaitedFor)
{
    // A port other than 80 is used, so the panel lines are seen to carry MySQL's configured port.
    MysqlConfig.Port = 3310;
    Has("mysqlqv", State::Stopped);
    // Wraps the fake manager: at net start it sets two pending answers, so the next two queries
    // report START_PENDING. Each pending answer costs one 100 ms pause, which gives the expected
    // {100, 100}.
    sb.os.fallback = [this](const std::string& line) mutable {
        if (line == "net start mysqlqv")
            scm.services["mysqlqv"].pendingQueries = 2; // the service reports START_PENDING twice
        return scm.Answer(line);
    };
    EXPECT_TRUE(RestartService(Server("mysqlqv"), IfMissing::Install, Attempt::First).running);
    EXPECT_EQ(Panel(), (Lines{"正在启动服务：mysqlqv(P3310)...端口:3310...", "成功启动服务，端口号为：3310"}));
    EXPECT_EQ(sb.os.sleeps, (std::vector<int>{100, 100})); // the pending start, asked again until it runs
    // The record's status is updated to running by the start.
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "running");
}

TEST_F(RestartTest, StartedLineNamesThePortChosenForTheStart)
{
    // Automatic change on, port 80 taken, 81 free; the move regenerates httpd.conf from its template.
    TempDir dir;
    // Puts Apache's paths, its template and an httpd.conf on port 80 into the temporary folder.
    ApacheWithItsTemplateIn(dir);
    Has("apacheqv", State::Stopped);
    // Lets the start move off a busy port instead of failing: 80 is busy and 81 is free, so the
    // search lands on 81.
    UserConfiguration.AutoChangePort = true;
    sb.os.busyPorts = {80};
    // Port 80's holder is another user's program, so the line after the started line names that
    // user rather than a process.
    PortHolderInfo other;
    other.kind = PortHolderInfo::Kind::OtherUser;
    other.user = "www-data";
    sb.os.holders[80] = other;

    EXPECT_TRUE(RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First).running);
    // Who holds the old port is told on a line of its own after the started line.
    EXPECT_EQ(Panel(), (Lines{"正在启动服务：apacheqv(P80)...更换端口...", "成功启动服务，端口号为：81",
                              "端口 80 被另一个用户（www-data）的程序占用。"}));
    // The live file is rewritten from the template with the new port. The template's LF ending
    // comes out as CRLF.
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 81\r\n");
    EXPECT_EQ(ApacheConfig.Port, 81);
    // "Listen 80" takes every address of both families: port 81 was bound for IPv4 and IPv6 before it was taken.
    EXPECT_EQ(sb.os.binds, (std::vector<std::pair<int, bool>>{{81, false}, {81, true}}));
}

// A start that fails: below the failure lines come the exit code, what net start printed, the error log's new
// lines (not the old ones, at most ten), the failed configuration check and who holds the port.
TEST_F(RestartTest, FailedStartIsExplainedBelowItsLines)
{
    TempDir dir;
    OsEnvironment.Location = dir.path();
    ResolveApachePaths();
    dir.Write("apache/conf/httpd.conf", "ServerRoot \"" + dir.path() +
                                            "apache\"\r\nListen 127.0.0.1:80\r\n"
                                            "ErrorLog \"logs/error.log\"\r\n");
    // This line predates the start, so it must not appear among the new lines.
    dir.Write("apache/logs/error.log", "old line before this start\n");
    Has("apacheqv", State::Stopped);
    scm.services["apacheqv"].startFails = true;
    // At net start the fake appends twelve new lines and a blank one. The report keeps only the
    // ten newest, 12 - 10 + 1 = 3 through 12, and the blank line is not one of them.
    sb.os.fallback = [&](const std::string& line) {
        if (line == "net start apacheqv") {
            std::string log = dir.Read("apache/logs/error.log");
            for (int i = 1; i <= 12; ++i)
                log += "new line " + std::to_string(i) + "\n";
            dir.Write("apache/logs/error.log", log + "\n");
        }
        return scm.Answer(line);
    };
    // Apache's configuration check is answered with two lines and exit status 1. A nonzero status
    // counts as a failed check, and its output is shown indented under its heading.
    sb.os.Script(ShellCommandLine(NativePath(ApacheConfig.Exe) + " -t 2>&1"),
                 "AH00526: Syntax error on line 2 of httpd.conf:\nInvalid command 'Lisen'\n", 1);
    // Port 80 is busy and held by a process, so the report ends with the program's name and its
    // process number.
    sb.os.busyPorts = {80};
    PortHolderInfo nginx;
    nginx.kind = PortHolderInfo::Kind::Process;
    nginx.pid = 1234;
    nginx.program = "nginx";
    sb.os.holders[80] = nginx;

    EXPECT_FALSE(RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First).running);
    // The report's order: failure line, exit code, the manager's own lines indented, the log
    // heading, the new log lines, the check, then the port holder.
    Lines expected{"正在启动服务：apacheqv(P80)...端口:80...失败。",
                   "服务 apacheqv 没有启动，退出代码：1077。",
                   "服务管理程序的报告：",
                   "    The apacheqv service is starting.",
                   "    The apacheqv service could not be started.",
                   "服务器错误日志 " + DisplayPath(dir.path() + "apache/logs/error.log") + " 的新内容："};
    for (int i = 3; i <= 12; ++i)
        expected.push_back("    new line " + std::to_string(i));
    for (const char* line : {"Apache 配置检查（httpd -t）失败：", "    AH00526: Syntax error on line 2 of httpd.conf:",
                             "    Invalid command 'Lisen'", "端口 80 被程序 nginx（进程号 1234）占用。"})
        expected.push_back(line);
    EXPECT_EQ(Panel(), expected);
}

// Apache on a Chinese Windows writes the system's error text into its UTF-8 log in the ANSI code page (936): the
// report shows that line as text, and the line still tells the port.
TEST_F(RestartTest, ErrorLogLineInTheAnsiCodePageIsShownAsText)
{
    TempDir dir;
    OsEnvironment.Location = dir.path();
    ResolveApachePaths();
    dir.Write("apache/conf/httpd.conf", "ServerRoot \"" + dir.path() +
                                            "apache\"\r\nListen 127.0.0.1:80\r\nErrorLog \"logs/error.log\"\r\n");
    // The log starts empty, so everything written during the start counts as new.
    dir.Write("apache/logs/error.log", "");
    Has("apacheqv", State::Stopped);
    scm.services["apacheqv"].startFails = true;
    // The second log line: the "(OS 10048)" prefix followed by bytes in the ANSI code page rather
    // than UTF-8.
    const std::string gbk = "(OS 10048)\xCD\xA8\xB3\xA3\xC3\xBF\xB8\xF6\xCC\xD7\xBD\xD3\xD7\xD6\xB5\xD8\xD6\xB7\xD6\xBB"
                            "\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xD2\xBB\xB4\xCE\xA1\xA3";
    sb.os.fallback = [&](const std::string& line) {
        if (line == "net start apacheqv")
            dir.Write("apache/logs/error.log", "[mpm_winnt:crit] AH00075: 中文 UTF-8 line\r\n" + gbk + "\r\n");
        return scm.Answer(line);
    };
    // The code page is set only around the call and put back to 0 right after, so the setting does
    // not carry into other tests.
    SetSystemCodePage(936);
    const StartOutcome outcome = RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First);
    SetSystemCodePage(0);
    // The code-page line still counts as a port problem, as the cause shows.
    EXPECT_EQ(outcome.cause, StartFailureCause::Port);

    const Lines panel = Panel();
    const auto heading = std::find(panel.begin(), panel.end(),
                                   "服务器错误日志 " + DisplayPath(dir.path() + "apache/logs/error.log") + " 的新内容：");
    // The distance is checked before indexing, so heading[1] and heading[2] are in range. A
    // heading that is not found gives distance 0 and stops the test here.
    ASSERT_GE(std::distance(heading, panel.end()), 3) << ::testing::PrintToString(panel);
    EXPECT_EQ(heading[1], "    [mpm_winnt:crit] AH00075: 中文 UTF-8 line");
#ifdef _WIN32
    EXPECT_EQ(heading[2], "    (OS 10048)通常每个套接字地址只允许使用一次。");
#else
    // No code page here: the line is still text, its bytes that are no UTF-8 shown as U+FFFD.
    EXPECT_TRUE(IsValidUtf8(heading[2])) << heading[2];
    // rfind with position 0 returns 0 only when the line starts with the indented prefix.
    EXPECT_EQ(heading[2].rfind("    (OS 10048)", 0), 0u) << heading[2];
#endif
}

// What a line of a server's or the service manager's output says about a failed start.
TEST(StartFailureLines, TellPortConfigurationAndProgram)
{
    // Each line is run through all three classifiers independently. A line may name none of them,
    // as the service manager's generic failure line and the empty line do.
    struct Case {
        const char* line;
        bool port;
        bool configuration;
        bool program;
    } cases[] = {
        {"(98)Address already in use: AH00072: make_sock: could not bind to address [::]:80", true, false, false},
        {"(OS 10048)Only one usage of each socket address is normally permitted.", true, false, false},
        {"[ERROR] Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use", true, false, false},
        {"launcher: port 3306 is already in use by another program", true, false, false},
        {"[ERROR] /usr/sbin/mariadbd: unknown variable 'no-such-option=1'", false, true, false},
        {"[ERROR] mariadbd: Unknown option '--bogus'", false, true, false},
        {"AH00526: Syntax error on line 2 of C:/qv/apache/conf/httpd.conf:", false, true, false},
        {"Invalid command 'Lisen', perhaps misspelled", false, true, false},
        {"[supervisor] cannot run /opt/qv/apache/bin/httpd.exe: No such file or directory", false, false, true},
        {"System error 2 has occurred.", false, false, true},
        {"发生系统错误 193。", false, false, true},
        {"System error 1058 has occurred.", false, false, false},
        {"The apacheqv service could not be started.", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesPortProblem(c.line), c.port) << c.line;
        EXPECT_EQ(NamesConfigurationError(c.line), c.configuration) << c.line;
        EXPECT_EQ(NamesProgramNotStarted(c.line), c.program) << c.line;
    }
    // A megabyte of junk is an ordinary line.
    EXPECT_FALSE(NamesProgramNotStarted("System error " + std::string(1 << 20, '9')));
}

// After a failed start the record says whether the cause is known not to be the port: then a start on another
// port cannot help. Any sign of the port keeps the retry.
TEST_F(RestartTest, FailedStartTellsWhetherThePortCanBeTheCause)
{
    struct Case {
        const char* what;
        const char* service;
        // When empty, the fake's own net start output is kept; otherwise it replaces the output of
        // any service's net start.
        std::string netStart; // empty: the service manager's usual failure lines
        // Scripted as the exit status of httpd -t; 1 marks a failed check, 0 a passing one.
        int configCheck;      // Apache's "httpd -t" exit status
        std::string errorLog; // MySQL's error log gains these lines during the start
        bool portHeld;
        // True when the cause is NotPort or ConfigMismatch, the two causes after which another
        // port cannot help.
        bool notPort;
        DataDamage damage = DataDamage::None; // what MySQL's error log says of the data
        std::string said = {};                // a line the report holds
        std::string mismatch = {};            // the setting of my.ini the data folder was refused for
    };
    const std::string unknownLog = "MySQL 的错误日志中没有可识别的数据损坏迹象；数据文件夹保持原样。";
    // The evidence of a port problem wins. With the check failing but port 80 held, the outcome is
    // not NotPort; the same holds when MySQL's log names both a bad option and a bind failure.
    const Case cases[] = {
        {"apache configuration check fails", "apacheqv", "", 1, "", false, true},
        {"configuration check fails while the port is held", "apacheqv", "", 1, "", true, false},
        {"nothing known", "apacheqv", "", 0, "", false, false},
        {"program cannot be run", "mysqlqv", "System error 2 has occurred.\r\n\r\nThe system cannot find the file.", 0,
         "", false, true},
        {"error log names a bad option", "mysqlqv", "", 0,
         "[ERROR] mariadbd: unknown variable 'bogus=1'\n[ERROR] Aborting\n", false, true},
        {"bad option and the port in use", "mysqlqv", "", 0,
         "[ERROR] unknown variable 'bogus=1'\n[ERROR] Can't start server: Bind on TCP/IP port\n", false, false},
        {"a privilege table marked as crashed", "mysqlqv", "", 0,
         "[ERROR] mariadbd: Got error '144 \"Table is crashed and last repair failed\"' for './mysql/global_priv'\n"
         "[ERROR] Fatal error: Can't open and lock privilege tables\n[ERROR] Aborting\n",
         false, true, DataDamage::MarkedTable,
         "MySQL 的数据表 mysql/global_priv 被标记为已损坏，服务器无法自行修复，因此没有启动。"},
        {"the redo log's checkpoint unreadable, the last lines only the aftermath", "mysqlqv", "", 0,
         "[ERROR] InnoDB: No valid checkpoint was found\n" + std::string(12, '\n') +
             "[Note] a\n[Note] b\n[Note] c\n[Note] d\n[Note] e\n[Note] f\n[Note] g\n[Note] h\n[Note] i\n[ERROR] "
             "Aborting\n",
         false, true, DataDamage::LogUnreadable,
         "MySQL 的重做日志（ib_logfile）或其检查点无法读取或已丢失，因此服务器没有启动。"},
        // The server's lines after the refusal speak of corruption; the data was never read.
        {"a data folder of another page size", "mysqlqv", "", 0,
         "[ERROR] InnoDB: Data file './ibdata1' uses page size 16384, but the innodb_page_size start-up parameter "
         "is 4096\n[ERROR] InnoDB: The data file './ibdata1' has the wrong space ID. It should be 0, but 0 was "
         "found\n[ERROR] InnoDB: Plugin initialization aborted with error Data structure corruption\n[ERROR] "
         "Aborting\n",
         false, true, DataDamage::None,
         "MySQL 的数据文件夹是用另一个 innodb_page_size 值创建的，服务器因此拒绝了它。这是配置不符，不是数据损坏；"
         "数据文件夹保持原样。",
         "innodb_page_size"},
        {"a log the panel cannot read anything from", "mysqlqv", "", 0, "[ERROR] something new\n", false, false,
         DataDamage::None, unknownLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder and freshly resolved paths, so an earlier row's logs and
        // settings cannot count as new.
        TempDir dir;
        OsEnvironment.Location = dir.path();
        ResolveApachePaths();
        ResolveMysqlPaths();
        // log-error points into the data folder. At net start the row's lines are appended after
        // "old line", so only they are new.
        dir.Write("mysql/my.ini", "[mysqld]\r\nlog-error=" + dir.path() + "mysql/data/err.log\r\n");
        dir.Write("mysql/data/err.log", "old line\n");
        Has(c.service, State::Stopped);
        scm.services[c.service].startFails = true;
        // The log is written only for MySQL's start and only when the row has lines for it.
        sb.os.fallback = [&](const std::string& line) {
            if (line == "net start mysqlqv" && !c.errorLog.empty())
                dir.Write("mysql/data/err.log", "old line\n" + c.errorLog);
            FakePlatform::Answer answer = scm.Answer(line);
            if (line.rfind("net start ", 0) == 0 && !c.netStart.empty())
                answer.output = c.netStart;
            return answer;
        };
        sb.os.Script(ShellCommandLine(NativePath(ApacheConfig.Exe) + " -t 2>&1"), "check output", c.configCheck);
        // sb persists across rows, so the busy ports are cleared each time. Only port 80 is ever
        // marked, for the row whose Apache check fails while the port is held.
        sb.os.busyPorts.clear();
        if (c.portHeld)
            sb.os.busyPorts.insert(80);
        const StartOutcome out = RestartService(Server(c.service), IfMissing::Install, Attempt::First);
        EXPECT_FALSE(out.running);
        EXPECT_EQ(out.cause == StartFailureCause::ConfigMismatch, !c.mismatch.empty());
        // ConfigMismatch counts as not the port as well, and AnotherPortMayHelp must be exactly
        // the opposite of notPort.
        EXPECT_EQ(out.cause == StartFailureCause::NotPort || out.cause == StartFailureCause::ConfigMismatch,
                  c.notPort);
        EXPECT_EQ(out.AnotherPortMayHelp(), !c.notPort);
        EXPECT_EQ(out.damage.damage, c.damage);
        EXPECT_EQ(out.mismatchedSetting, c.mismatch);
        if (!c.said.empty()) {
            EXPECT_NE(MessagePanelText().find(c.said), std::string::npos) << MessagePanelText();
        }
        // The "nothing recognisable" line is expected only in the last row; every other row checks
        // that it is absent.
        if (c.said != unknownLog) {
            EXPECT_EQ(MessagePanelText().find(unknownLog), std::string::npos) << MessagePanelText();
        }
    }
}

// The start says on which port it started the service, whether it runs there or not; the user's default port is
// the caller's to change (the form's, StartFlow.MovedPortIsTheUsersOnlyOnceTheServiceRunsThere).
TEST_F(RestartTest, OutcomeNamesThePortTheSearchMovedTo)
{
    TempDir dir;
    ApacheWithItsTemplateIn(dir);
    UserConfiguration.AutoChangePort = true;
    sb.os.busyPorts = {80};
    // Two passes, the failing one first. The ports are reset to 80 each time, so both passes move
    // from 80 to 81.
    for (bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "starts" : "fails");
        ApacheConfig.Port = UserConfiguration.ApachePort = 80;
        Has("apacheqv", State::Stopped);
        scm.services["apacheqv"].startFails = !starts;
        const StartOutcome out = RestartService(Server("apacheqv"), IfMissing::Install, Attempt::First);
        EXPECT_EQ(out.running, starts);
        // The outcome names 81 whether or not the service runs there. The record follows it, while
        // the user's port stays at 80 for the caller to change.
        EXPECT_EQ(out.port, 81);
        EXPECT_EQ(ApacheConfig.Port, 81);
        EXPECT_EQ(UserConfiguration.ApachePort, 80);
    }
}

class StopTest : public ServiceTest {};

TEST_F(StopTest, Flows)
{
    // A row of StopTest.Flows. remove picks AfterStop::Remove, and lastTrace is the debug
    // console's final line.
    struct Case {
        const char* what;
        State state;
        bool stopFails;
        bool remove;
        bool result;
        Lines panel;
        Lines commands;
        const char* lastTrace;
    } cases[] = {
        {"missing service",
         State::Missing,
         false,
         false,
         true,
         {"正在停止服务：apacheqv...服务没有安装。"},
         {"sc query apacheqv"},
         "> GetServiceStatus:apacheqv: failedtrue"},
        {"stopped service",
         State::Stopped,
         false,
         false,
         true,
         {"正在停止服务：apacheqv...服务已停止。"},
         {"sc query apacheqv"},
         "> GetServiceStatus:apacheqv: stoppedtrue"},
        {"running service",
         State::Running,
         false,
         false,
         true,
         {"正在停止服务：apacheqv...服务已停止。"},
         {"sc query apacheqv", "net stop apacheqv", "sc query apacheqv"},
         "> GetServiceStatus:apacheqv: stoppedtrue"},
        {"stop that fails is not followed by removal",
         State::Running,
         true,
         true,
         false,
         {"正在停止服务：apacheqv...", "无法停止服务，当前状态为：运行中..."},
         {"sc query apacheqv", "net stop apacheqv", "sc query apacheqv"},
         "> GetServiceStatus:apacheqv: runningfalse"},
        {"unreadable state",
         State::Denied,
         false,
         false,
         false,
         {"正在停止服务：apacheqv...无法获取服务状态。"},
         {"sc query apacheqv"},
         "> GetServiceStatus:apacheqv: unknownfalse"},
        {"stopped service removed afterwards",
         State::Running,
         false,
         true,
         true,
         {"正在停止服务：apacheqv...服务已停止。", "正在停止服务：apacheqv...服务已停止。",
          "正在卸载服务：apacheqv...成功卸载。"},
         {"sc query apacheqv", "net stop apacheqv", "sc query apacheqv", "sc query apacheqv", "sc query apacheqv",
          "sc delete apacheqv", "sc query apacheqv"},
         "> GetServiceStatus:apacheqv: failedtrue"},
    };
    // In the removal row, the stop is followed by two more queries, the delete and a final query.
    // That final query no longer finds the service, so the trace ends on "failed" with the result
    // true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessagePanel();
        sb.os.commands.clear();
        sb.os.console.clear();
        Has("apacheqv", c.state);
        // Stopped is set so the plain stopped line is chosen; a record that says running but finds
        // the service stopped gets the "ended before" line of the next test.
        Server("apacheqv").Status = ServiceState::Stopped; // what the caller last knew
        scm.services["apacheqv"].stopFails = c.stopFails;
        EXPECT_EQ(StopService(Server("apacheqv"), c.remove ? AfterStop::Remove : AfterStop::KeepService), c.result);
        EXPECT_EQ(Panel(), c.panel);
        EXPECT_EQ(sb.os.commands, c.commands);
        // None of the stop flows here pause.
        EXPECT_TRUE(sb.os.sleeps.empty());
        const Lines trace = Trace();
        // The first trace line has two spaces after the name and adds "cleanup " only when the
        // service is to be removed.
        EXPECT_EQ(trace.front(), std::string("> StopService: apacheqv  ") + (c.remove ? "cleanup " : ""));
        // The bare result word continues the debug console's current line.
        EXPECT_EQ(trace.back(), c.lastTrace);
    }
}

TEST_F(StopTest, AServiceKnownToRunAndFoundStoppedHadEndedBefore)
{
    // The window last saw it running (its start); its server died since: nothing is stopped, and the line says so.
    Has("apacheqv", State::Stopped);
    // The record says running while the fake reports it stopped: this mismatch selects the "ended
    // before" wording.
    Server("apacheqv").Status = ServiceState::Running;
    EXPECT_TRUE(StopService(Server("apacheqv"), AfterStop::KeepService));
    EXPECT_EQ(Panel(), (Lines{"正在停止服务：apacheqv...此前已经停止：它在本程序之外被停止，或其服务器已退出。"}));
    // Only the one query runs: nothing is sent to stop a service that is already down.
    EXPECT_EQ(sb.os.commands, (Lines{"sc query apacheqv"}));
    // Asked again, it is known stopped: the plain line.
    ClearMessagePanel();
    // The first call left the record stopped, so the second call gives the plain line.
    EXPECT_TRUE(StopService(Server("apacheqv"), AfterStop::KeepService));
    EXPECT_EQ(Panel(), (Lines{"正在停止服务：apacheqv...服务已停止。"}));
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// Another copy of the server holding the data folder or the port: named, asked about, ended only on Yes, and no
// start is made while it holds anything.
class LeftoverTest : public ServiceTest {
protected:
    // The prefix is used for the temporary folder's name.
    TempDir dir{"qvleftover_"};
    std::string ibdata;

    void SetUp() override
    {
        ServiceTest::SetUp();
        // my.ini's datadir points into the temporary folder. ConfigFile takes the path that Write
        // returns.
        MysqlConfig.ConfigFile = dir.Write("mysql/my.ini", "[mysqld]\r\ndatadir=" + dir.path() + "mysql/data\r\n");
        // Processes holding ibdata1 count as holders of the data folder.
        ibdata = dir.Write("mysql/data/ibdata1", "i");
        // The service starts out stopped, so no stop runs before the start in these tests.
        Has("mysqlqv", State::Stopped);
    }
    static PortHolderInfo Process(int pid, const char* program)
    {
        PortHolderInfo holder;
        holder.kind = PortHolderInfo::Kind::Process;
        holder.pid = pid;
        holder.program = program;
        return holder;
    }
    // True only when net start was sent exactly once.
    bool Started() const
    {
        return std::count(sb.os.commands.begin(), sb.os.commands.end(), "net start mysqlqv") == 1;
    }
    // True when any panel line contains the text, so the tests can match part of a longer line.
    bool PanelHas(const std::string& text) const
    {
        const Lines panel = Panel();
        return std::any_of(panel.begin(), panel.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
};

TEST_F(LeftoverTest, AServerHoldingTheDataIsNamedAndEndedOnlyWhenTheUserAgrees)
{
    const std::string holds = "进程 4242（mariadbd）仍占用服务 mysqlqv 的数据文件夹";
    // No: named, kept, nothing started, and the outcome says another port would not help.
    sb.os.fileHolders[ibdata] = {Process(4242, "mariadbd")};
    sb.dialogs.yesNoAnswers = {false};
    StartOutcome outcome = RestartService(MysqlConfig, IfMissing::Install, Attempt::First);
    EXPECT_FALSE(outcome.running);
    // LeftoverServer is a cause another port cannot help, since the holder is in the data folder,
    // not on the port.
    EXPECT_EQ(outcome.cause, StartFailureCause::LeftoverServer);
    EXPECT_FALSE(outcome.AnotherPortMayHelp());
    EXPECT_FALSE(Started());
    EXPECT_TRUE(sb.os.ended.empty());
    EXPECT_TRUE(PanelHas(holds)) << ::testing::PrintToString(Panel());
    EXPECT_EQ(sb.dialogs.questions, Lines{"结束进程 4242（mariadbd），以便启动服务 mysqlqv？"});

    // Yes: ended (the program named, so that a reused pid is left alone), then the start goes on.
    ClearMessagePanel();
    // With Yes the process is ended by pid together with its program name, and the start then goes
    // on to run the service.
    sb.dialogs.yesNoAnswers = {true};
    outcome = RestartService(MysqlConfig, IfMissing::Install, Attempt::First);
    EXPECT_TRUE(outcome.running) << ::testing::PrintToString(Panel());
    EXPECT_EQ(sb.os.ended, (std::vector<std::pair<int, std::string>>{{4242, "mariadbd"}}));
    EXPECT_TRUE(Started());
    EXPECT_TRUE(PanelHas("进程 4242（mariadbd）已结束。"));
}

// Only a MySQL server program counts, matched without regard to case (MYSQLD.EXE does). cp on the
// data and httpd.exe on the port are passed over; a holder that cannot be ended blocks the start
// even after a Yes.
TEST_F(LeftoverTest, WhatCountsAsALeftover)
{
    struct Case {
        const char* what;
        std::vector<PortHolderInfo> dataHolders;
        std::optional<PortHolderInfo> portHolder;
        bool endFails;
        bool asked;
        bool started;
    };
    const Case cases[] = {
        {"another program reading the data files is no server", {Process(7, "cp")}, {}, false, false, true},
        {"a mysqld on the port", {}, Process(9, "MYSQLD.EXE"), false, true, true},
        {"a web server on MySQL's port is not MySQL", {}, Process(9, "httpd.exe"), false, false, true},
        {"one that cannot be ended keeps the start from being made", {Process(4, "mysqld")}, {}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessagePanel();
        sb.os.commands.clear();
        sb.os.ended.clear();
        sb.dialogs.questions.clear();
        // Each row puts the service back to stopped, because an earlier row's start may have left
        // it running.
        scm.services["mysqlqv"].state = State::Stopped;
        sb.os.fileHolders.clear();
        sb.os.fileHolders[ibdata] = c.dataHolders;
        sb.os.holders.clear();
        // The port holder is placed on MySQL's configured port, the one the start checks.
        if (c.portHolder)
            sb.os.holders[MysqlConfig.Port] = *c.portHolder;
        sb.os.endFails = c.endFails;
        // Yes is queued every row, so whenever the question is asked, ending the holder is tried.
        sb.dialogs.yesNoAnswers = {true};
        RestartService(MysqlConfig, IfMissing::Install, Attempt::First);
        // At most one question per row: one for a server found holding anything, none otherwise.
        EXPECT_EQ(sb.dialogs.questions.size(), c.asked ? 1u : 0u) << ::testing::PrintToString(Panel());
        EXPECT_EQ(Started(), c.started) << ::testing::PrintToString(Panel());
    }
}

} // namespace
} // namespace qv::test
