// quorvelctl's command line, the program folder's lock, and what it refuses before it touches anything.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ctl/ctl.h"
#include "ctl/ctlargs.h"
#include "ctl/exitcodes.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "support/fakes.h"

namespace qv::ctl {
namespace {

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    ArgError error;
    std::string word;
};

class ArgumentsRefused : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgumentsRefused, NameTheArgument)
{
    const ArgsCase& c = GetParam();
    const ParsedArgs parsed = ParseArguments(c.args);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.word, c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Ctl, ArgumentsRefused,
    ::testing::Values(
        ArgsCase{"Nothing", {}, ArgError::NoCommand, ""},
        ArgsCase{"OnlyOptions", {"--json"}, ArgError::NoCommand, ""},
        ArgsCase{"UnknownCommand", {"launch"}, ArgError::UnknownCommand, "launch"},
        ArgsCase{"UnknownOption", {"start", "--fast"}, ArgError::UnknownOption, "--fast"},
        ArgsCase{"FlagWithValue", {"status", "--json=1"}, ArgError::UnknownOption, "--json=1"},
        ArgsCase{"TwoCommands", {"start", "stop"}, ArgError::ExtraArgument, "stop"},
        ArgsCase{"TimeoutWithoutValue", {"start", "--timeout"}, ArgError::MissingValue, "--timeout"},
        ArgsCase{"TimeoutNotANumber", {"start", "--timeout", "soon"}, ArgError::BadValue, "--timeout soon"},
        ArgsCase{"TimeoutNegative", {"start", "--timeout=-1"}, ArgError::BadValue, "--timeout -1"},
        ArgsCase{"TimeoutTooLong", {"start", "--timeout", "999999"}, ArgError::BadValue, "--timeout 999999"},
        ArgsCase{"WaitLockNotANumber", {"stop", "--wait-lock", "1.5"}, ArgError::BadValue, "--wait-lock 1.5"},
        ArgsCase{"LanguageUnknown", {"status", "--lang", "fr"}, ArgError::BadValue, "--lang fr"},
        ArgsCase{"WaitReadyOnStop", {"stop", "--wait-ready"}, ArgError::NotForCommand, "--wait-ready"},
        ArgsCase{"TimeoutOnStatus", {"status", "--timeout", "5"}, ArgError::NotForCommand, "--timeout"},
        ArgsCase{"LogsWithoutLog", {"logs", "--follow"}, ArgError::MissingValue, "logs"},
        ArgsCase{"LogsUnknownLog", {"logs", "apache"}, ArgError::BadValue, "logs apache"},
        ArgsCase{"LogsTwoLogs", {"logs", "panel", "report"}, ArgError::ExtraArgument, "report"},
        ArgsCase{"LinesNone", {"logs", "panel", "--lines", "0"}, ArgError::BadValue, "--lines 0"},
        ArgsCase{"LinesTooMany", {"logs", "panel", "--lines=100001"}, ArgError::BadValue, "--lines 100001"},
        ArgsCase{"FollowOnStatus", {"status", "--follow"}, ArgError::NotForCommand, "--follow"},
        ArgsCase{"LinesOnReport", {"report", "--lines", "5"}, ArgError::NotForCommand, "--lines"},
        ArgsCase{"ScheduledOnStatus", {"status", "--scheduled"}, ArgError::NotForCommand, "--scheduled"},
        ArgsCase{"ScheduleNeitherOnNorOff", {"backup", "--schedule", "daily"}, ArgError::BadValue, "--schedule daily"},
        ArgsCase{"ScheduleOnStart", {"start", "--schedule=on"}, ArgError::NotForCommand, "--schedule"},
        ArgsCase{"ScheduleWithScheduledRun", {"backup", "--scheduled", "--schedule", "off"}, ArgError::NotForCommand,
                 "--schedule (--scheduled)"},
        // The first fault is the one named.
        ArgsCase{"FirstFaultNamed", {"--bad", "nope"}, ArgError::UnknownOption, "--bad"}),
    [](const auto& info) { return std::string(info.param.name); });

