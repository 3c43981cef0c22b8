// The port rule applied to whole files, and the files each service's port change touches.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "serverconf_fixture.h"
#include "support/servers.h"
#include "support/cputime.h"

namespace qv::test {
namespace {

class PortRewriteTest : public ServerConfTest {};

// name becomes the test instance name through the lambda below. before is written as the file and
// after is the exact expected content.
struct RewriteCase {
    const char* name;
    std::string before;
    std::string after;
};

class PortRewriteFile : public ServerConfTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(PortRewriteFile, RewritesEveryMatchingLine)
{
    // 3307 is the target port. Each case shows which lines the MySQL rule moves to it.
    MysqlConfig.Port = 3307;
    const RewriteCase& c = GetParam();
    const std::string file = dir.Write("quorvel/config/my.php", c.before);
    UpdateConfigPort(Server("mysqlqv"), file);
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), c.after);
}

// The name lambda makes each RewriteCase name a test name, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Files, PortRewriteFile,
    ::testing::Values(
        RewriteCase{"ProductSettings", "<?php\n$config->db->host = '127.0.0.1';\n$config->db->port = '3306';\n",
                    "<?php\r\n$config->db->host = '127.0.0.1';\r\n$config->db->port = '3307';\r\n"},
        RewriteCase{"OnlyLinesTheRuleMatches", "# port 3306\nport=3306\nPort = 3306", "# port 3307\r\nport=3306\r\nPort = 3306\r\n"},
        // The rule changed no line: the file stays byte for byte, line ends included.
        RewriteCase{"NothingToChange", "no setting\rat all\r", "no setting\rat all\r"},
        RewriteCase{"AlreadyThePort", "$config->db->port = '3307';\n# port 3307\n",
                    "$config->db->port = '3307';\n# port 3307\n"},
        // One line changed: the whole file is written with CR LF.
        RewriteCase{"OneLineChangedAllLineEndsCrLf", "port 3307\nport 3306\rx", "port 3307\r\nport 3307\r\nx\r\n"},
        RewriteCase{"BinaryBytesKept", std::string("\0\x01port 3306\xff", 12) + "\n",
                    std::string("\0\x01port 3307\xff", 12) + "\r\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& row) { return row.param.name; });

// The calls run in order. The Apache call sees the 3307 the MySQL call just wrote and turns it
// into 8080. The same $cfg line is matched for either service.
TEST_F(PortRewriteTest, TraceShowsEachRewrittenLine)
{
    MysqlConfig.Port = 3307;
    ApacheConfig.Port = 8080;
    const std::string file = dir.Write("x.php", "a\n$cfg['Servers'][$i]['port'] = '3306';\n");
    UpdateConfigPort(Server("mysqlqv"), file);
    UpdateConfigPort(Server("apacheqv"), file);
    EXPECT_EQ(Trace(), (std::vector<std::string>{
                           "> UpdateConfigPort: serviceName: mysqlqv, configFile: " + file,
                           " * $cfg['Servers'][$i]['port'] = '3306'; > $cfg['Servers'][$i]['port'] = '3307';",
                           "> UpdateConfigPort: serviceName: apacheqv, configFile: " + file,
                           " * $cfg['Servers'][$i]['port'] = '3307'; > $cfg['Servers'][$i]['port'] = '8080';",
                       }));
}

TEST_F(PortRewriteTest, MissingOrEmptyFileIsLeftAsItIs)
{
    // Opening a missing file only traces "Can not open file." and raises nothing.
    const std::string missing = dir.path() + "none\\my.php";
    UpdateConfigPort(Server("mysqlqv"), missing);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"> UpdateConfigPort: serviceName: mysqlqv, configFile: " + missing,
                                                 "   Can not open file."}));

    // An empty file is not written at all: the same file (inode) stays.
    const std::string empty = dir.Write("empty.php", "");
    // An unchanged inode shows the file was neither replaced nor rewritten.
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(stat(empty.c_str(), &before), 0);
    UpdateConfigPort(Server("mysqlqv"), empty);
    ASSERT_EQ(stat(empty.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_size, 0);
}

