// End to end: the environment's services are registered as automatic, so the service tools write the boot unit.
// systemd does not run here: the unit's file is checked and its start done by hand, as systemd would at boot, and
// the product answers afterwards; its stop leaves MySQL with a clean shutdown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/exitcodes.h"
#include "e2e_support.h"

namespace qv::e2e {
namespace {

std::string BootFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> UnitLines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

class BootStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        mysqlPort_ = env_.mysqlPort;
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running"; }

    // The unit's lines of one kind, run one after another by a shell with only the unit's environment.
    void RunByHand(const std::string& unit, const std::string& kind)
    {
        const std::vector<std::string> env = UnitLines(unit, "Environment=");
        ASSERT_EQ(env.size(), 1u) << unit;
        for (std::string line : UnitLines(unit, kind + "=-")) {
            std::string out;
            const int code = Shell("env -i PATH=/usr/bin:/bin /bin/sh -c 'export " + env[0] + "; " + line + "'", &out);
            EXPECT_EQ(code, 0) << line << "\n" << out;
        }
    }

    Environment env_;
    int apachePort_ = 0;
    int mysqlPort_ = 0;
};

TEST_F(BootStartTest, TheUnitsStartBringsTheProductBackAndItsStopIsClean)
{
    std::string output;
    ASSERT_EQ(Shell(env_.root + "quorvelctl start --wait-ready --timeout 120", &output), ctl::ExitOk) << output;
    ASSERT_EQ(Shell(env_.root + "quorvelctl stop", &output), ctl::ExitOk) << output;

    // One unit for the environment's state folder, enabled, starting Apache then MySQL (the panel's Run order).
    const std::string units = env_.stateDir + "/boot/";
    std::vector<std::string> names;
    if (DIR* dir = opendir(units.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name).ends_with(".service"))
                names.push_back(e->d_name);
        closedir(dir);
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(access((units + "multi-user.target.wants/" + names[0]).c_str(), F_OK), 0);
    const std::string unit = BootFileText(units + names[0]);
    const std::vector<std::string> starts = UnitLines(unit, "ExecStart=-");
    ASSERT_EQ(starts.size(), 2u) << unit;
    EXPECT_NE(starts[0].find("start \"apacheqv\""), std::string::npos) << unit;
    EXPECT_NE(starts[1].find("start \"mysqlqv\""), std::string::npos) << unit;

    // The boot: the unit's start by hand, then the product answers.
    const std::string mysqlLog = env_.root + "mysql/data/mysql_error.log";
    const auto from = std::chrono::steady_clock::now();
    RunByHand(unit, "ExecStart");
    const HttpAnswer answer = HttpGet(apachePort_, "/");
    fprintf(stderr, "boot unit's start to the product answering: %.2f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
    EXPECT_GT(answer.status, 0);
    EXPECT_LT(answer.status, 500);
    EXPECT_TRUE(Listening(mysqlPort_));

    // The shutdown: the unit's stop; MySQL's own log says its shutdown completed.
    const std::size_t logFrom = BootFileText(mysqlLog).size();
    RunByHand(unit, "ExecStop");
    EXPECT_FALSE(Listening(apachePort_));
    EXPECT_FALSE(Listening(mysqlPort_));
    EXPECT_NE(BootFileText(mysqlLog).substr(logFrom).find("Shutdown complete"), std::string::npos);
}

} // namespace
} // namespace qv::e2e
