// End to end: a second MariaDB started by hand on the environment's data folder holds it when quorvelctl starts
// the services: the start names that process, leaves it running when the question is answered No, and ends it
// (a clean shutdown, as its own log says) and starts MySQL when answered Yes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ctl/exitcodes.h"
#include "e2e_support.h"

namespace qv::e2e {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Alive(int pid)
{
    // A zombie counts as gone: its /proc entry says so.
    if (kill(pid, 0) != 0)
        return false;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

template <class Done> bool WaitUntil(Done done, int seconds)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        if (done())
            return true;
    return done();
}

class LeftoverServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        mysqlPort_ = env_.mysqlPort;
        handPort_ = FreePort(mysqlPort_ + 1);
        ASSERT_GT(handPort_, 0);
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override
    {
        if (handPid_ > 0 && Alive(handPid_))
            kill(handPid_, SIGKILL);
        EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running";
    }
    int Ctl(const std::string& arguments, std::string& output)
    {
        return Shell(env_.root + "quorvelctl " + arguments, &output);
    }

    Environment env_;
    int apachePort_ = 0;
    int mysqlPort_ = 0;
    int handPort_ = 0;
    int handPid_ = 0;
};

TEST_F(LeftoverServerTest, ASecondServerOnTheDataFolderIsNamedAndEndedOnlyWithYes)
{
    std::string output;
    // The first start makes the data folder; then both services stop cleanly.
    ASSERT_EQ(Ctl("start --wait-ready --timeout 120", output), ctl::ExitOk) << output;
    ASSERT_EQ(Ctl("stop", output), ctl::ExitOk) << output;

    // A second copy started by hand on the same data folder, on a port and socket of its own.
    const std::string handLog = env_.root + "hand.err";
    const std::string line = "/usr/sbin/mariadbd --defaults-file=" + env_.root + "mysql/my.ini" +
                             (geteuid() == 0 ? " --user=mysql" : "") + " --port=" + std::to_string(handPort_) +
                             " --socket=" + env_.root + "mysql/run/hand.sock --pid-file=" + env_.root +
                             "mysql/run/hand.pid --log-error=" + handLog;
    ASSERT_EQ(
        Shell("touch " + handLog + " && chmod 666 " + handLog + " && " + line + " </dev/null >/dev/null 2>&1 & echo $!",
              &output),
        0);
    handPid_ = std::stoi(output);
    ASSERT_TRUE(WaitUntil([&] { return Listening(handPort_); }, 60)) << ReadText(handLog);
    const std::string named = "Process " + std::to_string(handPid_) +
                              " (mariadbd) still holds the data folder of "
                              "service mysqlqv";

    // Answered No: named, left running, MySQL not started.
    int code = Ctl("start", output);
    EXPECT_EQ(code, ctl::ExitStartFailed) << output;
    EXPECT_NE(output.find(named), std::string::npos) << output;
    EXPECT_NE(output.find("End process " + std::to_string(handPid_) + " (mariadbd) so that service mysqlqv can start?"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("quorvelctl start --yes"), std::string::npos) << output;
    EXPECT_TRUE(Alive(handPid_));
    EXPECT_FALSE(Listening(mysqlPort_));

    // Answered Yes: ended with a clean shutdown, then MySQL starts on the data folder.
    code = Ctl("start --yes --wait-ready --timeout 120", output);
    EXPECT_EQ(code, ctl::ExitOk) << output;
    EXPECT_NE(output.find("Process " + std::to_string(handPid_) + " (mariadbd) has ended."), std::string::npos)
        << output;
    EXPECT_FALSE(Alive(handPid_));
    EXPECT_NE(ReadText(handLog).find("Shutdown complete"), std::string::npos) << ReadText(handLog);
    EXPECT_TRUE(Listening(mysqlPort_));
    ASSERT_EQ(Ctl("stop", output), ctl::ExitOk) << output;
}

} // namespace
} // namespace qv::e2e
