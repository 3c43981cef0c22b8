// Service status words and the executable check, from the lines that "sc" prints.
#include <gtest/gtest.h>

#include "support/servers.h"
#include "service_fixture.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "services/runtime.h"
#include "services/services.h"

namespace qv::test {
namespace {

#ifdef _WIN32
// The expected answer for paths that differ only in letter case: on Windows such paths name the
// same file, so checkSevicePath must accept them; elsewhere it must reject them.
constexpr bool kPathsIgnoreCase = true;
#else
constexpr bool kPathsIgnoreCase = false;
#endif

namespace w = windows;

// Adds nothing to ServiceTest; it gives these tests their own suite name.
class StatusTest : public ServiceTest {};

// Each scripted sc query answer must map to one state word, read from the first line that holds an
// upper-case keyword; for example "FAILED 1060" on the first line wins over a later RUNNING, and a
// paused service or a refused query ends as unknown.
TEST_F(StatusTest, FirstDecidingLineGivesTheWord)
{
    struct Case {
        std::string output;
        const char* word;
    } cases[] = {
        {w::ScQueryRunning("apacheqv"), "running"},
        {w::ScQueryStopped("apacheqv"), "stopped"},
        {w::ScQueryMissing, "failed"},
        {w::ScQueryPaused("apacheqv"), "unknown"},
        {w::ScAccessDenied, "unknown"},
        {"", "unknown"},
        {"STATE : RUNNING STOPPED", "running"},        // RUNNING is tested first on a line
        {"FAILED 1060\r\nSTATE : 4 RUNNING", "failed"}, // the first line with a keyword decides
        {"STATE : 4 running", "unknown"},               // keywords are upper case only
    };
    for (const auto& c : cases) {
        sb.os.Script("sc query apacheqv", c.output);
        EXPECT_EQ(EnglishStateWord(GetServiceStatus(Server("apacheqv"))), c.word) << c.output;
        // GetServiceStatus also stores its result in the server's record, so ApacheConfig.Status
        // must match the returned word.
        EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), c.word);
    }
    // Only the queried server's record changes; the mysql record keeps its empty word.
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "");
    // None of these answers is a pending state, so no case waits before answering.
    EXPECT_TRUE(sb.os.sleeps.empty());
    // Exactly one sc query per case: no retries for refused or unreadable output.
    EXPECT_EQ(sb.os.commands.size(), std::size(cases));
    // The trace's last line comes from the last case, lower-case "running", which is unknown.
    EXPECT_EQ(Trace().back(), "> GetServiceStatus:apacheqv: unknown");
}

// The fake manager answers pending for three queries before running: each pending answer costs one
// 100 ms sleep, so 3 sleeps and 4 sc queries, yet only the final state reaches the trace.
TEST_F(StatusTest, PendingServiceIsAskedAgainEvery100ms)
{
    Has("mysqlqv", FakeServiceManager::State::Running);
    scm.services["mysqlqv"].pendingQueries = 3;
    EXPECT_EQ(EnglishStateWord(GetServiceStatus(Server("mysqlqv"))), "running");
    EXPECT_EQ(sb.os.sleeps, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(sb.os.commands.size(), 4u);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"> GetServiceStatus:mysqlqv: running"}));
}

// A service stuck in STOP_PENDING is queried once and then again after each of 600 sleeps of 100
// ms, 60 000 ms in all, giving 601 queries before the state falls back to unknown.
TEST_F(StatusTest, ServiceThatStaysPendingEndsAsUnknownAfterAMinute)
{
    sb.os.Script("sc query apacheqv", w::ScQueryStopPending("apacheqv"));
    // Seeded as running to show that the timed-out query still overwrites the stored state.
    ApacheConfig.Status = StateOf("running");
    EXPECT_EQ(EnglishStateWord(GetServiceStatus(Server("apacheqv"))), "unknown");
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "unknown");
    EXPECT_EQ(sb.os.sleeps, std::vector<int>(600, 100));
    EXPECT_EQ(sb.os.commands.size(), 601u);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"> GetServiceStatus:apacheqv: unknown"}));
}

// With no fallback the unscripted sc query cannot be run; the error surfaces as AppError instead
// of a state word.
TEST_F(StatusTest, ToolThatCannotStartEndsTheQueryWithItsError)
{
    sb.os.fallback = nullptr;
    ApacheConfig.Status = StateOf("running");
    EXPECT_THROW(GetServiceStatus(Server("apacheqv")), AppError);
    // The throw leaves the stored state as it was, so a failed launch does not read as a change of
    // state.
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "running");
}

