// The staged `sc` and `net` tools driving real services (a small test server), each test in its own state
// folder. Every wait is bounded; every service a test starts is stopped and deleted again.
#include <dirent.h>
#include <pwd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/sockets.h"
#include "tools_fixture.h"

namespace {

using namespace qv::test;
using namespace qv::test::tools;

TEST_F(ServiceTools, QueryAndConfigAnswerInTheWindowsLayout)
{
    const std::string bin = kServer + " --port 1";
    ASSERT_EQ(Create("layout", "--port 1").out, "[SC] CreateService SUCCESS\n");

    RunResult q = Sc({"query", "layout"});
    EXPECT_EQ(q.exit, 0);
    EXPECT_EQ(q.out, "\n"
                     "SERVICE_NAME: layout\n"
                     "        TYPE               : 10  WIN32_OWN_PROCESS  \n"
                     "        STATE              : 1  STOPPED \n"
                     "                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
                     "        WIN32_EXIT_CODE    : 0  (0x0)\n"
                     "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
                     "        CHECKPOINT         : 0x0\n"
                     "        WAIT_HINT          : 0x0\n"
                     "\n");

    RunResult qc = Sc({"qc", "layout"});
    EXPECT_EQ(qc.exit, 0);
    EXPECT_EQ(qc.out, "[SC] QueryServiceConfig SUCCESS\n"
                      "\n"
                      "SERVICE_NAME: layout\n"
                      "        TYPE               : 10  WIN32_OWN_PROCESS\n"
                      "        START_TYPE         : 3   DEMAND_START\n"
                      "        ERROR_CONTROL      : 1   NORMAL\n"
                      "        BINARY_PATH_NAME   : " +
                          bin +
                          "\n"
                          "        LOAD_ORDER_GROUP   : \n"
                          "        TAG                : 0\n"
                          "        DISPLAY_NAME       : layout\n"
                          "        DEPENDENCIES       : \n"
                          "        SERVICE_START_NAME : LocalSystem\n"
                          "\n");

    // The account it is told to run as: recorded and shown, not acted on (the servers drop to their own users).
    RunResult config = Sc({"config", "layout", "obj=", "NT SERVICE\\layout"});
    EXPECT_EQ(config.out, "[SC] ChangeServiceConfig SUCCESS\n");
    EXPECT_EQ(config.exit, 0);
    qc = Sc({"qc", "layout"});
    EXPECT_NE(qc.out.find("        SERVICE_START_NAME : NT SERVICE\\layout\n"), std::string::npos) << qc.out;
    EXPECT_EQ(Sc({"config", "layout", "obj="}).exit, 87 & 0xff);
}

TEST_F(ServiceTools, RegistrationKeepsTheCommandLineAsRegistered)
{
    // Quotes and Windows separators stay as written; names are case-insensitive, as on Windows.
    const std::string line = "\"C:\\env\\apache\\bin\\httpd.exe\" -k runservice -n \"a b\"";
    created_.push_back("Paths");
    ASSERT_EQ(RunTool({kSc, "create", "Paths", "binPath=", line, "DisplayName=", "Web server", "start=", "auto"}).exit,
              0);
    std::string qc = Sc({"qc", "PATHS"}).out;
    EXPECT_NE(qc.find("        BINARY_PATH_NAME   : " + line + "\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("        START_TYPE         : 2   AUTO_START\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("        DISPLAY_NAME       : Web server\n"), std::string::npos) << qc;

    RunResult again = RunTool({kSc, "create", "paths", "binPath=", "x"});
    EXPECT_EQ(again.out, "[SC] CreateService FAILED 1073:\n\nThe specified service already exists.\n\n");
    EXPECT_EQ(again.exit, 1073 & 0xff);

    struct stat st {};
    ASSERT_EQ(stat((state_ + "/paths.service").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceTools, BadCreateLinesAreRefused)
{
    const std::string bad = "[SC] CreateService FAILED 87:\n\nThe parameter is incorrect.\n\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"create", "x"}, bad},                                    // no command line
        {{"create", "x", "binPath="}, bad},                        // option without its value
        {{"create", "x", "binPath=", "a", "port=", "70000"}, bad}, // port out of range
        {{"create", "x", "binPath=", "a", "colour=", "red"}, bad},
        {{"create", "x", "binPath=", "a\nb"}, bad}, // would break the registration file
        {{"create", "../x", "binPath=", "a"},
         "[SC] CreateService FAILED 123:\n\nThe filename, directory name, or volume label syntax is incorrect.\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sc(c.args).out, c.out) << c.args.back();
        EXPECT_EQ(Sc({"query", "x"}).out, NoService("EnumQueryServicesStatus:OpenService"));
    }
}

TEST_F(ServiceTools, UnknownNamesAnswerLikeWindows)
{
    const std::string invalid =
        "The service name is invalid.\n\nMore help is available by typing NET HELPMSG 2185.\n\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exit;
    } cases[] = {
        {{kSc, "query", "nosuch"}, NoService("EnumQueryServicesStatus:OpenService"), 1060 & 0xff},
        {{kSc, "qc", "nosuch"}, NoService("OpenService"), 1060 & 0xff},
        {{kSc, "delete", "nosuch"}, NoService("OpenService"), 1060 & 0xff},
        {{kSc, "config", "nosuch", "obj=", "NT SERVICE\\nosuch"}, NoService("OpenService"), 1060 & 0xff},
        {{kNet, "start", "nosuch"}, invalid, 2},
        {{kNet, "stop", "nosuch"}, invalid, 2},
    };
    for (const Case& c : cases) {
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.exit, c.exit) << c.args[1];
    }
    // Asking about a service creates no state folder.
    EXPECT_NE(access(state_.c_str(), F_OK), 0);
}

TEST_F(ServiceTools, StartWaitsForThePortStopEndsItDeleteRemovesIt)
{
    const int port = FreePort();
    const std::string release = dir_.path() + "web-may-listen";
    ASSERT_EQ(
        Create("web", "--port " + std::to_string(port) + " --listen-after " + release, {"port=", std::to_string(port)})
            .exit,
        0);
    EXPECT_EQ(ScStateWord("web"), "STOPPED");

    // The server listens only once the test lets it: until then the service is START_PENDING, `net start` waits,
    // and a query answers all the same (it never waits for the start).
    RunResult start;
    std::atomic<bool> startReturned{false};
    std::thread starter([&] {
        start = Net("start", "web");
        startReturned = true;
    });
    bool sawPending = false;
    for (auto t0 = Clock::now(); ElapsedMs(t0) < 60000 && !sawPending && !startReturned;)
        sawPending =
            Sc({"query", "web"}).out.find("        STATE              : 2  START_PENDING \n") != std::string::npos;
    EXPECT_TRUE(sawPending);
    EXPECT_FALSE(startReturned) << "net start returned before the server listened";
    dir_.Write("web-may-listen", "");
    starter.join();
    EXPECT_EQ(start.out, "The web service is starting.\nThe web service was started successfully.\n\n");
    EXPECT_EQ(start.exit, 0);
    EXPECT_EQ(ScStateWord("web"), "RUNNING");
    EXPECT_TRUE(Accepts(port));

    RunResult again = Net("start", "web");
    EXPECT_EQ(
        again.out,
        "The requested service has already been started.\n\nMore help is available by typing NET HELPMSG 2182.\n\n");
    EXPECT_EQ(again.exit, 2);

    RunResult stop = Net("stop", "web");
    EXPECT_EQ(stop.out, "The web service is stopping.\nThe web service was stopped successfully.\n\n");
    EXPECT_EQ(stop.exit, 0);
    EXPECT_EQ(ScStateWord("web"), "STOPPED"); // right away, as the panel asks
    EXPECT_FALSE(Accepts(port));

    RunResult stopAgain = Net("stop", "web");
    EXPECT_EQ(stopAgain.out,
              "The web service is not started.\n\nMore help is available by typing NET HELPMSG 3521.\n\n");
    EXPECT_EQ(stopAgain.exit, 2);

    EXPECT_EQ(Sc({"delete", "web"}).out, "[SC] DeleteService SUCCESS\n");
    EXPECT_EQ(Sc({"query", "web"}).out, NoService("EnumQueryServicesStatus:OpenService"));
}

TEST_F(ServiceTools, ServiceIsDetachedFromTheCallerAndSurvivesIt)
{
    const int port = FreePort();
    ASSERT_EQ(Create("detach", "--port " + std::to_string(port), {"port=", std::to_string(port)}).exit, 0);
    // A descriptor the caller leaves inheritable must not reach the service.
    int stray = open("/dev/null", O_RDONLY);
    RunResult start = RunTool({kNet, "start", "detach"}, 20000);
    close(stray);
    // Reading the caller's pipe to its end returned with net's exit: nothing else kept the pipe open.
    EXPECT_FALSE(start.timedOut);
    EXPECT_EQ(start.exit, 0);

    pid_t pid = ServicePid("detach");
    ASSERT_GT(pid, 0);
    EXPECT_NE(Log("detach").find("fds: 0 1 2\n"), std::string::npos) << Log("detach");
    EXPECT_NE(getsid(pid), getsid(0));
    EXPECT_EQ(getpgid(pid), pid);
    // The caller (net) is gone; the service runs on.
    EXPECT_EQ(ScStateWord("detach"), "RUNNING");
    EXPECT_TRUE(Accepts(port));
}

TEST_F(ServiceTools, ServiceKilledFromOutsideReadsStoppedAndStartsAgain)
{
    ASSERT_EQ(Create("victim", "").exit, 0);
    ASSERT_EQ(Net("start", "victim").exit, 0);
    pid_t pid = ServicePid("victim");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    EXPECT_TRUE(WaitForState("victim", "STOPPED", 30000));
    EXPECT_NE(Sc({"query", "victim"}).out.find("WIN32_EXIT_CODE    : 1067  (0x42b)"), std::string::npos);
    // The supervisor ended and released the service: a new start runs a new process.
    RunResult start = Net("start", "victim");
    EXPECT_EQ(start.exit, 0) << start.out;
    EXPECT_NE(ServicePid("victim"), pid);
    EXPECT_EQ(ScStateWord("victim"), "RUNNING");
}

TEST_F(ServiceTools, StopForcesAServerThatIgnoresTerm)
{
    ASSERT_EQ(Create("stubborn", "--ignore-term", {"stoptimeout=", "1"}).exit, 0);
    ASSERT_EQ(Net("start", "stubborn").exit, 0);
    pid_t pid = ServicePid("stubborn");
    ASSERT_GT(pid, 0);

    RunResult stop = Net("stop", "stubborn");
    EXPECT_EQ(stop.out, "The stubborn service is stopping.\nThe stubborn service was stopped successfully.\n\n");
    EXPECT_GE(stop.ms, 900); // it waited out the stop bound before it killed
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(ScStateWord("stubborn"), "STOPPED");
    EXPECT_NE(Log("stubborn").find("stubborn did not stop within 1 s; killing it"), std::string::npos);
}

TEST_F(ServiceTools, FailedStartsReportTheLogAndEndStopped)
{
    struct Case {
        const char* name;
        std::string serverArgs;
        std::vector<std::string> options;
        std::string logLine;
    } cases[] = {
        {"quitter", "--exit 3", {}, "test server: cannot start, giving up with code 3\n"},
        {"deaf",
         "--delay-ms 60000",
         {"port=", std::to_string(FreePort()), "starttimeout=", "1", "stoptimeout=", "1"},
         "deaf was not ready within 1 s; stopping it\n"},
        {"missing", "", {}, "cannot run /nonexistent/server: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "missing") {
            created_.push_back(c.name);
            ASSERT_EQ(RunTool({kSc, "create", c.name, "binPath=", "/nonexistent/server --x"}).exit, 0);
        } else {
            ASSERT_EQ(Create(c.name, c.serverArgs, c.options).exit, 0);
        }
        RunResult start = Net("start", c.name);
        std::string head = std::string("The ") + c.name + " service is starting.\nThe " + c.name +
                           " service could not be started.\n\n";
        EXPECT_EQ(start.out.substr(0, head.size()), head) << c.name;
        EXPECT_NE(start.out.find(c.logLine), std::string::npos) << start.out;
        EXPECT_EQ(start.exit, 2) << c.name;
        EXPECT_EQ(ScStateWord(c.name), "STOPPED") << c.name;
    }
}

TEST_F(ServiceTools, ReadinessByNotificationOrByStayingUp)
{
    struct Case {
        const char* name;
        std::string serverArgs;
        std::vector<std::string> options;
        long minMs;
    } cases[] = {
        {"notified", "--notify --delay-ms 800", {"notify=", "yes"}, 700},
        {"plain", "", {}, 400},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Create(c.name, c.serverArgs, c.options).exit, 0);
        RunResult start = Net("start", c.name);
        EXPECT_EQ(start.exit, 0) << c.name << start.out;
        EXPECT_GE(start.ms, c.minMs) << c.name;
        EXPECT_EQ(ScStateWord(c.name), "RUNNING") << c.name;
    }
}

TEST_F(ServiceTools, ConcurrentStartsStartItOnce)
{
    const int port = FreePort();
    ASSERT_EQ(
        Create("twice", "--port " + std::to_string(port) + " --delay-ms 500", {"port=", std::to_string(port)}).exit, 0);
    RunResult a, b;
    std::thread ta([&] { a = Net("start", "twice"); });
    std::thread tb([&] { b = Net("start", "twice"); });
    ta.join();
    tb.join();
    const std::string started = "The twice service was started successfully.";
    const std::string already = "The requested service has already been started.";
    EXPECT_EQ((a.out.find(started) != std::string::npos) + (b.out.find(started) != std::string::npos), 1)
        << a.out << b.out;
    EXPECT_EQ((a.out.find(already) != std::string::npos) + (b.out.find(already) != std::string::npos), 1)
        << a.out << b.out;
    std::string log = Log("twice");
    size_t count = 0;
    for (size_t at = log.find("test server pid "); at != std::string::npos; at = log.find("test server pid ", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

TEST_F(ServiceTools, DeleteOfARunningServiceTakesEffectWhenItStops)
{
    ASSERT_EQ(Create("doomed", "").exit, 0);
    ASSERT_EQ(Net("start", "doomed").exit, 0);
    EXPECT_EQ(Sc({"delete", "doomed"}).out, "[SC] DeleteService SUCCESS\n");
    EXPECT_EQ(ScStateWord("doomed"), "RUNNING");
    RunResult again = Sc({"delete", "doomed"});
    EXPECT_EQ(again.out, "[SC] DeleteService FAILED 1072:\n\nThe specified service has been marked for deletion.\n\n");
    EXPECT_EQ(RunTool({kSc, "create", "doomed", "binPath=", "x"}).exit, 1072 & 0xff);

    EXPECT_EQ(Net("stop", "doomed").exit, 0);
    EXPECT_EQ(Sc({"query", "doomed"}).out, NoService("EnumQueryServicesStatus:OpenService"));
    EXPECT_NE(access((state_ + "/doomed.service").c_str(), F_OK), 0);
}

TEST_F(ServiceTools, StateOthersCanWriteIsRefused)
{
    ASSERT_EQ(Create("guarded", "").exit, 0);
    const std::string folder = state_, reg = state_ + "/guarded.service";
    struct Case {
        const char* what;
        std::string path;
        mode_t mode;
    } cases[] = {
        {"folder writable by others", folder, 0777},
        {"folder writable by its group", folder, 0770},
        {"registration writable by others", reg, 0666},
    };
    for (const Case& c : cases) {
        mode_t before = c.path == folder ? 0700 : 0600;
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {kSc, "query", "guarded"}, {kSc, "qc", "guarded"}, {kNet, "start", "guarded"}}) {
            RunResult r = RunTool(args);
            EXPECT_NE(r.out.find("Refusing the service"), std::string::npos) << c.what << ": " << r.out;
            EXPECT_NE(r.exit, 0) << c.what;
        }
        ASSERT_EQ(chmod(c.path.c_str(), before), 0);
    }
    EXPECT_EQ(Log("guarded"), ""); // nothing was ever started
    if (geteuid() == 0) {
        // As root a folder of another user is refused too: that user could register programs for root.
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        RunResult r = Sc({"query", "guarded"});
        EXPECT_NE(r.out.find("belongs to another user"), std::string::npos) << r.out;
        ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(ScStateWord("guarded"), "STOPPED");
}

} // namespace

namespace qv::test::tools {
namespace {

// Found by fuzzing the registration reader: a registration file that names another service, or no command
// line, was taken as valid; a start would then have acted on the other service's files.
TEST_F(ServiceTools, DamagedRegistrationsAreRefusedAndNeverStarted)
{
    ASSERT_EQ(Create("guarded", "").exit, 0);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"names another service", "name=guarded\nbinPath=" + kServer + "\n"},
        {"empty command line", "name=damaged\nbinPath=\n"},
        {"blank command line", "name=damaged\nbinPath= \t\n"},
        {"no name", "binPath=" + kServer + "\n"},
    };
    for (const Case& c : cases) {
        dir_.Write("state/damaged.service", c.text);
        RunResult r = Net("start", "damaged");
        EXPECT_NE(r.out.find("damaged.service is damaged"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.exit, 0) << c.what;
        EXPECT_NE(Sc({"qc", "damaged"}).exit, 0) << c.what;
    }
    EXPECT_EQ(Log("damaged"), "");
    EXPECT_EQ(ScStateWord("guarded"), "STOPPED");
    unlink((state_ + "/damaged.service").c_str());
}

// The longest accepted name works end to end; longer ones, blanks only and invalid UTF-8 are refused.
TEST_F(ServiceTools, NameLimits)
{
    const std::string longest(247, 'n');
    ASSERT_EQ(Create(longest, "").exit, 0);
    RunResult start = Net("start", longest);
    EXPECT_EQ(start.exit, 0) << start.out;
    EXPECT_EQ(ScStateWord(longest), "RUNNING");
    EXPECT_EQ(Net("stop", longest).exit, 0);
    EXPECT_EQ(ScStateWord(longest), "STOPPED");
    EXPECT_EQ(Sc({"delete", longest}).exit, 0);
    EXPECT_EQ(Sc({"query", longest}).exit, 1060 & 0xFF);

    for (const std::string& bad : {std::string(248, 'n'), std::string("   "), std::string("bad\xC3\x28name"),
                                   std::string("\xED\xA0\x80surrogate")}) {
        RunResult r = Sc({"create", bad, "binPath=", kServer});
        EXPECT_EQ(r.exit, 123) << bad << ": " << r.out;
    }
}

// Service names compare without regard to case beyond ASCII too: "Äpfel" and "äPFEL" are one service, kept in
// files of the folded name. A name whose folded form would not fit a file name is refused.
TEST_F(ServiceTools, NonAsciiNamesCompareWithoutRegardToCase)
{
    const std::string upper = "\xc3\x84pfel", mixed = "\xc3\xa4PFEL", lower = "\xc3\xa4pfel"; // Äpfel, äPFEL
    ASSERT_EQ(Create(upper, "").exit, 0);
    created_.push_back(lower);
    RunResult again = Sc({"create", mixed, "binPath=", kServer});
    EXPECT_EQ(again.exit, 1073 & 0xFF) << again.out;
    struct stat st {};
    EXPECT_EQ(stat((state_ + "/" + lower + ".service").c_str(), &st), 0);
    EXPECT_NE(Sc({"qc", mixed}).out.find("SERVICE_NAME: " + upper + "\n"), std::string::npos);
    EXPECT_EQ(Net("start", mixed).exit, 0);
    EXPECT_EQ(ScStateWord(lower), "RUNNING");
    EXPECT_EQ(Net("stop", upper).exit, 0);
    EXPECT_EQ(Sc({"delete", mixed}).exit, 0);
    EXPECT_EQ(Sc({"query", upper}).exit, 1060 & 0xFF);

    std::string widening;
    for (int i = 0; i < 123; ++i)
        widening += "\xc8\xba"; // Ⱥ: 246 bytes, 369 once folded
    EXPECT_EQ(Sc({"create", widening, "binPath=", kServer}).exit, 123);
}

// Whatever sits in a state file's place, the tools answer at once; a damaged registration is listed as such
// and `sc delete` removes it, as it removes a lock that is not a file.
TEST_F(ServiceTools, DamagedFilesNeverHangAndCanBeDeleted)
{
    ASSERT_EQ(Create("plain", "").exit, 0);
    ASSERT_EQ(mkfifo((state_ + "/plain.state").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((state_ + "/plain.lock").c_str(), 0600), 0);
    // A tool that waited on a pipe would wait for ever (until the minute's limit of RunTool).
    auto start = Clock::now();
    EXPECT_EQ(ScStateWord("plain"), "STOPPED");
    EXPECT_NE(Net("start", "plain").exit, 0) << "a lock that is not a file cannot be taken";
    EXPECT_LT(ElapsedMs(start), 50000);
    RunResult del = Sc({"delete", "plain"});
    EXPECT_EQ(del.exit, 0) << del.out;
    EXPECT_NE(del.out.find("was not a file; removed it"), std::string::npos) << del.out;
    EXPECT_EQ(Sc({"query", "plain"}).exit, 1060 & 0xFF);

    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"named pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"too large",
         [&](const std::string& p) {
             dir_.Write("state/broken.service", "name=broken\nbinPath=" + kServer + "\n" + std::string(70000, '#'));
             (void)p;
         }},
        {"no command line", [&](const std::string&) { dir_.Write("state/broken.service", "name=broken\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(state_ + "/broken.service");
        start = Clock::now();
        RunResult all = Sc({"query"});
        EXPECT_NE(all.out.find("SERVICE_NAME: broken\n        ERROR"), std::string::npos) << all.out;
        EXPECT_NE(Sc({"query", "broken"}).exit, 0);
        EXPECT_NE(Net("start", "broken").exit, 0);
        RunResult r = Sc({"delete", "broken"});
        EXPECT_EQ(r.exit, 0) << r.out;
        EXPECT_NE(r.out.find("Removed its registration"), std::string::npos) << r.out;
        EXPECT_EQ(Sc({"query", "broken"}).exit, 1060 & 0xFF);
        EXPECT_LT(ElapsedMs(start), 50000);
    }
}

// A lock whose place holds something no supervisor can hold (a folder, empty or not, a link to a file, a folder
// or nothing, a named pipe): `sc delete` removes the service and whatever is in the lock's place, never what a
// link points to, and the name can be created, started and deleted again.
TEST_F(ServiceTools, DeleteRemovesWhateverHoldsTheLocksPlace)
{
    dir_.Write("keep/victim.txt", "keep me");
    const std::string keep = dir_.path() + "keep";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"empty folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"folder with content",
         [&](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(mkdir((p + "/inner").c_str(), 0700), 0);
             dir_.Write("state/lockless.lock/inner/file", "x");
             ASSERT_EQ(symlink(keep.c_str(), (p + "/inner/out").c_str()), 0);
         }},
        {"link to a file",
         [&](const std::string& p) { ASSERT_EQ(symlink((keep + "/victim.txt").c_str(), p.c_str()), 0); }},
        {"link to a folder", [&](const std::string& p) { ASSERT_EQ(symlink(keep.c_str(), p.c_str()), 0); }},
        {"dangling link", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/qv", p.c_str()), 0); }},
        {"named pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    const std::string lock = state_ + "/lockless.lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Create("lockless", "").exit, 0);
        c.plant(lock);
        EXPECT_EQ(ScStateWord("lockless"), "STOPPED");
        RunResult del = Sc({"delete", "lockless"});
        EXPECT_EQ(del.exit, 0) << del.out;
        EXPECT_EQ(Sc({"query", "lockless"}).exit, 1060 & 0xFF) << "left marked for deletion";
        struct stat st {};
        EXPECT_NE(lstat(lock.c_str(), &st), 0) << "something is still in the lock's place";
        EXPECT_EQ(dir_.Read("keep/victim.txt"), "keep me");

        RunResult again = Create("lockless", "");
        EXPECT_EQ(again.exit, 0) << again.out;
        EXPECT_EQ(Net("start", "lockless").exit, 0);
        EXPECT_EQ(Net("stop", "lockless").exit, 0);
        EXPECT_EQ(Sc({"delete", "lockless"}).exit, 0);
        EXPECT_EQ(Sc({"query", "lockless"}).exit, 1060 & 0xFF);
    }
}

// Every "worker pid N" of the service's log from offset on.
std::vector<pid_t> Workers(const std::string& log, size_t from = 0)
{
    std::vector<pid_t> pids;
    for (size_t at = log.find("worker pid ", from); at != std::string::npos; at = log.find("worker pid ", at + 1))
        pids.push_back(std::stoi(log.substr(at + 11)));
    return pids;
}

// Everything a service started ends with it: a worker in its group and one that moved to a session of its own,
// on a stop, and when the supervisor itself was killed outright, at the next start or stop.
TEST_F(ServiceTools, EverythingTheServiceStartedEndsWithIt)
{
    ASSERT_EQ(Create("crew", "--workers").exit, 0);
    ASSERT_EQ(Net("start", "crew").exit, 0);
    std::vector<pid_t> pids = Workers(Log("crew"));
    ASSERT_EQ(pids.size(), 2u) << Log("crew");
    pids.push_back(ServicePid("crew"));
    EXPECT_EQ(Net("stop", "crew").exit, 0);
    EXPECT_TRUE(WaitAllGone(pids)) << "a worker outlived its service";

    for (const char* next : {"start", "stop"}) {
        SCOPED_TRACE(next);
        size_t offset = Log("crew").size();
        ASSERT_EQ(Net("start", "crew").exit, 0);
        pids = Workers(Log("crew"), offset);
        ASSERT_EQ(pids.size(), 2u);
        const pid_t supervisor = SupervisorPid("crew");
        ASSERT_GT(supervisor, 0);
        ASSERT_EQ(kill(supervisor, SIGKILL), 0);
        ASSERT_TRUE(WaitAllGone({supervisor}));
        // In a control group of its own the service's survivors keep it RUNNING; without one it reads STOPPED.
        EXPECT_EQ(ScStateWord("crew"), CgroupsHere() ? "RUNNING" : "STOPPED");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (pid_t p : pids)
            EXPECT_FALSE(ProcessGone(p)) << "the workers were meant to survive the killed supervisor until now";
        Net(next, "crew");
        EXPECT_TRUE(WaitAllGone(pids)) << "what the killed supervisor left runs on";
        EXPECT_NE(Log("crew").find("left running by an earlier run of crew"), std::string::npos);
        Net("stop", "crew");
    }
}

// A restart after the supervisor was killed outright: the next start ends what the last run left (here children
// that still accept on the service's port, as a pre-forking web server's do) and waits until it is gone, so that
// the port it checks next is free and the start goes ahead. Eight times in a row.
TEST_F(ServiceTools, RestartAfterAKilledSupervisorWaitsForWhatItEnds)
{
    const std::string port = std::to_string(FreePort());
    ASSERT_EQ(Create("phoenix", "--port " + port + " --children 6", {"port=", port}).exit, 0);
    ASSERT_EQ(Net("start", "phoenix").exit, 0);
    int restarted = 0;
    for (int i = 0; i < 8; ++i) {
        const size_t offset = Log("phoenix").size();
        const pid_t supervisor = SupervisorPid("phoenix");
        ASSERT_GT(supervisor, 0);
        ASSERT_EQ(kill(supervisor, SIGKILL), 0);
        ASSERT_TRUE(WaitAllGone({supervisor}));
        RunResult r = Net("start", "phoenix");
        EXPECT_EQ(r.exit, 0) << "restart " << i << ":\n" << r.out;
        restarted += r.exit == 0;
        if (r.exit != 0) {
            ASSERT_EQ(Net("start", "phoenix").exit, 0);
        }
        EXPECT_NE(Log("phoenix").find("left running by an earlier run of phoenix", offset), std::string::npos);
    }
    EXPECT_EQ(restarted, 8);
    EXPECT_EQ(ScStateWord("phoenix"), "RUNNING");
}

// Nothing a service started outlives it, with a control group of its own (where the system offers one) and
// without: a helper that cleared its environment but stayed in the service's session and group, one that forks
// and exits every few milliseconds in a session of its own, and (as root) a main process that changed its user
// and so lost its death signal. Each is ended by a stop, and, when the supervisor was killed outright, by the
// next start and stop; meanwhile the service never reads STOPPED while its main process lives, nor, with a
// group, while any process of it lives.
TEST_F(ServiceTools, NothingTheServiceStartedOutlivesIt)
{
    struct Kind {
        const char* what;
        std::string args;
        bool mainSurvivesKill;
        bool sweepsAfterKill; // covered without a group once the supervisor was killed (the subreaper is gone)
    };
    std::vector<Kind> kinds = {{"helper without environment", "--helper envless", false, true},
                               {"helper forking and exiting", "--helper hopper", false, false}};
    if (geteuid() == 0 && getpwnam("nobody"))
        kinds.push_back({"main process changing its user", "--become nobody", true, true});
    std::vector<bool> modes = {false};
    if (CgroupsHere())
        modes.push_back(true);
    else if (FullCoverageRequired())
        ADD_FAILURE() << "no control group for a service here: the contained mode is not covered";
    int round = 0;
    for (bool cgroups : modes) {
        UseCgroups(cgroups);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + (cgroups ? ", control group" : ", no control group"));
            const std::string name = "contained" + std::to_string(round++);
            const std::string tag = "qvtag-" + std::to_string(getpid()) + "-" + name;
            ASSERT_EQ(Create(name, kind.args + " --tag " + tag).exit, 0);
            ASSERT_EQ(Net("start", name).exit, 0);
            ASSERT_TRUE(WaitUntil([&] { return ServicePid(name) > 0; }, 30000)) << Log(name);
            EXPECT_EQ(InServiceGroup(ServicePid(name)), cgroups) << "the service's process and its group";
            EXPECT_EQ(Net("stop", name).exit, 0);
            EXPECT_EQ(EscapedTagged(tag), 0u) << "after a stop";

            // Without a group, once the supervisor is gone, only repeated passes over /proc chase a helper that
            // forks and exits: likely, but on a busy machine whose pids wrap around not sure, to catch it.
            for (const char* next : {"start", "stop"}) {
                if (!cgroups && !kind.sweepsAfterKill)
                    break;
                SCOPED_TRACE(next);
                ASSERT_EQ(Net("start", name).exit, 0);
                const pid_t supervisor = SupervisorPid(name);
                ASSERT_GT(supervisor, 0);
                ASSERT_EQ(kill(supervisor, SIGKILL), 0);
                ASSERT_TRUE(WaitAllGone({supervisor}));
                const std::string state = ScStateWord(name);
                if (kind.mainSurvivesKill || (cgroups && !TaggedProcesses(tag).empty())) {
                    EXPECT_EQ(state, "RUNNING") << "a process of the service lives";
                }
                RunResult r = Net(next, name);
                // A stop of what reads STOPPED says it is not started, and ends what is left all the same.
                EXPECT_EQ(r.exit, std::string(next) == "start" || state == "RUNNING" ? 0 : 2) << r.out;
                Net("stop", name);
                EXPECT_EQ(EscapedTagged(tag), 0u) << "after a killed supervisor, a " << next << " and a stop";
            }
        }
    }
}

// While the lock is held the state file decides nothing on its own: a foreign or cut state file never gets a
// process signalled because it names its pid, and the tools answer at once with a clear line.
TEST_F(ServiceTools, ForeignStateFileNeverGetsAProcessSignalled)
{
    // Start and stop bounds of two minutes: a tool that waited them out instead of answering would show.
    ASSERT_EQ(Create("held", "", {"starttimeout=", "120", "stoptimeout=", "120"}).exit, 0);
    ASSERT_EQ(Net("start", "held").exit, 0);
    const pid_t supervisor = SupervisorPid("held");
    ASSERT_GT(supervisor, 0);

    pid_t bystander = fork();
    ASSERT_GE(bystander, 0);
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    const std::string foreign =
        "state=4\nsupervisor=" + std::to_string(bystander) + "\nservice=" + std::to_string(bystander) + "\nexit=0\n";
    for (const std::string& text : {foreign, std::string("sta")}) {
        dir_.Write("state/held.state", text);
        auto start = Clock::now();
        EXPECT_EQ(ScStateWord("held"), "START_PENDING") << text;
        RunResult stop = Net("stop", "held");
        EXPECT_NE(stop.exit, 0) << stop.out;
        EXPECT_NE(stop.out.find("does not name the process that holds the service's lock"), std::string::npos)
            << stop.out;
        EXPECT_LT(ElapsedMs(start), 50000);
        int status = 0;
        EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0) << "the process the file named was signalled";
    }
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);

