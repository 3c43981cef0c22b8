// Start-up filling of the records: order of the queries, the files written, the message lines.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "services/services.h"
#include "support/fakes.h"
#include "windows_output.h"

namespace qv::test {
namespace {

// Fixture that lays out a fresh install in a temporary directory: the templates under runner/res
// carry the %APACHE_PORT% and %MYSQL_PORT% placeholders, and each command start-up asks is
// scripted with its output, so a test can check both the files written and the commands asked.
class InitConfigTest : public ::testing::Test {
protected:
    // Its os answers the scripted command lines and records each line asked in commands, in the
    // order asked; the tests compare that list exactly.
    Sandbox sb;
    TempDir dir;
    // Names are appended straight onto loc (loc + "php", loc + "runner/"), so the directory path
    // must end in a separator.
    std::string loc;

    void SetUp() override
    {
        loc = dir.path();
        OsEnvironment.Location = loc;
        OsEnvironment.RunnerLocation = loc + "runner/";
        // These ports differ from the stock 3306 in my.php so the rewrite is visible: '3306' there
        // must become '3316'.
        UserConfiguration.ApachePort = 8081;
        UserConfiguration.MysqlPort = 3316;
        // Only the target folders are made here; the files inside them come from the templates
        // when InitConfig writes them.
        for (const char* folder : {"php", "apache/conf", "mysql", "phpmyadmin"})
            std::filesystem::create_directories(loc + folder);
        // A template has LF endings, but every file written back is expected with CRLF, e.g.
        // "Listen %APACHE_PORT%\n" becomes "Listen 8081\r\n".
        dir.Write("runner/res/php/php.ini", "port=%MYSQL_PORT%\n");
        dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
        dir.Write("runner/res/mysql/my.ini", "port=%MYSQL_PORT%\n");
        dir.Write("runner/res/phpmyadmin/config.inc.php", "$cfg['Servers'][$i]['port'] = '%MYSQL_PORT%';\n");
        dir.Write("quorvel/config/my.php", "$config->db->port = '3306';\n");
        // phpMyAdmin's version is taken from this file's "Version 4.8.5" line, not from a command,
        // which is why no command is scripted for it.
        dir.Write("phpmyadmin/README", "phpMyAdmin - Readme\n\nVersion 4.8.5\n");
        // apacheqv answers running and mysqlqv stopped; the first test checks that they reach the
        // records as "running" and "stopped".
        sb.os.Script("sc query apacheqv", windows::ScQueryRunning("apacheqv"));
        sb.os.Script("sc query mysqlqv", windows::ScQueryStopped("mysqlqv"));
        // Each script is keyed by the full command line, with loc joined by backslashes, so it
        // must match the line InitConfig builds character for character.
        sb.os.Script(loc + "php\\php.exe --version", "PHP 7.4.33 (cli) (built: Nov  2 2022 16:00:55)\r\n");
        // Only the first line of this output becomes ApacheConfig.Version; the "Server built" line
        // is dropped.
        sb.os.Script(loc + "apache\\bin\\httpd.exe -v",
                     "Server version: Apache/2.4.58 (Win32)\r\nServer built:   Oct 16 2023\r\n");
        sb.os.Script(loc + "mysql\\bin\\mysqld.exe --version", "mysqld  Ver 5.7.44 for Win32 on AMD64\r\n");
    }
};

TEST_F(InitConfigTest, FillsRecordsWritesFilesAndReports)
{
    InitConfig();
    // The two status queries come first, then the versions in the order php, apache, mysql.
    EXPECT_EQ(sb.os.commands,
              (std::vector<std::string>{"sc query apacheqv", "sc query mysqlqv", loc + "php\\php.exe --version",
                                        loc + "apache\\bin\\httpd.exe -v", loc + "mysql\\bin\\mysqld.exe --version"}));
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "running");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "stopped");
    EXPECT_EQ(ApacheConfig.Port, 8081);
    EXPECT_EQ(MysqlConfig.Port, 3316);
    EXPECT_EQ(ApacheConfig.Version, "Server version: Apache/2.4.58 (Win32)");
    EXPECT_EQ(PhpmyadminConfig.Version, "Version 4.8.5");
    EXPECT_EQ(ProductSystemConfig.MyConfigFile, loc + "quorvel\\config\\my.php");
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 8081\r\n");
    EXPECT_EQ(dir.Read("mysql/my.ini"), "port=3316\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "$config->db->port = '3316';\r\n");
    // The phpMyAdmin line comes first, before any command-based version, and a blank line
    // separates the versions from the current directory.
    EXPECT_EQ(MessagePanelText(), "\r\nphpmyadmin版本：Version 4.8.5"
                                  "\r\nphp版本：PHP 7.4.33 (cli) (built: Nov  2 2022 16:00:55)"
                                  "\r\napache版本：Server version: Apache/2.4.58 (Win32)"
                                  "\r\nmysql版本：mysqld  Ver 5.7.44 for Win32 on AMD64"
                                  "\r\n"
                                  "\r\n当前目录：" +
                                      DisplayPath(loc));
}

// Start-up's commands run ahead side by side: the message lines and the debug trace are the same as when they
// run in turn, and a version command whose configuration file the rewrite changed is asked again.
TEST_F(InitConfigTest, CommandsStartedAheadLeaveLinesAndTraceAsTheyWere)
{
    // The VC runtime check is one of the prefetched commands, and IsVCInstalled reads its
    // "INSTALLED" answer.
    sb.os.Script(loc + "runner/vc2008_detector.bat x86", "VC2008 runtime: INSTALLED\r\n");
    // With DebugMode 2 the debug trace fills sb.os.console, so the trace of the two runs can be
    // compared.
    DebugMode = 2;
    // Each run resets the panel, the trace, the command list and the files to the same state, so
    // that only the concurrency differs.
    auto startUp = [&](bool concurrent) {
        ClearMessagePanel();
        sb.os.console.clear();
        ResetDebugConsole();
        sb.os.commands.clear();
        sb.os.concurrent = concurrent;
        dir.Write("quorvel/config/my.php", "$config->db->port = '3306';\n");
        // httpd.conf already matches the rewrite, so its prefetched answer stands; php.ini
        // differs, so php.exe --version must be asked again after the rewrite.
        dir.Write("apache/conf/httpd.conf", "Listen 8081\r\n"); // as the rewrite leaves it
        dir.Write("php/php.ini", "port=3306\r\n");              // changed by the rewrite
        std::remove((loc + "runner/generated.digests").c_str()); // each run as the first: no user changes to keep
        PrefetchStartUpCommands();
        EXPECT_TRUE(IsVCInstalled());
        InitConfig();
        EndPrefetch();
        return std::make_pair(MessagePanelText(), sb.os.console);
    };
    const auto inTurn = startUp(false);
    // Six in turn: two sc queries, three versions and the VC check; php.ini's change adds no
    // second php query here.
    EXPECT_EQ(sb.os.commands.size(), 6u);
    const auto ahead = startUp(true);
    EXPECT_EQ(ahead.first, inTurn.first);
    EXPECT_EQ(ahead.second, inTurn.second);
    // Concurrent commands finish in no fixed order, so the list is sorted before comparing;
    // php.exe --version appears twice because the rewrite changed php.ini after its first answer.
    std::vector<std::string> commands = sb.os.commands;
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands,
              (std::vector<std::string>{loc + "apache\\bin\\httpd.exe -v", loc + "mysql\\bin\\mysqld.exe --version",
                                        loc + "php\\php.exe --version", loc + "php\\php.exe --version",
                                        loc + "runner/vc2008_detector.bat x86", "sc query apacheqv", "sc query mysqlqv"}));
}

TEST_F(InitConfigTest, ErrorEndsTheSequenceAtItsStep)
{
    // Without the phpMyAdmin template the fourth file write fails.
    std::remove((loc + "runner/res/phpmyadmin/config.inc.php").c_str());
    EXPECT_THROW(InitConfig(), AppError);
    // The statuses were queried and the first three files written; no server version was asked for and the
    // product's settings kept their port.
    EXPECT_EQ(sb.os.commands, (std::vector<std::string>{"sc query apacheqv", "sc query mysqlqv"}));
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 8081\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "$config->db->port = '3306';\n");
    // The phpMyAdmin version was already read and reported before the failing step, while
    // PhpConfig.Version stays empty because php was never asked.
    EXPECT_EQ(MessagePanelText(), "\r\nphpmyadmin版本：Version 4.8.5");
    EXPECT_EQ(PhpConfig.Version, "");
}

} // namespace
} // namespace qv::test