// checkSevicePath compares the program of the first BINARY_PATH_NAME line with this installation's
// exe; when sc qc prints no such line, as for a missing service or a refused query, the check
// passes and the trace omits the comparison line.
TEST_F(StatusTest, ServicePathIsCheckedAgainstThisInstallation)
{
    // trace is the expected console lines of one call, in order.
    struct Case {
        const char* name;
        std::string qcOutput;
        bool expected;
        std::vector<std::string> trace;
    } cases[] = {
        {"apacheqv",
         w::ScQc("apacheqv", "\"C:\\qv\\apache\\bin\\httpd.exe\" -k runservice"),
         true,
         {"> checkSevicePath:apacheqv", "apache result: true, apache: C:\\qv\\apache\\bin\\httpd.exe",
          " - Result: true"}},
        {"apacheqv",
         w::ScQc("apacheqv", "\"D:\\old\\apache\\bin\\httpd.exe\" -k runservice"),
         false,
         {"> checkSevicePath:apacheqv", "apache result: false, apache: C:\\qv\\apache\\bin\\httpd.exe",
          " - Result: false"}},
        {"apacheqv", // letter case counts where the file system tells names apart by it (not on Windows)
         w::ScQc("apacheqv", "\"c:\\QV\\apache\\bin\\httpd.exe\" -k runservice"),
         kPathsIgnoreCase,
         {"> checkSevicePath:apacheqv",
          std::string("apache result: ") + (kPathsIgnoreCase ? "true" : "false") +
              ", apache: C:\\qv\\apache\\bin\\httpd.exe",
          std::string(" - Result: ") + (kPathsIgnoreCase ? "true" : "false")}},
        {"mysqlqv",
         w::ScQc("mysqlqv", "C:\\qv\\mysql\\bin\\mysqld.exe --defaults-file=\"C:\\qv\\mysql\\my.ini\" mysqlqv"),
         true,
         {"> checkSevicePath:mysqlqv", "mysql result: true, mysql: C:\\qv\\mysql\\bin\\mysqld.exe",
          " - Result: true"}},
        {"mysqlqv", // only the first BINARY_PATH_NAME line counts
         w::ScQc("mysqlqv", "E:\\x\\mysqld.exe") + "BINARY_PATH_NAME C:\\qv\\mysql\\bin\\mysqld.exe\r\n",
         false,
         {"> checkSevicePath:mysqlqv", "mysql result: false, mysql: C:\\qv\\mysql\\bin\\mysqld.exe",
          " - Result: false"}},
        {"mysqlqv", w::ScQcMissing, true, {"> checkSevicePath:mysqlqv", " - Result: true"}},
        {"mysqlqv", w::ScAccessDenied, true, {"> checkSevicePath:mysqlqv", " - Result: true"}},
    };
    // The console is cleared first, since each expected trace lists only that case's lines.
    for (const auto& c : cases) {
        sb.os.console.clear();
        sb.os.Script(std::string("sc qc ") + c.name, c.qcOutput);
        EXPECT_EQ(checkSevicePath(Server(c.name)), c.expected) << c.qcOutput;
        EXPECT_EQ(Trace(), c.trace) << c.qcOutput;
    }
    // The path check reads configuration only; neither record's state word is set by it.
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "");
}

// The failing cases show the near misses the comparison must reject: our path inside a longer one,
// our path only as an argument, and our name with more characters after it.
TEST_F(StatusTest, ServicePathIsTheRegisteredProgramItselfWhateverItsSeparators)
{
    // Only the registered program counts, whole; "\\" and "/" name the same folder.
    struct Case {
        const char* what;
        std::string exe;        // this installation's, as the records build it
        std::string registered; // BINARY_PATH_NAME
        bool expected;
    } cases[] = {
        {"forward slashes", "C:\\qv\\apache\\bin\\httpd.exe", "\"C:/qv/apache/bin/httpd.exe\" -k runservice", true},
        {"mixed separators of the records", "/qv/apache\\bin\\httpd.exe", "/qv/apache/bin/httpd.exe -k runservice",
         true},
        {"quoted path with a blank", "/q v/apache\\bin\\httpd.exe", "\"/q v/apache/bin/httpd.exe\" -k runservice",
         true},
        {"another copy whose path contains ours", "/qv/apache\\bin\\httpd.exe",
         "/home/u/qv/apache/bin/httpd.exe -k runservice", false},
        {"our path only in an argument", "/qv/apache\\bin\\httpd.exe",
         "/other/apache/bin/httpd.exe -f /qv/apache/bin/httpd.exe", false},
        {"a longer name", "/qv/apache\\bin\\httpd.exe", "/qv/apache/bin/httpd.exe.old -k runservice", false},
        // Windows names files without regard to letter case, letters beyond ASCII included.
        {"letter case", "C:\\QV\\Apache\\bin\\httpd.exe", "\"c:\\qv\\apache\\BIN\\HTTPD.EXE\" -k runservice",
         kPathsIgnoreCase},
        {"letter case beyond ASCII", "C:\\Äpfel\\apache\\bin\\httpd.exe",
         "\"c:\\äPFEL\\apache\\bin\\httpd.exe\" -k runservice", kPathsIgnoreCase},
        {"letter case does not make another copy ours", "C:\\qv\\apache\\bin\\httpd.exe",
         "\"C:\\QV2\\apache\\bin\\httpd.exe\" -k runservice", false},
    };
    for (const auto& c : cases) {
        // The record's exe is set per case, so each expectation is judged against that case's
        // installation path.
        ApacheConfig.Exe = c.exe;
        sb.os.Script("sc qc apacheqv", w::ScQc("apacheqv", c.registered));
        EXPECT_EQ(checkSevicePath(Server("apacheqv")), c.expected) << c.what;
    }
}

