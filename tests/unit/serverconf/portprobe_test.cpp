// Port probing and the automatic port change: which ports are probed, which one is taken, what the message line
// says and which files follow.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/servers.h"
#include "core/error.h"
#include "core/messages.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "serverconf_fixture.h"

namespace qv::test {
namespace {

class PortProbeTest : public ServerConfTest {};

TEST_F(PortProbeTest, CheckPortTrace)
{
    sb.os.busyPorts = {3306};
    EXPECT_TRUE(CheckPort(80));
    EXPECT_FALSE(CheckPort(3306));
    sb.os.socketFails = true;
    EXPECT_TRUE(CheckPort(3306)); // no socket: the port counts as free
    EXPECT_EQ(Trace(), (std::vector<std::string>{"> CheckPort:80: true", "> CheckPort:3306: false",
                                                 "Client socket error!", "> CheckPort:3306: true"}));
}

// A port nothing answers on but that cannot be bound (held on another address, bound without listening,
// reserved) is taken: the search moves on and the debug log says why.
TEST_F(PortProbeTest, PortThatCannotBeBoundIsTaken)
{
    sb.os.unbindable = {{80, 98}};
    EXPECT_FALSE(CheckPort(80));
    EXPECT_TRUE(CheckPort(81, std::vector<std::string>{"0.0.0.0", "::"}));
    EXPECT_EQ(sb.os.binds, (std::vector<std::pair<int, bool>>{{80, false}, {81, false}, {81, true}}));
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0], "> CheckPort:80: false");
    EXPECT_EQ(trace[1].rfind("  CheckPort cannot bind: 0.0.0.0:80 ", 0), 0u) << trace[1];
    EXPECT_NE(trace[1].find("(98)"), std::string::npos) << trace[1];
    EXPECT_EQ(trace[2], "> CheckPort:81: true");

    sb.os.binds.clear();
    sb.os.busyPorts = {3306};
    EXPECT_FALSE(CheckPort(3306)); // answered on the loopback address: no bind needed
    EXPECT_TRUE(sb.os.binds.empty());

    UserConfiguration.AutoChangePort = true;
    ApacheConfig.Port = 8080;
    PortChoice choice = ChooseServicePort(Server("apacheqv"), false);
    EXPECT_EQ(choice.port, 8080);
    EXPECT_EQ(choice.takenOldPort, 0); // 8080 was free: nothing to tell
    sb.os.unbindable[8080] = 13;
    choice = ChooseServicePort(Server("apacheqv"), false);
    EXPECT_EQ(choice.port, 81); // 80 cannot be bound either
    EXPECT_EQ(choice.takenOldPort, 8080);
}

// Where a server binds its port, read from the configuration file the panel wrote: the probe binds there.
TEST_F(PortProbeTest, ServerBindAddressesAsItsConfigurationSays)
{
    using Addresses = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* service;
        const char* file;
        Addresses addresses;
    } cases[] = {
        {"Listen with a port only", "apacheqv", "Listen 80\r\n", {"0.0.0.0", "::"}},
        {"Listen on addresses",
         "apacheqv",
         "Listen 127.0.0.1:80\nListen [::1]:80\nlisten 127.0.0.1:80 http\n",
         {"127.0.0.1", "::1"}},
        {"Listen through a defined variable", "apacheqv", "Define HOST 10.0.0.5\nListen ${HOST}:80\n", {"10.0.0.5"}},
        {"Listen on a host name", "apacheqv", "Listen localhost:80\nListen www.example:80\n", {"127.0.0.1", "0.0.0.0"}},
        {"no Listen", "apacheqv", "ServerName x\n", {"0.0.0.0", "::"}},
        {"no bind-address", "mysqlqv", "[mysqld]\nport=3306\n", {"0.0.0.0", "::"}},
        {"loopback bind-address", "mysqlqv", "[mysqld]\nbind-address=127.0.0.1\n", {"127.0.0.1"}},
        {"localhost", "mysqlqv", "[mysqld]\nbind-address=localhost\n", {"127.0.0.1"}},
        {"star and ::", "mysqlqv", "[mysqld]\nbind-address=*\n", {"0.0.0.0", "::"}},
        {"a list", "mysqlqv", "[mysqld]\nbind-address=127.0.0.1, ::1\n", {"127.0.0.1", "::1"}},
        {"every IPv4 address", "mysqlqv", "[mysqld]\nbind-address=0.0.0.0\n", {"0.0.0.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool apache = std::string(c.service) == "apacheqv";
        dir.Write(apache ? "apache/conf/httpd.conf" : "mysql/my.ini", c.file);
        EXPECT_EQ(ServerBindAddresses(Server(c.service)), c.addresses);
    }
    std::remove((dir.path() + "mysql/my.ini").c_str());
    EXPECT_EQ(ServerBindAddresses(Server("mysqlqv")), Addresses{"0.0.0.0"});
}

// MySQL bound to the loopback address: its port is probed there, not on every address, so a port that another
// program holds on another address only does not move the service.
TEST_F(PortProbeTest, PortIsBoundWhereTheServerBindsIt)
{
    UserConfiguration.AutoChangePort = true;
    dir.Write("mysql/my.ini", "[mysqld]\nport=3306\nbind-address=127.0.0.1\n");
    PortChoice choice = ChooseServicePort(Server("mysqlqv"), false);
    EXPECT_EQ(choice.port, 3306);
    EXPECT_EQ(sb.os.bindsAt, (std::vector<std::pair<int, std::string>>{{3306, "127.0.0.1"}}));
    EXPECT_TRUE(sb.os.binds.empty());

    // Where that bind fails, the port is taken and the log names the address.
    sb.os.unbindable[3306] = 98;
    sb.os.console.clear();
    EXPECT_FALSE(CheckPort(3306, std::vector<std::string>{"127.0.0.1"}));
    EXPECT_FALSE(CheckPort(3306, std::vector<std::string>{"::1"}));
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[1].rfind("  CheckPort cannot bind: 127.0.0.1:3306 ", 0), 0u) << trace[1];
    EXPECT_EQ(trace[3].rfind("  CheckPort cannot bind: [::1]:3306 ", 0), 0u) << trace[3];
}