    // The supervisor, proven by its lock, still stops the service.
    ASSERT_EQ(kill(supervisor, SIGTERM), 0);
    EXPECT_TRUE(WaitForState("held", "STOPPED", 30000));
}

// A chatty service cannot fill the disk: its output passes through the supervisor, which rotates the log at
// 1 MiB and keeps three older generations.
TEST_F(ServiceTools, ServiceLogIsBoundedWhileItRuns)
{
    ASSERT_EQ(Create("chatty", "--chatter 6000000").exit, 0);
    ASSERT_EQ(Net("start", "chatty").exit, 0);
    const std::string log = state_ + "/chatty.log";
    auto size = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    WaitUntil([&] { return size(log + ".3") >= 0; }, 60000, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long total = 0;
    for (const std::string& file : {log, log + ".1", log + ".2", log + ".3"}) {
        long bytes = size(file);
        EXPECT_GE(bytes, 0) << file;
        EXPECT_LE(bytes, (1L << 20) + 65536) << file;
        total += bytes;
    }
    EXPECT_EQ(size(log + ".4"), -1L);
    EXPECT_LT(total, 5L << 20);
    EXPECT_EQ(ScStateWord("chatty"), "RUNNING");
    EXPECT_EQ(Net("stop", "chatty").exit, 0);
    EXPECT_NE(Log("chatty").find("chatty stopped"), std::string::npos) << "the notes go on in the fresh log";
}

// The log never writes into another file and stays bounded: a log that is another name of a file (a hard link)
// is replaced by a new log, the other file untouched; a rotation that cannot move the log (folders in the places
// of the older generations) drops what the log holds instead, and the log says so.
TEST_F(ServiceTools, LogNeverWritesIntoAnotherFileAndStaysBoundedWhenItCannotRotate)
{
    ASSERT_EQ(Create("linked", "").exit, 0);
    const std::string victim = dir_.Write("victim", "keep me");
    ASSERT_EQ(link(victim.c_str(), (state_ + "/linked.log").c_str()), 0);
    ASSERT_EQ(Net("start", "linked").exit, 0);
    EXPECT_EQ(Net("stop", "linked").exit, 0);
    EXPECT_EQ(dir_.Read("victim"), "keep me");
    EXPECT_NE(Log("linked").find("test server pid"), std::string::npos) << Log("linked");
    EXPECT_NE(Log("linked").find("the tools started a new log in its place"), std::string::npos) << Log("linked");

    const std::string port = std::to_string(FreePort());
    ASSERT_EQ(Create("stuck", "--chatter 3500000 --port " + port, {"port=", port}).exit, 0);
    for (const std::string generation : {".1", ".2", ".3"})
        dir_.Write("state/stuck.log" + generation + "/keep", "x");
    ASSERT_EQ(Net("start", "stuck").exit, 0);
    // It listens once all of its output is written; the supervisor copies the last of it moments later.
    WaitUntil([&] { return Log("stuck").find("listening on " + port) != std::string::npos; }, 30000, 50);
    EXPECT_NE(Log("stuck").find("the log could not be rotated (cannot rename "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((state_ + "/stuck.log").c_str(), &st), 0);
    EXPECT_LE(st.st_size, (1L << 20) + 65536);
    EXPECT_EQ(dir_.Read("state/stuck.log.1/keep"), "x");
    EXPECT_EQ(ScStateWord("stuck"), "RUNNING");
}

// Readiness by port counts only the service's own listener. A port another program already holds makes the
// start fail at once with a line naming the holder, and the service never runs; another program's listener
// that appears while the service is starting fails the start too, instead of being taken for the service's.
TEST_F(ServiceTools, PortHeldByAnotherProgramFailsTheStart)
{
    const std::string holder = "(process " + std::to_string(getpid()) + ")";
    {
        Listener listener;
        ASSERT_TRUE(listener.ok());
        const std::string port = std::to_string(listener.port());
        // A start bound of an hour: a start that waited it out instead of failing at once would run into the
        // test's own time limit.
        ASSERT_EQ(Create("taken", "--port " + port, {"port=", port, "starttimeout=", "3600"}).exit, 0);
        RunResult r = Net("start", "taken");
        EXPECT_EQ(r.exit, 2) << r.out;
        EXPECT_NE(r.out.find("Port " + port + " on 127.0.0.1 is in use by "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(holder + "; taken was not started."), std::string::npos) << r.out;
        EXPECT_EQ(ScStateWord("taken"), "STOPPED");
        EXPECT_EQ(Log("taken").find("test server pid"), std::string::npos) << "the service was started";
    }

    const int port = FreePort();
    ASSERT_EQ(Create("late", "--delay-ms 300000",
                     {"port=", std::to_string(port), "starttimeout=", "3600", "stoptimeout=", "2"})
                  .exit,
              0);
    // The start bound is an hour: a start that waited it out would run into the test's own time limit.
    RunResult r;
    std::thread start([&] { r = Net("start", "late"); });
    WaitUntil([&] { return Log("late").find("started late") != std::string::npos; }, 60000);
    Listener listener("127.0.0.1", port);
    start.join();
    ASSERT_TRUE(listener.ok());
    EXPECT_EQ(r.exit, 2) << r.out;
    EXPECT_NE(r.out.find("port " + std::to_string(port) + " on 127.0.0.1 is in use by "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(holder + ", not by late; stopping it"), std::string::npos) << r.out;
    EXPECT_EQ(ScStateWord("late"), "STOPPED");
}

// Readiness by port counts every holder of the port: another program that listens on it at the same moment as the
// service (here on 127.0.0.2, which the loopback probe does not reach, so the service's own socket answers
// first) fails the start, although a lookup of the first holder would name the service.
TEST_F(ServiceTools, AnyForeignHolderOfThePortFailsTheStart)
{
    const int port = FreePort();
    const std::string go = dir_.path() + "go";
    ASSERT_EQ(Create("twin", "--port " + std::to_string(port) + " --listen-after " + go,
                     {"port=", std::to_string(port), "starttimeout=", "120", "stoptimeout=", "2"})
                  .exit,
              0);
    RunResult r;
    std::thread start([&] { r = Net("start", "twin"); });
    WaitUntil([&] { return ServicePid("twin") != 0; }, 60000);
    // Forked after the service started, so that its pid is the higher one.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t intruder = fork();
    if (intruder == 0) {
        Listener other("127.0.0.2", port);
        char c = other.ok() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(c, 'y');
    EXPECT_GT(intruder, ServicePid("twin"));
    dir_.Write("go", "");
    start.join();
    kill(intruder, SIGKILL);
    waitpid(intruder, nullptr, 0);
    EXPECT_EQ(r.exit, 2) << r.out;
    EXPECT_NE(r.out.find("(process " + std::to_string(intruder) + "), not by twin; stopping it"), std::string::npos)
        << r.out;
    EXPECT_EQ(ScStateWord("twin"), "STOPPED");
}

// Storms and cycles: twenty starts at once start it once, twenty stops at once leave it stopped, and start/stop
// cycles leave no process, no state and no temporary file behind.
TEST_F(ServiceTools, StormsAndCyclesStayStable)
{
    const int port = FreePort();
    ASSERT_EQ(Create("storm", "--port " + std::to_string(port), {"port=", std::to_string(port)}).exit, 0);
    const int kCycles = 300;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(Net("start", "storm").exit, 0) << "cycle " << i;
        ASSERT_EQ(Net("stop", "storm").exit, 0) << "cycle " << i;
    }
    std::vector<RunResult> starts(20), stops(20);
    std::vector<std::thread> threads;
    for (auto& r : starts)
        threads.emplace_back([&r, this] { r = Net("start", "storm"); });
    for (auto& t : threads)
        t.join();
    int started = 0;
    for (const auto& r : starts) {
        started += r.exit == 0;
        EXPECT_TRUE(r.exit == 0 || r.out.find("already been started") != std::string::npos) << r.out;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ScStateWord("storm"), "RUNNING");
    const pid_t service = ServicePid("storm");
    threads.clear();
    for (auto& r : stops)
        threads.emplace_back([&r, this] { r = Net("stop", "storm"); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ScStateWord("storm"), "STOPPED");
    EXPECT_TRUE(WaitAllGone({service}));
    EXPECT_FALSE(Accepts(port));
    for (const auto& name : {".tmp.", ".new."}) {
        DIR* d = opendir(state_.c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            EXPECT_EQ(std::string(e->d_name).find(name), std::string::npos) << e->d_name;
        if (d)
            closedir(d);
    }
}

} // namespace
} // namespace qv::test::tools