// The detector's output counts as installed when it contains upper-case INSTALLED anywhere, as the
// "NOTINSTALLEDX" case shows; lower-case text and empty output count as not installed.
TEST_F(StatusTest, VcRuntimeIsReportedByTheDetector)
{
    struct Case {
        const char* output;
        bool installed;
    } cases[] = {
        {"VC2008 runtime: INSTALLED\r\n", true},
        {"checking...\r\nNOTINSTALLEDX\r\n", true},
        {"VC2008 runtime: installed\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The command line IsVCInstalled is expected to launch: the runner folder and the script
        // joined with "/", then the architecture.
        sb.os.Script("C:\\qv\\runner/vc2008_detector.bat x86", c.output);
        EXPECT_EQ(IsVCInstalled(), c.installed) << c.output;
    }
}

// The runtime's installer runs shown and without the commands' time limit when the runner folder has it;
// without it, the user is told where to download the runtime and nothing is run.
TEST_F(StatusTest, RuntimeInstallerRunsUnboundedOrTheUserLearnsWhereToGetIt)
{
    // A fresh folder without the installer, so the first InstallVC call must fall back to the
    // message.
    TempDir folder;
    OsEnvironment.RunnerLocation = folder.path() + "runner/";
    const std::string installer = OsEnvironment.RunnerLocation + "vcredist_x86.exe";
    // Cleared so the empty check below sees only what InstallVC launches.
    sb.os.commands.clear();
    InstallVC("x86");
    EXPECT_TRUE(sb.os.commands.empty());
    ASSERT_EQ(sb.dialogs.messages.size(), 1u);
    // The message names the installer's path in its displayed form and the download page.
    EXPECT_NE(sb.dialogs.messages[0].find(DisplayPath(installer)), std::string::npos) << sb.dialogs.messages[0];
    EXPECT_NE(sb.dialogs.messages[0].find(RuntimeDownloadPage), std::string::npos) << sb.dialogs.messages[0];

    // Once the file exists, the second call launches it and shows no further message.
    folder.Write("runner/vcredist_x86.exe", "installer");
    sb.os.Script(installer, "");
    InstallVC("x86");
    EXPECT_EQ(sb.os.commands.back(), installer);
    EXPECT_FALSE(sb.os.lastHideWindow.back()); // the installer's window is shown
    EXPECT_EQ(sb.os.timeouts.back(), NoTimeLimitMs);
    EXPECT_EQ(sb.dialogs.messages.size(), 1u);
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// The watch's look: the state and the exit code the service manager keeps for a stopped service (1067 after a
// process that ended without a stop, as the Linux service tools write it and Windows does).
TEST_F(StatusTest, TheWatchsLookReadsTheExitCodeOfAStoppedService)
{
    // A stopped service whose process ended on its own: the stopped answer with its 1077 exit code
    // swapped for 1067.
    const std::string aborted = ReplaceAll(w::ScQueryStopped("mysqlqv"), "1077  (0x435)", "1067  (0x42b)");
    struct Case {
        // what labels a failing case through SCOPED_TRACE; answer is the scripted reply to sc
        // query.
        const char* what;
        FakePlatform::Answer answer;
        ServiceState state;
        int exitCode;
    } cases[] = {
        {"running", {w::ScQueryRunning("mysqlqv")}, ServiceState::Running, 0},
        {"never started", {w::ScQueryStopped("mysqlqv")}, ServiceState::Stopped, 1077},
        {"ended on its own", {aborted}, ServiceState::Stopped, 1067},
        {"stopped as asked", {ReplaceAll(aborted, "1067  (0x42b)", "0  (0x0)")}, ServiceState::Stopped, 0},
        {"no exit code line", {"STATE : 1  STOPPED\r\n"}, ServiceState::Stopped, 0},
        {"missing", {w::ScQueryMissing, 1060}, ServiceState::Missing, 0},
        {"the query timed out", {"", 0, true}, ServiceState::Unknown, 0},
    };
    // States without an exit code line, missing services and timed-out queries all report exit
    // code 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sb.os.Script("sc query mysqlqv", {c.answer});
        const ServiceLook look = QueryServiceLook("mysqlqv", ".");
        EXPECT_EQ(look.state, c.state);
        EXPECT_EQ(look.exitCode, c.exitCode);
    }
}

} // namespace
} // namespace qv::test
