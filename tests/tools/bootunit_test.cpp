// The boot unit of the service tools: written when a service is registered as automatic, starting the automatic
// services in the order they were made automatic and stopping them in the reverse order, removed with the last
// one. systemd does not run here, so the unit's start and stop are done by hand: each ExecStart (ExecStop) line
// run by a shell with nothing but the unit's Environment line.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tools_fixture.h"

namespace {

using namespace qv::test;
using namespace qv::test::tools;

class BootUnit : public ServiceTools {
protected:
    void SetUp() override
    {
        ServiceTools::SetUp();
        units_ = dir_.path() + "units";
        setenv("QV_SYSTEMD_UNIT_DIR", units_.c_str(), 1);
    }
    void TearDown() override
    {
        ServiceTools::TearDown();
        unsetenv("QV_SYSTEMD_UNIT_DIR");
    }

    // The unit files in the unit folder (a state folder has at most one).
    std::vector<std::string> Units() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(units_.c_str())) {
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name).ends_with(".service"))
                    names.push_back(e->d_name);
            closedir(dir);
        }
        return names;
    }
    std::vector<std::string> Lines(const std::string& text, const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line.substr(prefix.size()));
        return found;
    }
    // Runs the unit's lines of one kind as systemd would, one after another, with only the unit's environment.
    void RunByHand(const std::string& unit, const std::string& kind)
    {
        const std::vector<std::string> env = Lines(unit, "Environment=");
        ASSERT_EQ(env.size(), 1u);
        for (std::string line : Lines(unit, kind + "=")) {
            if (line.rfind('-', 0) == 0)
                line.erase(0, 1); // a failure of this line does not end the unit
            const std::string script = "export " + env[0] + "; " + line;
            const RunResult r = RunTool({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "/bin/sh", "-c", script});
            EXPECT_EQ(r.exit, 0) << script << "\n" << r.out;
        }
    }

    std::string units_;
};

TEST_F(BootUnit, StartsTheAutomaticServicesInTheirOrderStopsThemInReverseAndGoesWithTheLast)
{
    const int zetaPort = FreePort();
    const int alphaPort = FreePort();
    ASSERT_EQ(Create("manual", "--port 1").exit, 0);
    EXPECT_TRUE(Units().empty()) << "a demand-start service needs no boot unit";

    // Made automatic first: started first, though its name sorts last.
    ASSERT_EQ(
        Create("zeta", "--port " + std::to_string(zetaPort), {"start=", "auto", "port=", std::to_string(zetaPort)})
            .exit,
        0);
    ASSERT_EQ(
        Create("alpha", "--port " + std::to_string(alphaPort), {"start=", "auto", "port=", std::to_string(alphaPort)})
            .exit,
        0);
    ASSERT_EQ(Units().size(), 1u);
    const std::string name = Units()[0];
    const std::string unit = dir_.Read("units/" + name);
    EXPECT_EQ(Lines(unit, "ExecStart=-"),
              (std::vector<std::string>{"\"" + std::string(QV_STAGE_DIR) + "/net\" start \"zeta\"",
                                        "\"" + std::string(QV_STAGE_DIR) + "/net\" start \"alpha\""}))
        << unit;
    EXPECT_EQ(Lines(unit, "ExecStop=-"),
              (std::vector<std::string>{"\"" + std::string(QV_STAGE_DIR) + "/net\" stop \"alpha\"",
                                        "\"" + std::string(QV_STAGE_DIR) + "/net\" stop \"zeta\""}))
        << unit;
    EXPECT_EQ(Lines(unit, "Environment="), std::vector<std::string>{"\"QV_SERVICE_STATE=" + state_ + "\""});
    EXPECT_EQ(Lines(unit, "WantedBy="), std::vector<std::string>{"multi-user.target"});
    EXPECT_EQ(Lines(unit, "Type="), std::vector<std::string>{"oneshot"});
    // Enabled: the link systemctl enable would make.
    struct stat st {};
    ASSERT_EQ(lstat((units_ + "/multi-user.target.wants/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Other users may read it, as systemd's own units.
    ASSERT_EQ(stat((units_ + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // systemd's own checker (installed by the test command) finds nothing to object to (the net tool is there and
    // runs).
    ASSERT_EQ(access("/usr/bin/systemd-analyze", X_OK), 0) << "systemd-analyze is missing: scripts/install-deps.sh";
    const RunResult verify = RunTool({"/usr/bin/systemd-analyze", "verify", units_ + "/" + name});
    EXPECT_EQ(verify.exit, 0) << verify.out;

    RunByHand(unit, "ExecStart");
    EXPECT_EQ(ScStateWord("zeta"), "RUNNING");
    EXPECT_EQ(ScStateWord("alpha"), "RUNNING");
    EXPECT_EQ(ScStateWord("manual"), "STOPPED");
    RunByHand(unit, "ExecStop");
    EXPECT_EQ(ScStateWord("zeta"), "STOPPED");
    EXPECT_EQ(ScStateWord("alpha"), "STOPPED");

    // One removed: the unit starts the other; the last removed: the unit and its link go.
    ASSERT_EQ(Sc({"delete", "zeta"}).exit, 0);
    EXPECT_EQ(Lines(dir_.Read("units/" + name), "ExecStart=-").size(), 1u);
    ASSERT_EQ(Sc({"delete", "alpha"}).exit, 0);
    EXPECT_TRUE(Units().empty());
    EXPECT_NE(lstat((units_ + "/multi-user.target.wants/" + name).c_str(), &st), 0);
}

} // namespace
