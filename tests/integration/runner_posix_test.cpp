// The POSIX OS layer with real processes, sockets and files, and the command runner on top of it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/records.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/posix/process_posix.h"
#include "support/fakes.h"
#include "support/processes_posix.h"
#include "support/sockets.h"

using namespace qv;

namespace {

// The helper program the tests start; its first argument picks what it does (flood, hang, session,
// hopper, argv, cwd, env, fds, exit, signal and so on), and the tests read its printed lines back.
const std::string Child = QV_TESTCHILD;

// Counts the entries of /proc/self/fd, skipping "." and "..". The directory stream's own
// descriptor is counted in every call, so two counts taken this way still compare equal when
// nothing else changed.
int OpenDescriptorCount()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// Writes a small shell script at the relative path and sets mode 0755. The FindProgram tests only
// look at which path is chosen; the script is never run.
void MakeExecutable(const test::TempDir& dir, const std::string& relative)
{
    std::string path = dir.Write(relative, "#!/bin/sh\necho " + relative + "\n");
    chmod(path.c_str(), 0755);
}

// The runner over the native platform, with the program folder in a temporary folder.
class RealRunner : public ::testing::Test {
protected:
    // Records are reset, and the program folder points at a fresh temporary folder, so each test
    // starts from the same state; the runner starts children in that folder.
    void SetUp() override
    {
        ResetRecords();
        OsEnvironment.Location = work.path();
    }
    void TearDown() override
    {
        ResetRecords();
        CommandTimeoutMs = savedTimeout;
    }
    test::TempDir work;
    // Taken when the fixture is built, before a test lowers the limit; TearDown writes it back so
    // a limit of 3000 or 400 ms does not carry over to later tests.
    int savedTimeout = CommandTimeoutMs;
};

// The command entry's example, cmd.exe /c "...", works on Linux through the staged stand-in.
TEST_F(RealRunner, CommandInterpreterStandInRunsTheRestThroughTheShell)
{
    OsEnvironment.Location = std::string(QV_STAGE_DIR) + "/";
    struct Case {
        const char* line;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        {"cmd.exe /c \"echo Hello world!\"", {"Hello world!"}, 0},
        {"cmd.exe /C \"echo a && echo b\"", {"a", "b"}, 0},
        {"cmd.exe /c echo two words", {"two words"}, 0},
        {"cmd.exe /c \"exit 3\"", {}, 3},
        {"cmd.exe dir", {}, 1},
    };
    // "/C" is accepted like "/c"; an unquoted rest is passed as one shell line; "exit 3" hands its
    // status back; without /c nothing runs and the status is 1.
    for (const auto& c : cases) {
        CommandResult result = ExecuteCommands(c.line, CommandWait::No, CommandWindow::Hidden);
        EXPECT_EQ(result.Lines, c.lines) << c.line;
        EXPECT_EQ(result.ExitStatus, c.status) << c.line;
    }
}

TEST_F(RealRunner, LargeOutputOnBothStreamsIsReadWholeWithoutBlocking)
{
    // 5 MiB is far more than a pipe buffer holds, so a reader that drained one stream at a time
    // while the child filled the other would block both for good.
    const long size = 5L * 1024 * 1024;
    ProcessOutput out = NativePlatform().RunProcess(Child + " flood " + std::to_string(size), work.path(), true, 60000);
    EXPECT_FALSE(out.timedOut);
    EXPECT_EQ(out.exitStatus, 0);
    ASSERT_EQ(out.bytes.size(), static_cast<size_t>(size));
    // Only 'o' bytes arrive: the child's standard error is not part of bytes, although both
    // streams carry the same amount.
    EXPECT_EQ(out.bytes.find_first_not_of('o'), std::string::npos); // nothing of standard error mixed in
}

TEST_F(RealRunner, OutputThatNeverEndsIsCutOffAndTheWholeProcessGroupEnded)
{
    // The limit leaves a busy machine time to start the child and its grandchild and print their lines; without
    // it the call would last the children's minute.
    CommandTimeoutMs = 3000;
    // The child prints its own pid and its grandchild's pid, then both keep running until the 3000
    // ms limit ends them.
    CommandResult result = ExecuteCommands(Child + " hang", CommandWait::No, CommandWindow::Hidden);

    ASSERT_EQ(result.Lines.size(), 2u) << "the output read before the limit comes back";
    EXPECT_EQ(result.ExitStatus, 128 + SIGTERM);
    int childPid = std::stoi(result.Lines[0]);
    int grandchildPid = std::stoi(result.Lines[1]);
    EXPECT_TRUE(test::ProcessGone(childPid));
    EXPECT_TRUE(test::WaitAllGone({grandchildPid}))
        << "the grandchild ignores SIGTERM; the group's SIGKILL must end it";
    // waitpid(-1, ...) returning -1 means the runner left no child of this process to reap, zombie
    // or running.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left unreaped";
}

// A grandchild that left the child's process group for a session of its own and keeps the output open: the
// time limit still ends the call, the child and the grandchild.
TEST_F(RealRunner, GrandchildInASessionOfItsOwnIsEndedAtTheLimit)
{
    CommandTimeoutMs = 3000;
    // Both ways the child can behave are run; in each, the two pids it printed must be gone once
    // the call returns.
    for (const char* childDoes : {"wait", "leave"}) {
        SCOPED_TRACE(childDoes);
        CommandResult result = ExecuteCommands(Child + " session " + childDoes, CommandWait::No, CommandWindow::Hidden);
        ASSERT_EQ(result.Lines.size(), 2u);
        EXPECT_TRUE(test::WaitAllGone({std::stoi(result.Lines[0])}));
        EXPECT_TRUE(test::WaitAllGone({std::stoi(result.Lines[1])})) << "the grandchild still holds the output";
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left unreaped";
}

// A descendant that holds the output from a session of its own and forks and exits every few milliseconds is
// ended at the limit too: the search for the output's holders is repeated until a pass finds none.
TEST_F(RealRunner, HoppingDescendantHoldingTheOutputIsEndedAtTheLimit)
{
    // A limit of 400 ms keeps five runs short. The tag carries this test's pid so that
    // EscapedTagged counts only descendants started here, and repeating the run five times gives
    // the hop timing several chances to slip past a single search.
    CommandTimeoutMs = 400;
    const std::string tag = "hop" + std::to_string(getpid());
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        ExecuteCommands(Child + " hopper " + tag, CommandWait::No, CommandWindow::Hidden);
        EXPECT_EQ(test::EscapedTagged(tag), 0u) << "a hopping descendant escaped";
    }
}

TEST_F(RealRunner, ChildThatClosesItsOutputButLingersIsBoundedToo)
{
    // The child closes its output yet stays alive: the end of the output is not taken as the end
    // of the process, so the 300 ms limit still applies and SIGTERM ends it.
    ProcessOutput out = NativePlatform().RunProcess(Child + " closeout", work.path(), true, 300);
    EXPECT_TRUE(out.timedOut);
    EXPECT_EQ(out.exitStatus, 128 + SIGTERM);
}

TEST_F(RealRunner, MissingProgramFailsWithTheOsErrorNumber)
{
    // The message ends with the errno of the failed start after " : "; 2 is ENOENT for a program
    // that is not found.
    try {
        ExecuteCommands("qv-no-such-program --version", CommandWait::Yes, CommandWindow::Hidden);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Failed to execute qv-no-such-program --version : 2");
    }
    // An existing file without the execute bit fails with EACCES instead of ENOENT.
    std::string notExecutable = work.Write("plain.txt", "text");
    try {
        ExecuteCommands(notExecutable, CommandWait::No, CommandWindow::Hidden);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to execute " + notExecutable + " : 13"); // EACCES
    }
}

TEST_F(RealRunner, ArgumentsArriveAsTheWindowsRulesSplitThem)
{
    // Windows rules: quotes inside an argument are removed, "" gives an empty argument,
    // backslashes not before a quote stay as written (a\\b keeps both), and \" gives a literal
    // quote. The helper prints each argument in brackets.
    CommandResult result =
        ExecuteCommands(Child + R"( argv --install mysqlqv --defaults-file="/qv dir/my.ini" "" a\\b "say \"hi\"")",
                        CommandWait::No, CommandWindow::Hidden);
    std::vector<std::string> expected{"[--install]", "[mysqlqv]", "[--defaults-file=/qv dir/my.ini]",
                                      "[]",          R"([a\\b])", R"([say "hi"])"};
    EXPECT_EQ(result.Lines, expected);
}

