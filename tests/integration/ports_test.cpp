// Port probing with real sockets on the loopback range, and a port move that regenerates the files.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "support/coverage.h"
#include "core/records.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "support/servers.h"
#include "support/fakes.h"
#include "support/sockets.h"

namespace qv::test {
namespace {

int CurrentProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

class PortsIntegration : public ::testing::Test {
protected:
    Sandbox sb;
    void SetUp() override { SetOs(nullptr); } // the real sockets; the debug log stays off
};

TEST_F(PortsIntegration, CheckPortSeesLoopbackListenersOnly)
{
    Listener taken;
    ASSERT_TRUE(taken.ok());
    EXPECT_FALSE(CheckPort(taken.port()));
    const int port = taken.port();
    taken.Close();
    EXPECT_TRUE(CheckPort(port));
}

// Nothing answers on 127.0.0.1, yet the server could not bind the port: it is bound without listening (by a
// program that does not share its address), or held on another address. Both count as taken.
TEST_F(PortsIntegration, PortThatCannotBeBoundIsTaken)
{
    Listener bound("127.0.0.1", 0, 16, /*listen=*/false, /*reuseAddress=*/false);
    ASSERT_TRUE(bound.ok());
    bool socketError = false;
    ASSERT_FALSE(Os().ConnectLoopback(bound.port(), 1000, socketError));
    EXPECT_FALSE(CheckPort(bound.port()));
    const int port = bound.port();
    bound.Close();
    EXPECT_TRUE(CheckPort(port));

    Listener elsewhere("127.0.0.2");
    if (!elsewhere.ok())
        QV_SKIP_UNCOVERED("127.0.0.2 not usable here");
    ASSERT_FALSE(Os().ConnectLoopback(elsewhere.port(), 1000, socketError));
    EXPECT_FALSE(CheckPort(elsewhere.port()));
}

// "Port taken" is judged where the server binds its port, as its written configuration says; the start's report
// and quorvelctl (start, ports) share this one judgement. A port held on another loopback address only is free
// for a server bound to 127.0.0.1 (a probe on every address would call it taken and quorvelctl would then
// disagree with the panel, which starts the server there), and taken for a server that binds every address.
TEST_F(PortsIntegration, PortTakenWhereTheServerBindsIt)
{
    TempDir dir;
    OsEnvironment.Location = dir.path();
    OsEnvironment.RunnerLocation = dir.path() + "runner/";
    ResolveApachePaths();
    Listener elsewhere("127.0.0.2");
    if (!elsewhere.ok())
        QV_SKIP_UNCOVERED("127.0.0.2 not usable here");
    const std::string p = std::to_string(elsewhere.port());
    struct Case {
        const char* what;
        std::string listen;
        bool taken;
    } cases[] = {
        {"bound to 127.0.0.1, held on 127.0.0.2", "Listen 127.0.0.1:" + p + "\n", false},
        {"bound to every address, held on 127.0.0.2", "Listen " + p + "\n", true},
        {"bound to 127.0.0.2 itself", "Listen 127.0.0.2:" + p + "\n", true},
    };
    ApacheConfig.Port = elsewhere.port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("apache/conf/httpd.conf", c.listen);
        EXPECT_EQ(ServerPortTaken(ApacheConfig), c.taken);
    }