// As Windows users type them: any letter case for commands and log names, and "/?" for the help.
TEST(CtlArguments, WindowsStyleCommandLinesAreTaken)
{
    struct Case {
        std::vector<std::string> args;
        Command command;
        std::string log;
    } cases[] = {
        {{"STATUS"}, Command::Status, ""},
        {{"Start", "--yes"}, Command::Start, ""},
        {{"LOGS", "PANEL"}, Command::Logs, "panel"},
        {{"/?"}, Command::Help, ""},
        {{"help", "/?"}, Command::Help, ""},
    };
    for (const Case& c : cases) {
        const ParsedArgs p = ParseArguments(c.args);
        EXPECT_EQ(p.error, ArgError::None) << c.args[0] << " " << p.word;
        EXPECT_EQ(p.options.command, c.command) << c.args[0];
        EXPECT_EQ(p.options.log, c.log) << c.args[0];
    }
    // The command word is the one the help and the JSON output know.
    EXPECT_EQ(ParseArguments({"STOP"}).options.commandWord, "stop");
}

TEST(CtlArguments, AcceptedLinesGiveTheirOptions)
{
    ParsedArgs p = ParseArguments({"--json", "start", "--wait-ready", "--timeout=90", "--wait-lock", "0",
                                   "--lang", "zh_tw", "--yes"});
    ASSERT_EQ(p.error, ArgError::None) << p.word;
    EXPECT_EQ(p.options.command, Command::Start);
    EXPECT_TRUE(p.options.json);
    EXPECT_TRUE(p.options.waitReady);
    EXPECT_TRUE(p.options.yes);
    EXPECT_EQ(p.options.timeoutSeconds, 90);
    EXPECT_EQ(p.options.waitLockSeconds, 0);
    EXPECT_EQ(p.options.lang, "zh_tw");

    p = ParseArguments({"status"});
    ASSERT_EQ(p.error, ArgError::None);
    EXPECT_EQ(p.options.timeoutSeconds, 60);
    EXPECT_EQ(p.options.waitLockSeconds, 10);
    EXPECT_FALSE(p.options.json);
    EXPECT_TRUE(p.options.lang.empty());

    for (const char* word : {"stop", "restart", "backup", "ports", "report", "version"}) {
        p = ParseArguments({word});
        EXPECT_EQ(p.error, ArgError::None) << word;
        EXPECT_EQ(std::string(CommandWord(p.options.command)), word);
    }
    EXPECT_EQ(ParseArguments({"--help"}).options.command, Command::Help);
}

TEST(FolderLock, OneHolderAtATimeAndFreeAgainWhenReleased)
{
    test::TempDir dir;
    const std::string file = dir.path() + "quorvel.lock";
    FolderLock first;
    FolderLock second;
    ASSERT_EQ(first.Acquire(file, 0), FolderLock::Outcome::Held);
    // Another open of the same file is another holder, also in this process.
    EXPECT_EQ(second.Acquire(file, 0), FolderLock::Outcome::Busy);
    EXPECT_EQ(second.Acquire(file, 200), FolderLock::Outcome::Busy);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(file, 0), FolderLock::Outcome::Held);
    {
        FolderLock scoped;
        EXPECT_EQ(scoped.Acquire(file, 0), FolderLock::Outcome::Busy);
    }
    second.Release();
    {
        FolderLock scoped;
        EXPECT_EQ(scoped.Acquire(file, 0), FolderLock::Outcome::Held);
    } // the destructor releases it
    EXPECT_EQ(first.Acquire(file, 0), FolderLock::Outcome::Held);
    EXPECT_EQ(FolderLock().Acquire(dir.path() + "missing/quorvel.lock", 0), FolderLock::Outcome::Unavailable);
}

