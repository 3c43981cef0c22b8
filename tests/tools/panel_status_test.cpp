// The panel's own status queries (GetServiceStatus, checkSevicePath) through the real command runner against
// the staged tools: the lines the panel looks for and the lines the tools print cannot drift apart.
#include "support/servers.h"
#include "tools_fixture.h"

#include "core/records.h"
#include "exec/runner.h"
#include "services/services.h"

namespace {

using namespace qv::test::tools;
using qv::CommandWait;
using qv::CommandWindow;
using qv::EnglishStateWord;
using qv::test::Server;

class PanelOverTools : public ServiceTools {
protected:
    void SetUp() override
    {
        ServiceTools::SetUp();
        qv::ResetRecords();
        qv::OsEnvironment.Location = std::string(QV_STAGE_DIR) + "/"; // the runner's working folder
        qv::ApacheConfig.ServiceName = "apacheqvt";
        qv::ApacheConfig.Exe = kServer;
    }
    void TearDown() override
    {
        qv::ResetRecords();
        ServiceTools::TearDown();
    }
};

TEST_F(PanelOverTools, StatusWordsFollowTheServiceThroughItsLife)
{
    const int port = FreePort();
    const std::string name = qv::ApacheConfig.ServiceName;
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "failed");
    const std::string release = dir_.path() + "may-listen";
    ASSERT_EQ(Create(name, "--port " + std::to_string(port) + " --listen-after " + release,
                     {"port=", std::to_string(port)}).exit, 0);
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "stopped");
    EXPECT_EQ(EnglishStateWord(qv::ApacheConfig.Status), "stopped");
    EXPECT_TRUE(qv::checkSevicePath(Server(name)));
    qv::ApacheConfig.Exe = std::string(QV_STAGE_DIR) + "/elsewhere/qv_test_server";
    EXPECT_FALSE(qv::checkSevicePath(Server(name)));

    // Asked while the service starts, the panel sees PENDING, asks again and ends with the outcome. The server
    // listens once the test lets it, shortly after the panel started asking.
    std::thread starter([&] { RunTool({kNet, "start", name}); });
    bool pending = WaitForState(name, "START_PENDING", 60000);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dir_.Write("may-listen", "");
    });
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "running");
    releaser.join();
    starter.join();
    EXPECT_TRUE(pending);

    qv::ExecuteCommands("net stop " + name, CommandWait::No, CommandWindow::Hidden);
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "stopped");
    qv::ExecuteCommands("net start " + name, CommandWait::No, CommandWindow::Hidden);
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "running");
    qv::ExecuteCommands("net stop " + name, CommandWait::No, CommandWindow::Hidden);
    qv::ExecuteCommands("sc delete " + name, CommandWait::No, CommandWindow::Hidden);
    EXPECT_EQ(EnglishStateWord(qv::GetServiceStatus(Server(name))), "failed");
}

} // namespace
