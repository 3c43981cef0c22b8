/*
 * Tests the command runner against the fake platform that each test::Sandbox installs.
 * ExecuteCommands turns a process's output into lines and passes on its exit status. It traces
 * each run to the debug console by DebugMode, and it reports start failures and cut-off commands.
 * GetVersion takes a server's first output line or a README line, shows it on the message panel,
 * and remembers it in runner/versions.cache while the program file stays the same.
 * PrefetchCommands starts lines ahead so that a later ExecuteCommands of the same line takes that
 * result once. Each case sets the globals it depends on (OsEnvironment, DebugMode,
 * CommandTimeoutMs, the server configs) before the call.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "support/fakes.h"

using namespace qv;

namespace {

// The console header at debug mode 2. Every mode-2 trace starts with it, so expected consoles are
// built on it.
const std::string Banner2 = "=== Debug Console [Mode: 2] ===\r\n";

} // namespace

// Each line terminator (CRLF, LF, bare CR) is dropped, and an empty line between two breaks is
// kept. No empty line follows a final break, and empty output gives no lines at all. The scripted
// status 1060 comes back unchanged.
TEST(ExecuteCommands, SplitsOutputIntoLinesAndPassesTheExitStatus)
{
    struct Case {
        std::string output;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"first\r\nsecond\r\n", {"first", "second"}},
        {"first\n\nsecond", {"first", "", "second"}},
        {"no break", {"no break"}},
        {"old\rmac\r", {"old", "mac"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A fresh Sandbox per case, so commands, lastWorkDirs and lastHideWindow hold only this
        // case's single run.
        test::Sandbox sandbox;
        OsEnvironment.Location = "C:\\qv\\";
        sandbox.os.Script("sc query apacheqv", c.output, 1060);
        CommandResult result = ExecuteCommands("sc query apacheqv", CommandWait::No, CommandWindow::Hidden);
        EXPECT_EQ(result.Lines, c.lines) << c.output;
        EXPECT_EQ(result.ExitStatus, 1060);
        // The command runs in OsEnvironment.Location, and CommandWindow::Hidden reaches the
        // platform as hideWindow true.
        EXPECT_EQ(sandbox.os.lastWorkDirs, std::vector<std::string>{"C:\\qv\\"});
        EXPECT_EQ(sandbox.os.lastHideWindow, std::vector<bool>{true});
    }
}

TEST(ExecuteCommands, TracesTheCommandAndItsOutputByDebugLevel)
{
    struct Case {
        int mode;
        std::string output;
        bool wait;
        std::string console;
    };
    // The entry written for every run at mode 1 or above; the wait flag closes it, as "true)" or
    // "false)".
    const std::string entry = "\r\n> Excute Commands: net start apacheqv (wait? ";
    // Mode 0 writes nothing. Mode 1 writes the banner and entry, plus one CRLF only when there was
    // output, never the lines. Mode 2 adds a blank line and then " - " before each output line,
    // empty lines included: "a\r\n\r\nb" gives " - a", " - " and " - b".
    const Case cases[] = {
        {0, "a\r\nb\r\n", true, ""},
        {1, "a\r\nb\r\n", true, "=== Debug Console [Mode: 1] ===\r\n" + entry + "true)\r\n"},
        {1, "", false, "=== Debug Console [Mode: 1] ===\r\n" + entry + "false)"},
        {2, "a\r\n\r\nb", false, Banner2 + entry + "false)\r\n\r\n - a\r\n - \r\n - b"},
        {2, "", true, Banner2 + entry + "true)"},
    };
    for (const auto& c : cases) {
        test::Sandbox sandbox;
        DebugMode = c.mode;
        sandbox.os.Script("net start apacheqv", c.output);
        ExecuteCommands("net start apacheqv", c.wait ? CommandWait::Yes : CommandWait::No, CommandWindow::Shown);
        EXPECT_EQ(sandbox.os.console, c.console) << "mode " << c.mode << ", output " << c.output;
        EXPECT_EQ(sandbox.os.lastHideWindow, std::vector<bool>{false});
    }
}

TEST(ExecuteCommands, CutOffCommandKeepsItsOutputAndSaysSoInTheTrace)
{
    // Records the limit ExecuteCommands passes and answers as a timed-out process: partial output,
    // status 143, cut-off flag set.
    struct TimingOut : test::FakePlatform {
        ProcessOutput RunProcess(const std::string&, const std::string&, bool, int timeoutMs) override
        {
            limit = timeoutMs;
            return ProcessOutput{"partial\n", 143, true};
        }
        int limit = 0;
    };
    test::Sandbox sandbox;
    TimingOut os;
    // Replaces the sandbox's platform with the override; the sandbox is declared first.
    SetOs(&os);
    DebugMode = 1;
    const int saved = CommandTimeoutMs;
    // CommandTimeoutMs is the limit handed to RunProcess. It is put back straight after the call
    // because it is shared by every later test.
    CommandTimeoutMs = 1500;
    CommandResult result = ExecuteCommands("set /p answer=", CommandWait::No, CommandWindow::Hidden);
    CommandTimeoutMs = saved;
    EXPECT_EQ(os.limit, 1500);
    EXPECT_EQ(result.Lines, std::vector<std::string>{"partial"});
    EXPECT_EQ(result.ExitStatus, 143);
    // The cut-off adds its own trace line naming the limit, while the partial output and status
    // still reach the caller.
    EXPECT_NE(os.console.find("\r\n  Excute Commands time limit: command ended after 1500 ms"), std::string::npos)
        << os.console;
}

// "nosuch.exe" has no script, so the fake fails the start with code 2. ExecuteCommands throws an
// AppError naming the line and code. The trace holds only the entry: no output lines and no CRLF
// after it.
TEST(ExecuteCommands, StartFailureReachesTheCallerWithoutTrace)
{
    test::Sandbox sandbox;
    DebugMode = 2;
    try {
        ExecuteCommands("nosuch.exe /x", CommandWait::No, CommandWindow::Hidden);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Failed to execute nosuch.exe /x : 2");
    }
    EXPECT_EQ(sandbox.os.console, Banner2 + "\r\n> Excute Commands: nosuch.exe /x (wait? false)");
}

// The line is wrapped in double quotes after the platform's interpreter. It runs hidden and
// without waiting, as the "(wait? false)" in the trace shows.
TEST(ExecuteShellCommand, RunsTheLineQuotedAfterTheInterpreterHidden)
{
    test::Sandbox sandbox;
    DebugMode = 1;
#ifdef _WIN32
    const std::string line = "cmd.exe /c \"start services.msc\"";
#else
    const std::string line = "/bin/sh -c \"start services.msc\"";
#endif
    sandbox.os.Script(line, "");
    EXPECT_TRUE(ExecuteShellCommand("start services.msc").Lines.empty());
    EXPECT_EQ(sandbox.os.commands, std::vector<std::string>{line});
    EXPECT_EQ(sandbox.os.lastHideWindow, std::vector<bool>{true});
    EXPECT_NE(sandbox.os.console.find("(wait? false)"), std::string::npos);
}

// One server: the name given to GetVersion, the command line it must run, the scripted output and
// the expected version.
struct VersionCase {
    std::string name;
    std::string command;
    std::string output;
    std::string version;
};

class GetVersionOf : public ::testing::TestWithParam<VersionCase> {};

// GetVersion runs the configured exe with its version flag and waits for it. It returns the first
// output line whole and adds "\r\n<name>版本：<line>" to the message panel.
TEST_P(GetVersionOf, ServerVersionIsTheFirstOutputLineWhole)
{
    const VersionCase& c = GetParam();
    test::Sandbox sandbox;
    PhpConfig.Exe = "C:\\qv\\php\\php.exe";
    ApacheConfig.Exe = "C:\\qv\\apache\\bin\\httpd.exe";
    MysqlConfig.Exe = "C:\\qv\\mysql\\bin\\mysqld.exe";
    DebugMode = 1;
    sandbox.os.Script(c.command, c.output);
    EXPECT_EQ(GetVersion(c.name), c.version);
    EXPECT_EQ(sandbox.os.commands, std::vector<std::string>{c.command});
    EXPECT_EQ(MessagePanelText(), "\r\n" + c.name + "版本：" + c.version);
    EXPECT_NE(sandbox.os.console.find("(wait? true)"), std::string::npos);
}

// For mysql the output starts with CRLF, so the first line is empty. The result is "", not the
// later "mysqld  Ver" line.
INSTANTIATE_TEST_SUITE_P(
    Servers, GetVersionOf,
    ::testing::Values(
        VersionCase{"php", "C:\\qv\\php\\php.exe --version",
                    "PHP 8.2.7 (cli) (built: Jun  6 2023)\r\nCopyright\r\n", "PHP 8.2.7 (cli) (built: Jun  6 2023)"},
        VersionCase{"apache", "C:\\qv\\apache\\bin\\httpd.exe -v",
                    "Server version: Apache/2.4.57 (Win64)\nServer built: x\n", "Server version: Apache/2.4.57 (Win64)"},
        VersionCase{"mysql", "C:\\qv\\mysql\\bin\\mysqld.exe --version", "\r\nmysqld  Ver 8.0.33\r\n", ""}),
    [](const ::testing::TestParamInfo<VersionCase>& row) { return row.param.name; });

// An empty output throws. The message is built from the default language pack's words and names
// the command and exit status 0, and no panel line is added.
TEST(GetVersion, ServerWithoutOutputIsAnError)
{
    test::Sandbox sandbox;
    PhpConfig.Exe = "C:\\qv\\php\\php.exe";
    sandbox.os.Script("C:\\qv\\php\\php.exe --version", "");
    try {
        GetVersion("php");
        FAIL() << "no error";
    } catch (const AppError& e) {
        // In the user's language (the default pack's words here), with the command and its exit status.
        EXPECT_STREQ(e.what(), "“C:\\qv\\php\\php.exe --version”没有输出版本信息（退出代码 0）。");
    }
    EXPECT_EQ(MessagePanelText(), "") << "no version line when the lookup failed";
}

// The phpmyadmin version is read from the README, and no command runs. It is the first line that
// starts with "version" in any letter case followed by a space. "Version:4.8.5", " version 4.8.5"
// (leading space) and a bare "version" do not count. With no such line the result is "", and the
// panel line is still written.
TEST(GetVersion, PhpmyadminVersionIsTheFirstReadmeLineStartingWithVersion)
{
    struct Case {
        std::string readme;
        std::string version;
    };
    const Case cases[] = {
        {"phpMyAdmin - Readme\r\n==================\r\n\r\nVersion 4.8.5\r\n", "Version 4.8.5"},
        {"VERSION 4.8.5\nVersion 5.0\n", "VERSION 4.8.5"},
        {"Version:4.8.5\nThis is version 4 of it\n version 4.8.5\nversion 5.2.1 (final)", "version 5.2.1 (final)"},
        {"Versions 1\nversion\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        test::Sandbox sandbox;
        test::TempDir dir;
        dir.Write("phpmyadmin/README", c.readme);
        OsEnvironment.Location = dir.path();
        PhpmyadminConfig.Readme = dir.path() + "\\phpmyadmin\\README";
        EXPECT_EQ(GetVersion("phpmyadmin"), c.version) << c.readme;
        EXPECT_EQ(MessagePanelText(), "\r\nphpmyadmin版本：" + c.version);
        EXPECT_TRUE(sandbox.os.commands.empty());
    }
}

// A README that does not exist throws an AppError naming its path in quotes.
TEST(GetVersion, MissingReadmeIsAnError)
{
    test::Sandbox sandbox;
    test::TempDir dir;
    PhpmyadminConfig.Readme = dir.path() + "\\phpmyadmin\\README";
    try {
        GetVersion("phpmyadmin");
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + dir.path() + "\\phpmyadmin\\README\"");
    }
}

// Commands started ahead: each result is taken once, by the first run of the same line, in whatever order the
// lines are then run; a start failure comes out where the line is run; without concurrent processes nothing
// starts ahead.
TEST(PrefetchCommands, ResultsAreTakenOnceByTheSameLine)
{
    test::Sandbox sandbox;
    OsEnvironment.Location = "C:\\qv\\";
    sandbox.os.Script("a", std::vector<test::FakePlatform::Answer>{{"first a\r\n", 0}, {"second a\r\n", 0}});
    sandbox.os.Script("b", "b\r\n", 3);

    // Without concurrent processes the prefetch starts nothing, and the lines run only when
    // called.
    PrefetchCommands({"a", "b"});
    EXPECT_TRUE(sandbox.os.commands.empty());

    sandbox.os.concurrent = true;
    // "missing" has no script, so its start fails. "c" gets its script only after the prefetch, so
    // its early run had no answer.
    PrefetchCommands({"a", "b", "missing", "c"});
    sandbox.os.Script("c", "c\r\n");
    // "b" is taken before "a": prefetched results are matched by line, not by order.
    CommandResult b = ExecuteCommands("b", CommandWait::No, CommandWindow::Hidden);
    EXPECT_EQ(b.Lines, std::vector<std::string>{"b"});
    EXPECT_EQ(b.ExitStatus, 3);
    EXPECT_EQ(ExecuteCommands("a", CommandWait::No, CommandWindow::Hidden).Lines, std::vector<std::string>{"first a"});
    // The prefetched "a" was used up by the previous call, so this run starts anew and gets the
    // second scripted answer.
    EXPECT_EQ(ExecuteCommands("a", CommandWait::No, CommandWindow::Hidden).Lines,
              std::vector<std::string>{"second a"}); // run anew
    // The failed start of "missing" is thrown here, where the line is run, not when it was
    // prefetched.
    EXPECT_THROW(ExecuteCommands("missing", CommandWait::No, CommandWindow::Hidden), AppError);
    DiscardPrefetched("c"); // it ran before "c" had its answer
    EXPECT_EQ(ExecuteCommands("c", CommandWait::No, CommandWindow::Hidden).Lines, std::vector<std::string>{"c"});
    EndPrefetch();
    // Six runs: four prefetched, plus the second "a" and the fresh "c".
    EXPECT_EQ(sandbox.os.commands.size(), 6u);
}

// The version of an unchanged program is remembered: the next start-up shows the same line without running its
// command; a changed program file, and a cache that is not the panel's, make the command run again.
TEST(GetVersion, UnchangedProgramIsNotAskedAgain)
{
    test::Sandbox sandbox;
    test::TempDir dir;
    // RunnerLocation is the folder that holds versions.cache.
    OsEnvironment.RunnerLocation = dir.path() + "runner/";
    dir.Write("runner/config.ini", "");
    PhpConfig.Exe = dir.Write("php/php.exe", "program, first build");
    const std::string command = PhpConfig.Exe + " --version";
    const std::string line = "PHP 8.2.7 (cli) (built: Jun  6 2023)";
    int asked = 0;
    // Every command is answered with the same version line; only runs of the version command are
    // counted in asked.
    sandbox.os.fallback = [&](const std::string& commandLine) {
        if (commandLine == command)
            ++asked;
        return test::FakePlatform::Answer{line + "\r\nCopyright\r\n", 0};
    };
    auto versionLine = [&] {
        ClearMessagePanel();
        const std::string version = GetVersion("php");
        EXPECT_EQ(MessagePanelText(), "\r\nphp版本：" + line);
        return version;
    };

    EXPECT_EQ(versionLine(), line);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(VersionRemembered(PhpConfig.Exe));
    EXPECT_EQ(versionLine(), line);
    EXPECT_EQ(asked, 1); // remembered

    // Another build of the program (another size): asked again, then remembered again.
    dir.Write("php/php.exe", "program, second and longer build");
    EXPECT_FALSE(VersionRemembered(PhpConfig.Exe));
    EXPECT_EQ(versionLine(), line);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(versionLine(), line);
    EXPECT_EQ(asked, 2);

    // Damaged, foreign or planted caches are not trusted: the command runs and the file is written anew.
    const std::string wrongTypes = "{\"format\": \"quorvel-panel versions 1\", \"programs\": {\"" + PhpConfig.Exe +
                                   "\": {\"size\": \"32\", \"modified\": 1, \"line\": 5}}}";
    for (const std::string& junk : {std::string("{ not json"), std::string("[1, 2, 3]"),
                                    std::string("{\"format\": \"something else\"}"), wrongTypes}) {
        dir.Write("runner/versions.cache", junk);
        const int before = asked;
        EXPECT_EQ(versionLine(), line) << junk;
        EXPECT_EQ(asked, before + 1) << junk;
        // After each rejection the cache is written again with the expected format marker.
        EXPECT_NE(dir.Read("runner/versions.cache").find("quorvel-panel versions 1"), std::string::npos);
    }
}