    // Held on 127.0.0.1 without listening (nothing answers): taken for the server bound there.
    Listener bound("127.0.0.1", 0, 16, /*listen=*/false, /*reuseAddress=*/false);
    ASSERT_TRUE(bound.ok());
    ApacheConfig.Port = bound.port();
    dir.Write("apache/conf/httpd.conf", "Listen 127.0.0.1:" + std::to_string(bound.port()) + "\n");
    EXPECT_TRUE(ServerPortTaken(ApacheConfig));
    bound.Close();
    EXPECT_FALSE(ServerPortTaken(ApacheConfig));
}

// The holder of a port is named through the OS layer: this test program and its process id.
TEST_F(PortsIntegration, HolderOfAPortIsThisProgram)
{
    Listener taken;
    ASSERT_TRUE(taken.ok());
    const PortHolderInfo holder = Os().FindPortHolder(taken.port());
    bool named = true;
#ifdef _WIN32
    // Wine's TCP table gives no owner (pid 0): the port is seen as held, by a program it cannot name.
    if (holder.kind == PortHolderInfo::Kind::Unknown && holder.pid == 0)
        named = false;
#endif
    if (named) {
        EXPECT_EQ(holder.kind, PortHolderInfo::Kind::Process);
        EXPECT_EQ(holder.pid, CurrentProcessId());
        EXPECT_EQ(holder.program.rfind("test_integration", 0), 0u) << holder.program;
    }
    const int port = taken.port();
    taken.Close();
    EXPECT_EQ(Os().FindPortHolder(port).kind, PortHolderInfo::Kind::None);
}

TEST_F(PortsIntegration, ProbeOfAPortThatDoesNotAnswerIsBounded)
{
    // A listener whose queue is full and that never accepts drops further connection attempts, as a filtered
    // port does: the probe gives up after its bound instead of the system's minutes.
    Listener stuck("127.0.0.1", 0, 0);
    ASSERT_TRUE(stuck.ok());
    std::vector<std::unique_ptr<PendingConnection>> fillers;
    for (int i = 0; i < 4; ++i)
        fillers.push_back(std::make_unique<PendingConnection>(stuck.port()));
    // The answer comes within the probe's bound (a second); a minute is far beyond it on a busy machine and far
    // short of the system's own retries. The port is held, so it is not free.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> free = answer->get_future();
    std::thread([answer, port = stuck.port()] { answer->set_value(CheckPort(port)); }).detach();
    ASSERT_EQ(free.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the probe waited unbounded";
    EXPECT_FALSE(free.get());
}

TEST_F(PortsIntegration, TakenMysqlPortMovesWithItsFiles)
{
    TempDir dir;
    OsEnvironment.Location = dir.path();
    OsEnvironment.RunnerLocation = dir.path() + "runner/";
    ResolvePhpPaths();
    ResolveApachePaths();
    ResolveMysqlPaths();
    ResolveProductPaths();
    for (const char* folder : {"php", "apache/conf", "mysql", "phpmyadmin"})
        std::filesystem::create_directories(dir.path() + folder);
    dir.Write("runner/res/php/php.ini", "mysqli.default_port = %MYSQL_PORT%\n");
    dir.Write("runner/res/mysql/my.ini", "[mysqld]\nport=%MYSQL_PORT%\n");
    dir.Write("runner/res/phpmyadmin/config.inc.php", "$cfg['Servers'][$i]['port'] = '%MYSQL_PORT%';\n");
    dir.Write("quorvel/config/my.php", "<?php\n$config->db->port = '3306';\n");

    Listener taken;
    ASSERT_TRUE(taken.ok());
    MysqlConfig.Port = UserConfiguration.MysqlPort = taken.port();
    UserConfiguration.AutoChangePort = true;

    const int chosen = ChooseServicePort(Server("mysqlqv"), false).port;
    EXPECT_NE(chosen, taken.port());
    EXPECT_GE(chosen, 3307);
    EXPECT_TRUE(CheckPort(chosen));
    EXPECT_EQ(MysqlConfig.Port, chosen);
    EXPECT_EQ(UserConfiguration.MysqlPort, taken.port()); // the user's default follows once the service runs there
    EXPECT_EQ(MessagePanelText(), "已更换端口...");
    const std::string p = std::to_string(chosen);
    EXPECT_EQ(dir.Read("mysql/my.ini"), "[mysqld]\r\nport=" + p + "\r\n");
    EXPECT_EQ(dir.Read("php/php.ini"), "mysqli.default_port = " + p + "\r\n");
    EXPECT_EQ(dir.Read("phpmyadmin/config.inc.php"), "$cfg['Servers'][$i]['port'] = '" + p + "';\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\r\n$config->db->port = '" + p + "';\r\n");
}

TEST_F(PortsIntegration, TakenApachePortMovesToTheFirstFreeOne)
{
    TempDir dir;
    OsEnvironment.Location = dir.path();
    OsEnvironment.RunnerLocation = dir.path() + "runner/";
    ResolveApachePaths();
    std::filesystem::create_directories(dir.path() + "apache/conf");
    dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");

    Listener taken;
    ASSERT_TRUE(taken.ok());
    ApacheConfig.Port = taken.port();
    UserConfiguration.AutoChangePort = true;
    const int chosen = ChooseServicePort(Server("apacheqv"), false).port;
    EXPECT_NE(chosen, taken.port());
    EXPECT_GE(chosen, 80);
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen " + std::to_string(chosen) + "\r\n");
    EXPECT_EQ(MessagePanelText(), "更换端口...");
}

} // namespace
} // namespace qv::test
