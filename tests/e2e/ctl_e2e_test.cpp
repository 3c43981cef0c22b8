// End to end: quorvelctl, the console front end, run as a program in an assembled environment against the real
// servers: start with --wait-ready, status as JSON, stop, a start whose port is held (its exit code, its report
// kept for the report command, the port's holder), and the folder lock that makes a second program wait.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ctl/exitcodes.h"
#include "e2e_support.h"
#include "platform/folderlock.h"

namespace qv::e2e {
namespace {

using nlohmann::json;

class CtlEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        mysqlPort_ = env_.mysqlPort;
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running"; }

    // Runs quorvelctl with arguments; output gets its standard output alone, or with the error output too.
    int Ctl(const std::string& arguments, std::string& output, bool withErrors = false)
    {
        const std::string line = env_.root + "quorvelctl " + arguments;
        return Shell(withErrors ? line : "( " + line + " 2>/dev/null )", &output);
    }
    json CtlJson(const std::string& arguments, int& code)
    {
        std::string output;
        code = Ctl(arguments + " --json", output);
        json doc = json::parse(output, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << output;
        EXPECT_EQ(doc.value("exitCode", -1), code) << output;
        return doc;
    }
    static std::string StateOf(const json& doc, const char* server)
    {
        for (const json& s : doc.value("services", json::array()))
            if (s.value("server", "") == server)
                return s.value("state", "");
        return "?";
    }

    Environment env_;
    int apachePort_ = 0;
    int mysqlPort_ = 0;
};

TEST_F(CtlEnvironmentTest, StartWaitsUntilTheProductAnswersStatusTellsItAndStopEndsIt)
{
    int code = -1;
    json doc = CtlJson("status", code);
    EXPECT_EQ(code, ctl::ExitNotInstalled) << doc.dump();
    EXPECT_EQ(StateOf(doc, "apache"), "not installed");

    std::string output;
    code = Ctl("start --wait-ready --timeout 120", output, true);
    ASSERT_EQ(code, ctl::ExitOk) << output;
    // The panel's lines as the window shows them, then the readiness.
    const std::string address = "http://127.0.0.1:" + std::to_string(apachePort_) + "/";
    EXPECT_NE(output.find("Starting......"), std::string::npos) << output;
    EXPECT_NE(output.find(address), std::string::npos) << output;
    EXPECT_NE(output.find(" answers (HTTP "), std::string::npos) << output;
    EXPECT_TRUE(HttpGet(apachePort_, "/").status > 0);

    doc = CtlJson("status", code);
    EXPECT_EQ(code, ctl::ExitOk) << doc.dump();
    EXPECT_EQ(StateOf(doc, "apache"), "running");
    EXPECT_EQ(StateOf(doc, "mysql"), "running");
    EXPECT_EQ(doc["services"][0].value("port", 0), apachePort_);
    EXPECT_EQ(doc["services"][1].value("port", 0), mysqlPort_);
    EXPECT_EQ(doc["addresses"].value("product", "").rfind(address, 0), 0u) << doc.dump();
    // The running services hold their own ports: said as such, not as a conflict, and no exit code for it.
    code = Ctl("ports", output);
    EXPECT_EQ(code, ctl::ExitOk) << output;
    EXPECT_NE(output.find("Port " + std::to_string(apachePort_) + " is used by the running service apacheqv itself."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("is in use"), std::string::npos) << output;

    // Another program working on the folder: a second quorvelctl waits its bound, then says busy.
    {
        FolderLock other;
        ASSERT_EQ(other.Acquire(env_.root + "runner/quorvel.lock", 0), FolderLock::Outcome::Held);
        code = Ctl("stop --wait-lock 1", output, true);
        EXPECT_EQ(code, ctl::ExitBusy) << output;
        EXPECT_TRUE(Listening(apachePort_));
    }

    code = Ctl("stop", output, true);
    EXPECT_EQ(code, ctl::ExitOk) << output;
    EXPECT_FALSE(Listening(apachePort_));
    doc = CtlJson("status", code);
    EXPECT_EQ(code, ctl::ExitFailed) << doc.dump();
    EXPECT_EQ(StateOf(doc, "apache"), "stopped");
}

TEST_F(CtlEnvironmentTest, HeldPortGivesItsExitCodeAndTheReportIsKept)
{
    PortHolder holder(apachePort_); // automatic port change is off
    ASSERT_TRUE(holder.ok());
    const std::string held =
        "Port " + std::to_string(apachePort_) + " is held by test_e2e (pid " + std::to_string(getpid()) + ").";

    int code = -1;
    json doc = CtlJson("start", code);
    EXPECT_EQ(code, ctl::ExitPortHeld) << doc.dump();
    const std::string report = doc.value("report", json::array()).dump();
    EXPECT_NE(report.find("Service apacheqv did not start"), std::string::npos) << report;
    EXPECT_NE(report.find(held), std::string::npos) << report;

    // Kept beside the settings: the report command reads it back.
    std::string output;
    code = Ctl("report", output);
    EXPECT_EQ(code, ctl::ExitOk) << output;
    EXPECT_NE(output.find("The last failed start:"), std::string::npos) << output;
    EXPECT_NE(output.find(held), std::string::npos) << output;

    doc = CtlJson("ports", code);
    EXPECT_EQ(code, ctl::ExitPortHeld) << doc.dump();
    ASSERT_TRUE(doc["ports"].is_array());
    EXPECT_TRUE(doc["ports"][0].value("inUse", false));
    EXPECT_NE(doc["ports"][0].value("holder", "").find("test_e2e"), std::string::npos) << doc.dump();
    EXPECT_FALSE(doc["ports"][1].value("inUse", true));
}

// The waits, bounds and exit codes a script relies on. --wait-ready waits: a product that answers its first asks
// with a server error and then with its page is ready (0). A product that answers only with a server error is not
// ready: --wait-ready gives up after --timeout seconds with 7 and says so. A start that fails with its port free
// (Apache refuses its configuration) is 3, not 4.
TEST_F(CtlEnvironmentTest, WaitReadyWaitsAndItsBoundAndAFailedStartGiveTheirExitCodes)
{
    // The product counts the asks in a file that the web server's user may write (as root it serves as www-data).
    const std::string asked = env_.root + "quorvel/asked.txt";
    std::ofstream(asked, std::ios::trunc) << "0";
    ASSERT_EQ(chmod(asked.c_str(), 0666), 0);
    std::ofstream(env_.root + "quorvel/index.php", std::ios::trunc)
        << "<?php $f = __DIR__ . '/asked.txt'; $n = (int) file_get_contents($f); file_put_contents($f, $n + 1);\n"
           "if ($n < 3) { http_response_code(503); echo 'warming up'; } else { echo 'ok'; }\n";
    std::string output;
    int code = Ctl("start --wait-ready --timeout 120", output, true);
    EXPECT_EQ(code, ctl::ExitOk) << output;
    EXPECT_NE(output.find(" answers (HTTP 200)"), std::string::npos) << output;
    code = Ctl("stop", output, true);
    ASSERT_EQ(code, ctl::ExitOk) << output;

    std::ofstream(env_.root + "quorvel/index.php", std::ios::trunc) << "<?php http_response_code(503); echo 'down';\n";
    code = Ctl("start --wait-ready --timeout 3", output, true);
    EXPECT_EQ(code, ctl::ExitNotReady) << output;
    EXPECT_NE(output.find("did not answer within 3 seconds."), std::string::npos) << output;
    EXPECT_TRUE(Listening(apachePort_)); // running all the same: only the product is not ready
    code = Ctl("stop", output, true);
    ASSERT_EQ(code, ctl::ExitOk) << output;

    std::ofstream(env_.root + "runner/res/apache/conf/httpd.conf", std::ios::app) << "\nQvNoSuchDirective on\n";
    int codeJson = -1;
    json doc = CtlJson("start", codeJson);
    EXPECT_EQ(codeJson, ctl::ExitStartFailed) << doc.dump();
    EXPECT_FALSE(Listening(apachePort_));
}

} // namespace
} // namespace qv::e2e