#ifndef _WIN32
// The lock ends with its holder, also one killed outright: a stale lock file never keeps anybody waiting.
TEST(FolderLock, KilledHolderLeavesTheLockFree)
{
    test::TempDir dir;
    const std::string file = dir.path() + "quorvel.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        FolderLock lock;
        const char held = lock.Acquire(file, 0) == FolderLock::Outcome::Held ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');
    FolderLock mine;
    EXPECT_EQ(mine.Acquire(file, 0), FolderLock::Outcome::Busy);
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(mine.Acquire(file, 0), FolderLock::Outcome::Held);
}
#endif

// A program folder with runner/config.ini and a settings file; quorvelctl's path is placed in it.
class CtlRefusal : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox_.os.exePath = dir_.path() + "quorvelctl";
        dir_.Write("runner/config.ini", "[product]\ntitle=Quorvel\n");
        settings_ = dir_.Write("runner/config.user.json", kSettings);
        std::filesystem::copy(test::FsPath(QV_SOURCE_DIR "/runner/languages"),
                              test::FsPath(dir_.path() + "runner/languages"));
    }
    int Run(std::vector<std::string> args)
    {
        out_.str({});
        err_.str({});
        return RunCtl(args, out_, err_);
    }
    // Nothing was written: the settings as they were, no lock file and no other new file (beside config.ini,
    // the settings and the three language packs).
    void ExpectNothingWritten()
    {
        EXPECT_EQ(dir_.Read("runner/config.user.json"), kSettings);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(test::FsPath(dir_.path())))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 5u);
        EXPECT_TRUE(sandbox_.os.commands.empty());
    }

    static constexpr const char* kSettings = "{ \"language\" : \"en\" }\r\n";
    test::Sandbox sandbox_;
    test::TempDir dir_{"qvctl_"};
    std::string settings_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CtlRefusal, BadUsageSaysWhyInTheSavedLanguageAndTouchesNothing)
{
    EXPECT_EQ(Run({"launch"}), ExitUsage);
    EXPECT_NE(err_.str().find("Unknown command \"launch\"."), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("quorvelctl --help"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty()) << out_.str();

    EXPECT_EQ(Run({"start", "--fast", "--lang", "zh_cn"}), ExitUsage);
    EXPECT_NE(err_.str().find("未知的选项“--fast”。"), std::string::npos) << err_.str();

    // With --json the refusal is a document on the standard output as well.
    EXPECT_EQ(Run({"stop", "--wait-ready", "--json"}), ExitUsage);
    EXPECT_NE(out_.str().find("\"exitCode\": 2"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("--wait-ready does not apply to the command stop"), std::string::npos) << out_.str();
    ExpectNothingWritten();
}

TEST_F(CtlRefusal, ReadOnlySettingsFileIsRefusedBeforeAnything)
{
    // No write permission for anybody: read-only for root too, as for every user on Windows.
    std::filesystem::permissions(test::FsPath(settings_), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_EQ(Run({"start"}), ExitUsage);
    EXPECT_NE(err_.str().find("is read-only; nothing was done"), std::string::npos) << err_.str();
    std::filesystem::permissions(test::FsPath(settings_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ExpectNothingWritten();
}

TEST_F(CtlRefusal, FolderThatFailsTheLocationCheckIsRefused)
{
    test::TempDir spaced{"qv ctl_"};
    sandbox_.os.exePath = spaced.path() + "quorvelctl";
    spaced.Write("runner/config.ini", "");
    EXPECT_EQ(Run({"status"}), ExitUsage);
    EXPECT_FALSE(err_.str().empty());
    EXPECT_TRUE(sandbox_.os.commands.empty());
    EXPECT_FALSE(FileExists(spaced.path() + "runner/quorvel.lock"));
}

TEST_F(CtlRefusal, FolderWithoutRunnerIsNotInstalled)
{
    test::TempDir empty{"qvctl_"};
    sandbox_.os.exePath = empty.path() + "quorvelctl";
    EXPECT_EQ(Run({"status", "--lang", "en"}), ExitNotInstalled);
    // No pack to speak English from: the built-in text, naming the folder.
    EXPECT_NE(err_.str().find(DisplayPath(empty.path()) + " "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("config.ini"), std::string::npos) << err_.str();
}

TEST_F(CtlRefusal, LockHeldByAnotherProgramMeansBusyAfterTheWait)
{
    FolderLock other;
    ASSERT_EQ(other.Acquire(dir_.path() + "runner/quorvel.lock", 0), FolderLock::Outcome::Held);
    EXPECT_EQ(Run({"status", "--wait-lock", "0"}), ExitBusy);
    EXPECT_NE(err_.str().find("is working on this program folder"), std::string::npos) << err_.str();
    EXPECT_TRUE(sandbox_.os.commands.empty());
    EXPECT_EQ(dir_.Read("runner/config.user.json"), kSettings);
}

// --wait-lock is a wait: a lock that its holder lets go while quorvelctl waits is taken, and the command runs.
TEST_F(CtlRefusal, LockReleasedDuringTheWaitIsTaken)
{
    FolderLock other;
    ASSERT_EQ(other.Acquire(dir_.path() + "runner/quorvel.lock", 0), FolderLock::Outcome::Held);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // well inside the wait of two minutes
        other.Release();
    });
    const int code = Run({"status", "--wait-lock", "120"});
    holder.join();
    EXPECT_NE(code, ExitBusy) << err_.str();
    EXPECT_EQ(err_.str().find("is working on this program folder"), std::string::npos) << err_.str();
    EXPECT_FALSE(sandbox_.os.commands.empty()); // the start-up's commands ran
}

// From a prompt that is not an administrator's, a command that controls the services is refused with its own code
// before the lock, the settings or any command; one that only looks still runs.
TEST_F(CtlRefusal, ServiceCommandsFromAPromptWithoutElevationAreRefused)
{
    sandbox_.os.elevated = false;
    for (const char* command : {"start", "stop", "restart"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Run({command}), ExitNotElevated);
        EXPECT_NE(err_.str().find("needs administrator rights"), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(std::string("The command ") + command + " "), std::string::npos) << err_.str();
    }
    EXPECT_EQ(Run({"restore", "20261201-0300", "--json"}), ExitNotElevated);
    EXPECT_NE(out_.str().find("\"exitCode\": 8"), std::string::npos) << out_.str();
    ExpectNothingWritten();

    sandbox_.os.fallback = [](const std::string&) { return test::FakePlatform::Answer{}; };
    EXPECT_NE(Run({"status"}), ExitNotElevated) << err_.str();
    EXPECT_FALSE(sandbox_.os.commands.empty());
}

// A command that looks runs no program of the program folder (no runtime detector, whose answer with --yes would
// run an installer; no version command): the services' states only. A backup,
// on the same folder, runs the whole start-up.
TEST_F(CtlRefusal, LookingCommandsRunNothingFromTheProgramFolder)
{
    sandbox_.os.fallback = [](const std::string&) { return test::FakePlatform::Answer{}; };
    auto onlyQueries = [&] {
        for (const std::string& line : sandbox_.os.commands)
            if (line.rfind("sc query ", 0) != 0)
                return line;
        return std::string();
    };
    for (const char* command : {"status", "ports", "report"}) {
        SCOPED_TRACE(command);
        sandbox_.os.commands.clear();
        Run({command, "--yes"});
        EXPECT_EQ(onlyQueries(), "") << out_.str() << err_.str();
        EXPECT_FALSE(sandbox_.os.commands.empty());
    }
    sandbox_.os.commands.clear();
    Run({"backup", "--yes"});
    EXPECT_NE(onlyQueries(), "") << out_.str() << err_.str();
}

TEST_F(CtlRefusal, VersionNeedsNoFolder)
{
    sandbox_.os.exePath = "/nonexistent/quorvelctl";
    EXPECT_EQ(Run({"version", "--json"}), ExitOk);
    EXPECT_NE(out_.str().find("\"version\": \"1.2.6\""), std::string::npos) << out_.str();
}

} // namespace
} // namespace qv::ctl