TEST_F(RealRunner, ChildRunsInTheProgramFolderWithTheToolsFolderFirstOnItsPath)
{
    std::filesystem::create_directories(work.path() + "sub dir");
    CommandResult cwd = ExecuteCommands(Child + " cwd", CommandWait::No, CommandWindow::Hidden);
    ASSERT_EQ(cwd.Lines.size(), 1u);
    // The child prints its folder without a trailing slash, while work.path() ends with one.
    EXPECT_EQ(cwd.Lines[0] + "/", work.path());

    // A working folder written with a trailing backslash is mapped to '/' before the child starts
    // in it.
    ProcessOutput mapped = NativePlatform().RunProcess(Child + " cwd", work.path() + "sub dir\\", true, 5000);
    EXPECT_EQ(mapped.bytes, work.path() + "sub dir\n") << "a workDir written with \\ is mapped";

    CommandResult path = ExecuteCommands(Child + " env PATH", CommandWait::No, CommandWindow::Hidden);
    ASSERT_EQ(path.Lines.size(), 1u);
    // The child's PATH begins with the panel folder followed by ':'.
    EXPECT_EQ(path.Lines[0].rfind(posix::PanelFolder() + ":", 0), 0u) << path.Lines[0];
}

TEST_F(RealRunner, ChildGetsOnlyItsThreeStandardDescriptors)
{
    // Opened without O_CLOEXEC, this descriptor would be inherited by default; the child listing
    // only 0, 1 and 2 shows the runner closes every other descriptor itself.
    int leaked = open("/dev/null", O_RDONLY); // without close-on-exec: the child must still not see it
    CommandResult result = ExecuteCommands(Child + " fds", CommandWait::No, CommandWindow::Hidden);
    close(leaked);
    EXPECT_EQ(result.Lines, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(RealRunner, ExitStatusIsTheExitCodeOr128PlusTheSignal)
{
    EXPECT_EQ(ExecuteCommands(Child + " exit 7", CommandWait::No, CommandWindow::Hidden).ExitStatus, 7);
    // A child killed by signal 9 reports 128 + 9 = 137, the shell's convention.
    EXPECT_EQ(ExecuteCommands(Child + " signal 9", CommandWait::No, CommandWindow::Hidden).ExitStatus, 128 + 9);
}

TEST_F(RealRunner, FiveHundredRunsLeaveNoDescriptorAndNoZombie)
{
    // A first run opens anything the runner opens once per process, so those descriptors are
    // already in the count taken next.
    ExecuteCommands("/bin/true", CommandWait::No,
                    CommandWindow::Hidden); // anything opened once per process is opened now
    int before = OpenDescriptorCount();
    for (int i = 0; i < 500; ++i)
        ExecuteCommands("/bin/true", CommandWait::No, CommandWindow::Hidden);
    // Failed starts are repeated too: a pipe or descriptor left open on the error path would show
    // in the final count.
    for (int i = 0; i < 20; ++i)
        EXPECT_THROW(ExecuteCommands("qv-no-such-program", CommandWait::No, CommandWindow::Hidden), AppError);
    EXPECT_EQ(OpenDescriptorCount(), before);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(RealRunner, ShellCommandRunsThroughTheShell)
{
    // The whole string goes to the shell: "two" is redirected to /dev/null, so only "one" and
    // "three" come back.
    CommandResult result = ExecuteShellCommand("echo one; echo two >/dev/null; echo three");
    EXPECT_EQ(result.Lines, (std::vector<std::string>{"one", "three"}));
}

TEST(SpawnDetached, ReturnsAtOnceAndLeavesNoChildBehind)
{
    test::TempDir dir;
    const std::string marker = dir.path() + "opened";
    const std::string go = dir.path() + "go";
    // The started program writes its arguments only once the test lets it (or gives up after 30 s): had the
    // call waited for it, the file would be there when the call returns.
    ASSERT_TRUE(posix::SpawnDetached("/bin/sh",
                                     {"-c",
                                      "i=0; while [ ! -e \"$2\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
                                      "echo \"$0\" > \"$1\"",
                                      "an address", marker, go}));
    // The marker is still empty because the script is held until the go file exists, so a call
    // that waited for the script would not have returned yet.
    EXPECT_TRUE(dir.Read("opened").empty()) << "not waited for";
    errno = 0;
    // ECHILD shows the caller has no child at all to reap, so the started program was not left as
    // this process's child.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the started program is not the caller's child";
    EXPECT_EQ(errno, ECHILD);
    dir.Write("go", "");
    test::WaitUntil([&] { return !dir.Read("opened").empty(); }, 30000);
    EXPECT_EQ(dir.Read("opened"), "an address\n") << "the arguments arrive as given";
    // A program that cannot be found makes the call return false.
    EXPECT_FALSE(posix::SpawnDetached("qv-no-such-opener", {"x"}));
}

// Watched, a program that fails at once (an opener that finds no browser) is a failure; one that ends well, or
// is still running when the watch ends, is not.
TEST(SpawnDetached, WatchedProgramThatFailsAtOnceIsAFailure)
{
    struct Case {
        const char* script;
        bool expected;
    } cases[] = {{"exit 3", false}, {"kill -9 $$", false}, {"exit 0", true}, {"sleep 3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(posix::SpawnDetached("/bin/sh", {"-c", c.script}, 1000), c.expected);
    }
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "nothing left as the caller's child";
}

TEST(FindProgram, LooksInThePanelFolderThenTheWorkingFolderThenThePath)
{
    test::TempDir dir;
    for (const char* file : {"panel/tool", "work/tool", "path1/tool", "path2/other", "work/solo.exe", "path1/solo",
                             "path1/named.cmd", "path2/named.cmd.exe", "path2/plain.txt"})
        MakeExecutable(dir, file);
    dir.Write("panel/notexec", "x"); // not executable: skipped
    MakeExecutable(dir, "path2/notexec");
    std::filesystem::create_directories(dir.path() + "panel/folder");
    MakeExecutable(dir, "path2/folder");

    const std::string panel = dir.path() + "panel";
    const std::string work = dir.path() + "work/";
    // The path list begins with two empty entries before path1 and path2.
    const std::string path = "::" + dir.path() + "path1:" + dir.path() + "path2";
    struct Case {
        std::string name;
        std::string expected;
    };
    // "tool" exists in panel, work and path1: the panel folder wins. "solo" gives work/solo.exe
    // over path1/solo because ".exe" is tried in each folder before the next folder. panel/notexec
    // (no execute bit) and panel/folder (a directory) are skipped, so path2 gives both. A name
    // containing a separator is returned as written, with backslashes mapped, and is not searched.
    const Case cases[] = {
        {"tool", dir.path() + "panel/tool"},
        {"other", dir.path() + "path2/other"},
        {"solo", dir.path() + "work/solo.exe"},        // ".exe" tried in each place before the next place
        {"named.cmd", dir.path() + "path1/named.cmd"}, // has an extension: no ".exe" added
        {"notexec", dir.path() + "path2/notexec"},
        {"folder", dir.path() + "path2/folder"},
        {"missing", ""},
        {"", ""},
        {"C:\\qv\\apache\\bin\\httpd.exe", "C:/qv/apache/bin/httpd.exe"}, // a path stands as written, mapped
        {"./tool", "./tool"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posix::FindProgram(c.name, panel, work, path), c.expected) << c.name;
    // With no panel folder the working folder comes first; with neither, the first path entry that
    // holds the name.
    EXPECT_EQ(posix::FindProgram("tool", "", work, path), dir.path() + "work/tool");
    EXPECT_EQ(posix::FindProgram("tool", "", "", path), dir.path() + "path1/tool");
}

TEST(FindProgram, ChildPathPutsThePanelFolderFirst)
{
    EXPECT_EQ(posix::ChildPathValue("/opt/qv", "/usr/bin:/bin"), "/opt/qv:/usr/bin:/bin");
    // An empty PATH gives the panel folder alone, with no trailing ':'; a missing PATH still gets
    // the panel folder first and more after it.
    EXPECT_EQ(posix::ChildPathValue("/opt/qv", ""), "/opt/qv");
    EXPECT_EQ(posix::ChildPathValue("/opt/qv", nullptr).rfind("/opt/qv:", 0), 0u);
}

TEST(Files, WriteFileAtomicReplacesTheFileAndKeepsItsMode)
{
    test::TempDir dir;
    std::string path = dir.Write("runner/config.user.json", "old");
    chmod(path.c_str(), 0640);
    int error = -1;
    // The backslash in the path is mapped; the replaced file keeps mode 0640, checked through the
    // permission bits only.
    ASSERT_TRUE(WriteFileAtomic(dir.path() + "runner\\config.user.json", "new contents", &error));
    EXPECT_EQ(dir.Read("runner/config.user.json"), "new contents");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(WriteFileAtomic(dir.path() + "fresh.txt", "", &error));
    EXPECT_TRUE(FileExists(dir.path() + "fresh.txt"));
    // Only the config file is in the folder afterwards: the temporary file used for the
    // replacement does not remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "runner"), {}), 1)
        << "no temporary file left";
}

TEST(Files, WriteFileAtomicFailsCleanlyAndLeavesTheOldFile)
{
    test::TempDir dir;
    dir.Write("blocker", "a file where a folder should be");
    dir.Write("target", "old");
    std::filesystem::create_directories(dir.path() + "folder");
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {dir.path() + "missing/config.user.json", ENOENT},
        {dir.path() + "blocker/config.user.json", ENOTDIR},
        {dir.path() + "folder", EISDIR},
    };
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_FALSE(WriteFileAtomic(c.path, "data", &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }

    // A full disk: writing the temporary file fails part-way.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto savedHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    int error = 0;
    bool written = WriteFileAtomic(dir.path() + "target", "much more than four bytes", &error);
    // The limit and the handler are restored before any expectation is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(dir.Read("target"), "old");
    // Three entries (blocker, target, folder): the failed write left no temporary file beside the
    // target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "no temporary file left";
}

TEST(Files, ReadWholeFileMapsSeparatorsAndReportsErrors)
{
    test::TempDir dir;
    // The length is given explicitly because the literal contains a NUL byte; with CR LF and 0xff
    // it shows bytes are read back unchanged.
    std::string binary("a\0b\r\n\xff", 6);
    dir.Write("php/php.ini", binary);
    std::string bytes;
    int error = 0;
    ASSERT_TRUE(ReadWholeFile(dir.path() + "php\\php.ini", bytes, &error));
    EXPECT_EQ(bytes, binary);
    EXPECT_FALSE(ReadWholeFile(dir.path() + "nothing.ini", bytes, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ReadWholeFile(dir.path() + "php", bytes, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(FileExists(dir.path() + "php")) << "a folder is not a file";
}

TEST(Platform, ConnectLoopbackTellsAListeningPortFromAFreeOne)
{
    test::Listener listener;
    ASSERT_TRUE(listener.ok());
    const int port = listener.port();

    bool socketError = true;
    EXPECT_TRUE(NativePlatform().ConnectLoopback(port, 1000, socketError));
    EXPECT_FALSE(socketError);
    listener.Close();
    // A refused connection answers at once: with an hour's bound, one that waited would run into the test's own
    // time limit. (How long the answer takes: qv_bench, BM_ConnectLoopbackRefused.)
    EXPECT_FALSE(NativePlatform().ConnectLoopback(port, 3600000, socketError));
    EXPECT_FALSE(socketError);
    // Port 0 never connects.
    EXPECT_FALSE(NativePlatform().ConnectLoopback(0, 100, socketError));
}

TEST(Platform, NowIsLocalTimeInDaysSince1899AndTheProgramPathIsReal)
{
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    // 25569 is the number of days between the 1899 epoch and the Unix epoch, and tm_gmtoff shifts
    // UTC to local time; t = 86400 at a zero offset gives 25570.0. The tolerance is 5 seconds
    // expressed in days.
    double expected = 25569.0 + static_cast<double>(t + local.tm_gmtoff) / 86400.0;
    EXPECT_NEAR(NativePlatform().Now(), expected, 5.0 / 86400.0);

    std::string exe = NativePlatform().ExecutablePath();
    EXPECT_EQ(exe.rfind(posix::PanelFolder() + "/", 0), 0u);
    EXPECT_TRUE(FileExists(exe));
}

TEST(Platform, ConsoleIsStandardOutputAndAGoneReaderDoesNotEndTheProgram)
{
    // Flushing first keeps text already buffered for stdout out of the pipe that fd 1 is about to
    // point at.
    std::fflush(stdout);
    int savedOut = dup(1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[1], 1);
    close(fds[1]);
    std::string text(10000, 'x');
    NativePlatform().ConsoleOpen();
    NativePlatform().ConsoleWrite(text);
    std::string got(20000, '\0');
    // 10000 bytes fit in the pipe's buffer, so ConsoleWrite returned before this read; the
    // 20000-byte buffer shows that nothing more than the text arrived.
    ssize_t n = read(fds[0], got.data(), got.size());
    close(fds[0]);
    // The read end is closed, so this write fails with EPIPE; the test process survives only if
    // SIGPIPE does not end it.
    NativePlatform().ConsoleWrite("nobody reads this"); // EPIPE, not SIGPIPE
    dup2(savedOut, 1);
    close(savedOut);
    // The real stdout and the default SIGPIPE action are restored before the assertions, so a
    // failed check still prints to the console.
    signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(n, 10000);
    EXPECT_EQ(got.substr(0, 10000), text);
}

} // namespace