// A 1 MiB run precedes the setting on the same line. The next line shows any number after "port "
// is replaced: "port 1" becomes "port 3307".
TEST_F(PortRewriteTest, MegabyteLine)
{
    MysqlConfig.Port = 3307;
    const std::string junk(1 << 20, 'x');
    const std::string file = dir.Write("my.php", "$a = '" + junk + "'; $config->db->port = '3306';\nport 1\n");
    UpdateConfigPort(Server("mysqlqv"), file);
    EXPECT_EQ(dir.Read("my.php"), "$a = '" + junk + "'; $config->db->port = '3307';\r\nport 3307\r\n");
    const double growth = qv::test::GrowthRatio(
        [&](size_t size) {
            const std::string grown = dir.Write("grown.php", "$a = '" + std::string(size, 'x') +
                                                                 "'; $config->db->port = '3306';\nport 1\n");
            // grown is captured by value so the returned function keeps its own copy of the path
            // after the builder returns.
            return std::function<void()>([this, grown] { UpdateConfigPort(Server("mysqlqv"), grown); });
        },
        (4 << 20) / 16);
    EXPECT_LT(growth, qv::test::kLinearGrowth);
}

TEST_F(PortRewriteTest, SetConfigPortTouchesTheFilesOfThatServiceOnly)
{
    ApacheConfig.Port = 81;
    MysqlConfig.Port = 3308;
    // A nonempty ProVersion adds ProMyConfigFile to the files the MySQL change touches.
    ProductSystemConfig.ProVersion = "pro";
    ProductSystemConfig.ProMyConfigFile = dir.Write("pro/config/my.php", "port 3306");

    SetConfigPort(Server("apacheqv"));
    // 11 characters cover "Listen 81" plus CR LF, the first line of the written httpd.conf.
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf").substr(0, 11), "Listen 81\r\n");
    EXPECT_FALSE(FileExists(dir.path() + "php/php.ini"));
    // The Apache change leaves the product file byte for byte, LF endings included.
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\n$config->db->port = '3306';\n");
    EXPECT_EQ(Trace().front(), "> SetConfigPort: serviceName:apacheqv");

    std::remove((dir.path() + "apache/conf/httpd.conf").c_str());
    // httpd.conf was removed just before, so its absence proves the MySQL change does not recreate
    // it.
    SetConfigPort(Server("mysqlqv"));
    EXPECT_FALSE(FileExists(dir.path() + "apache/conf/httpd.conf"));
    EXPECT_EQ(dir.Read("php/php.ini"), "mysqli.default_port = 3308\r\n");
    EXPECT_EQ(dir.Read("mysql/my.ini"), "[mysqld]\r\nport=3308\r\n");
    EXPECT_EQ(dir.Read("phpmyadmin/config.inc.php"), "$cfg['Servers'][$i]['port'] = '3308';\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\r\n$config->db->port = '3308';\r\n");
    EXPECT_EQ(dir.Read("pro/config/my.php"), "port 3308\r\n");
}

TEST_F(PortRewriteTest, MissingProductFileDoesNotStopTheOthers)
{
    // MyConfigFile points at a missing file. The rewrite of the pro file must still happen after
    // it.
    ProductSystemConfig.MyConfigFile = dir.path() + "gone/my.php";
    ProductSystemConfig.ProVersion = "pro";
    ProductSystemConfig.ProMyConfigFile = dir.Write("pro/config/my.php", "port 3306");
    MysqlConfig.Port = 3309;
    SetConfigPort(Server("mysqlqv"));
    EXPECT_EQ(dir.Read("pro/config/my.php"), "port 3309\r\n");
}

} // namespace
} // namespace qv::test