TEST_F(PortProbeTest, ChoosesThePort)
{
    struct Case {
        const char* what;
        const char* service;
        int oldPort;
        bool autoChange;
        bool secondAttempt;
        std::set<int> busy;
        int chosen;
        std::vector<int> probes;
        const char* appended;
    } cases[] = {
        {"change off: nothing probed", "apacheqv", 80, false, false, {80}, 80, {}, "端口:80..."},
        {"free port kept", "apacheqv", 80, true, false, {}, 80, {80}, "端口:80..."},
        {"taken 80 moves to 81", "apacheqv", 80, true, false, {80}, 81, {80, 81}, "更换端口..."},
        {"search starts at 80", "apacheqv", 8080, true, false, {8080}, 80, {8080, 80}, "更换端口..."},
        {"old port passed over", "apacheqv", 81, true, false, {80, 81}, 82, {81, 80, 82}, "更换端口..."},
        {"second attempt gives 80 up unprobed", "apacheqv", 80, true, true, {}, 81, {81}, "更换端口..."},
        {"mysql change off", "mysqlqv", 3306, false, true, {3306}, 3306, {}, "端口:3306..."},
        {"mysql 3306 skips 3307", "mysqlqv", 3306, true, false, {3306}, 3308, {3306, 3308}, "已更换端口..."},
        {"mysql searches from 3307", "mysqlqv", 3310, true, false, {3310}, 3307, {3310, 3307}, "已更换端口..."},
        // Ending on the old port moves nothing: the line reports the kept port, as for Apache.
        {"mysql old port ends the search", "mysqlqv", 3307, true, false, {3307}, 3307, {3307}, "端口:3307..."},
        {"mysql climbs",
         "mysqlqv",
         3306,
         true,
         false,
         {3306, 3308, 3309},
         3310,
         {3306, 3308, 3309, 3310},
         "已更换端口..."},
        {"mysql second attempt", "mysqlqv", 3309, true, true, {3307, 3308}, 3309, {3307, 3308}, "端口:3309..."},
        {"mysql second attempt moves",
         "mysqlqv",
         3310,
         true,
         true,
         {3307, 3308},
         3309,
         {3307, 3308, 3309},
         "已更换端口..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessagePanel();
        sb.os.probes.clear();
        sb.os.busyPorts = c.busy;
        UserConfiguration.AutoChangePort = c.autoChange;
        const bool apache = std::string(c.service) == "apacheqv";
        (apache ? ApacheConfig.Port : MysqlConfig.Port) = c.oldPort;
        (apache ? UserConfiguration.ApachePort : UserConfiguration.MysqlPort) = c.oldPort;
        std::remove((dir.path() + "apache/conf/httpd.conf").c_str());
        std::remove((dir.path() + "mysql/my.ini").c_str());

        EXPECT_EQ(ChooseServicePort(Server(c.service), c.secondAttempt).port, c.chosen);
        EXPECT_EQ(apache ? ApacheConfig.Port : MysqlConfig.Port, c.chosen);
        // The user's default follows only once the service has started there (the form, from the start's outcome).
        EXPECT_EQ(apache ? UserConfiguration.ApachePort : UserConfiguration.MysqlPort, c.oldPort);
        EXPECT_EQ(sb.os.probes, c.probes);
        EXPECT_EQ(MessagePanelText(), c.appended);
        // The files follow only a port that changed.
        const bool moved = c.chosen != c.oldPort;
        EXPECT_EQ(FileExists(dir.path() + (apache ? "apache/conf/httpd.conf" : "mysql/my.ini")), moved);
    }
}

TEST_F(PortProbeTest, MovedMysqlPortReachesEveryFile)
{
    UserConfiguration.AutoChangePort = true;
    sb.os.busyPorts = {3306};
    EXPECT_EQ(ChooseServicePort(Server("mysqlqv"), false).port, 3308);
    EXPECT_EQ(dir.Read("mysql/my.ini"), "[mysqld]\r\nport=3308\r\n");
    EXPECT_EQ(dir.Read("php/php.ini"), "mysqli.default_port = 3308\r\n");
    EXPECT_EQ(dir.Read("phpmyadmin/config.inc.php"), "$cfg['Servers'][$i]['port'] = '3308';\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\r\n$config->db->port = '3308';\r\n");
    EXPECT_FALSE(FileExists(dir.path() + "apache/conf/httpd.conf"));
}

// A port set in the default-port dialog reaches the files at the service's next start, also when it is kept.
TEST_F(PortProbeTest, PortSetByTheUserIsWrittenBeforeTheStart)
{
    for (bool autoChange : {false, true}) {
        SCOPED_TRACE(autoChange);
        UserConfiguration.AutoChangePort = autoChange;
        std::remove((dir.path() + "apache/conf/httpd.conf").c_str());
        ApacheConfig.Port = 8080;
        ApacheConfig.PortPending = true;
        EXPECT_EQ(ChooseServicePort(Server("apacheqv"), false).port, 8080);
        EXPECT_EQ(dir.Read("apache/conf/httpd.conf").rfind("Listen 8080\r\n", 0), 0u);
        EXPECT_FALSE(ApacheConfig.PortPending);
        // Written once: the next start leaves the files alone.
        std::remove((dir.path() + "apache/conf/httpd.conf").c_str());
        ChooseServicePort(Server("apacheqv"), false).port;
        EXPECT_FALSE(FileExists(dir.path() + "apache/conf/httpd.conf"));
    }
    MysqlConfig.Port = 3310;
    MysqlConfig.PortPending = true;
    UserConfiguration.AutoChangePort = false;
    EXPECT_EQ(ChooseServicePort(Server("mysqlqv"), false).port, 3310);
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\r\n$config->db->port = '3310';\r\n");
    EXPECT_FALSE(MysqlConfig.PortPending);
}

TEST_F(PortProbeTest, WhenEveryPortIsTaken)
{
    UserConfiguration.AutoChangePort = true;
    for (int p = 1; p <= 65535; ++p)
        sb.os.busyPorts.insert(p);
    DebugMode = 0;

    // Apache keeps its port and says so; nothing is rewritten.
    EXPECT_EQ(ChooseServicePort(Server("apacheqv"), false).port, 80);
    EXPECT_EQ(MessagePanelText(), "端口:80...");
    EXPECT_EQ(sb.os.probes.size(), 65535u - 80 + 1);
    EXPECT_FALSE(FileExists(dir.path() + "apache/conf/httpd.conf"));

    // MySQL ends on 65535, taken without a probe.
    ClearMessagePanel();
    sb.os.probes.clear();
    EXPECT_EQ(ChooseServicePort(Server("mysqlqv"), false).port, 65535);
    EXPECT_EQ(sb.os.probes.back(), 65534);
    EXPECT_EQ(MessagePanelText(), "已更换端口...");
    EXPECT_EQ(dir.Read("mysql/my.ini"), "[mysqld]\r\nport=65535\r\n");
}

TEST_F(PortProbeTest, MissingTemplateEndsThePortChange)
{
    UserConfiguration.AutoChangePort = true;
    sb.os.busyPorts = {80};
    std::remove((dir.path() + "runner/res/apache/conf/httpd.conf").c_str());
    EXPECT_THROW(ChooseServicePort(Server("apacheqv"), false).port, AppError);
    EXPECT_EQ(ApacheConfig.Port, 81); // the record moved; its files could not follow
}

} // namespace
} // namespace qv::test
