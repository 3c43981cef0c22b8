// Configuration files from templates: placeholders, line ends, the my.ini rule of high debug levels, and the
// file errors that end the run at the step where they happen.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/messages.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "serverconf_fixture.h"

namespace qv::test {
namespace {

class TemplatesTest : public ServerConfTest {};

TEST_F(TemplatesTest, PlaceholdersAndLineEnds)
{
    OsEnvironment.Location = "C:\\qv\\";
    ApacheConfig.Port = 8080;
    MysqlConfig.Port = 3307;
    struct Case {
        std::string tmpl;
        std::string written;
    } cases[] = {
        {"Listen %APACHE_PORT%", "Listen 8080\r\n"},
        {"%APP_LOCATION%apache/htdocs", "C:/qv/apache/htdocs\r\n"},
        {"port=%MYSQL_PORT% # %MYSQL_PORT%", "port=3307 # 3307\r\n"},
        {"%APP_LOCATION%|%APACHE_PORT%|%MYSQL_PORT%|%PRODUCT_ID%", "C:/qv/|8080|3307|quorvel\r\n"},
        {"%apache_port% %OTHER% 100%", "%apache_port% %OTHER% 100%\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r\n\r\nc\n", "a\r\nb\r\n\r\nc\r\n"},
        {"", ""},
        {"\xEF\xBB\xBFListen %APACHE_PORT%\n\xEF\xBB\xBF", "Listen 8080\r\n\xEF\xBB\xBF\r\n"}, // saved by Notepad
        {std::string("bin\0ary\xff\xfe", 10) + "%MYSQL_PORT%", std::string("bin\0ary\xff\xfe", 10) + "3307\r\n"},
    };
    for (const auto& c : cases) {
        const std::string src = dir.Write("t.tmpl", c.tmpl);
        FixConfigFile(src, dir.path() + "out.conf");
        EXPECT_EQ(dir.Read("out.conf"), c.written) << c.tmpl;
    }
}

// A target that already holds the generated text is not written again: made read-only, it is still accepted;
// once the template changes, it is written (and, being read-only, refused).
TEST_F(TemplatesTest, UnchangedTargetIsLeftAlone)
{
    ApacheConfig.Port = 8080;
    const std::string src = dir.Write("t.tmpl", "Listen %APACHE_PORT%\n");
    const std::string dest = dir.Write("out.conf", "Listen 8080\r\n");
    std::filesystem::permissions(FsPath(dest), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_NO_THROW(FixConfigFile(src, dest));
    dir.Write("t.tmpl", "Listen %APACHE_PORT%\nServerName x\n");
    EXPECT_THROW(FixConfigFile(src, dest), AppError);
    EXPECT_EQ(dir.Read("out.conf"), "Listen 8080\r\n");
    std::filesystem::permissions(FsPath(dest), std::filesystem::perms::owner_all);
}

// A generated file the user edited (not its template) is kept beside it under a dated name before it is written
// again, and the panel says where; files that only hold what the panel wrote (a moved folder, another port) and
// files the panel never wrote are simply written.
TEST_F(TemplatesTest, UsersChangesToAGeneratedFileAreKeptBeforeItIsWrittenAgain)
{
    ApacheConfig.Port = 8080;
    sb.os.now = 46000.5; // 9 December 2025, 12:00:00
    const std::string src = dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
    const std::string dest = dir.Write("apache/conf/httpd.conf", "# shipped before the panel ever wrote it\r\n");
    auto kept = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FsPath(dir.path() + "apache/conf")))
            if (entry.path().filename().string().find(".user-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    FixConfigFile(src, dest); // never written by the panel: nothing to keep
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 8080\r\n");
    ApacheConfig.Port = 8081;
    FixConfigFile(src, dest); // what the panel wrote, with another port: written again
    EXPECT_TRUE(kept().empty());
    EXPECT_TRUE(MessagePanelText().empty());

    dir.Write("apache/conf/httpd.conf", "Listen 8081\r\nLoadModule mine\r\n"); // the user's edit
    FixConfigFile(src, dest);
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 8081\r\n");
    ASSERT_EQ(kept(), std::vector<std::string>{"httpd.conf.user-20251209-120000"});
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf.user-20251209-120000"), "Listen 8081\r\nLoadModule mine\r\n");
    EXPECT_NE(MessagePanelText().find("httpd.conf.user-20251209-120000"), std::string::npos);
    EXPECT_NE(MessagePanelText().find(DisplayPath(src)), std::string::npos);

    FixConfigFile(src, dest); // kept once
    dir.Write("apache/conf/httpd.conf", "edited again\r\n");
    FixConfigFile(src, dest); // a second edit in the same second gets a name of its own
    EXPECT_EQ(kept(), (std::vector<std::string>{"httpd.conf.user-20251209-120000", "httpd.conf.user-20251209-120000-2"}));
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf.user-20251209-120000-2"), "edited again\r\n");
}

TEST_F(TemplatesTest, ReplacementsApplyInTurn)
{
    // Each replacement works on the result of the one before: a folder whose name looks like a later
    // placeholder receives that value too.
    OsEnvironment.Location = "D:\\%APACHE_PORT%\\";
    ApacheConfig.Port = 81;
    FixConfigFile(dir.Write("t.tmpl", "%APP_LOCATION%"), dir.path() + "out.conf");
    EXPECT_EQ(dir.Read("out.conf"), "D:/81/\r\n");
}

TEST_F(TemplatesTest, TraceOfOneFile)
{
    FixConfigFile(ApacheConfig.ConfigTemplate, ApacheConfig.ConfigFile);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"\\n> FixConfigFile", "    src: " + ApacheConfig.ConfigTemplate,
                                                 "    dest:" + ApacheConfig.ConfigFile, "    saved! |<"}));
}

TEST_F(TemplatesTest, AllFilesAndTheProductsDatabaseSettings)
{
    MysqlConfig.Port = 3310;
    ProductSystemConfig.ProVersion = "quorvelpro";
    ProductSystemConfig.ProMyConfigFile = dir.path() + "quorvelpro\\config\\my.php";
    dir.Write("quorvelpro/config/my.php", "$config->db->port = '3306';");
    FixAllConfigFiles();
    EXPECT_EQ(dir.Read("mysql/my.ini"), "[mysqld]\r\nport=3310\r\n");
    EXPECT_EQ(dir.Read("php/php.ini"), "mysqli.default_port = 3310\r\n");
    std::string location = dir.path(); // the template gets the location with "/" separators
    std::replace(location.begin(), location.end(), '\\', '/');
    EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen 80\r\nDocumentRoot \"" + location + "quorvel\"\r\n");
    EXPECT_EQ(dir.Read("phpmyadmin/config.inc.php"), "$cfg['Servers'][$i]['port'] = '3310';\r\n");
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), "<?php\r\n$config->db->port = '3310';\r\n");
    EXPECT_EQ(dir.Read("quorvelpro/config/my.php"), "$config->db->port = '3310';\r\n");
}

// The folders that the written files name for temporary files and sessions are made at configuration time;
// relative paths, commented lines and other settings are not, and a file in a folder's place ends nothing.
TEST_F(TemplatesTest, FoldersTheFilesNameAreMade)
{
    namespace fs = std::filesystem;
    dir.Write("runner/res/php/php.ini", "; upload_tmp_dir = \"%APP_LOCATION%commented\"\n"
                                        "upload_tmp_dir = \"%APP_LOCATION%uploads/deep\"\n"
                                        "session.save_path = \"2;%APP_LOCATION%sessions\"\n"
                                        "error_log = \"%APP_LOCATION%logs/php.log\"\n"
                                        "sys_temp_dir = relative\n");
    dir.Write("runner/res/mysql/my.ini", "[client]\ntmpdir=%APP_LOCATION%client\n[mysqld]\n"
                                         "tmpdir=%APP_LOCATION%mysqltmp;%APP_LOCATION%mysqltmp2\n");
    dir.Write("runner/res/phpmyadmin/config.inc.php", "$cfg['TempDir'] = '%APP_LOCATION%phpmyadmin/tmp';\n");
    dir.Write("sessions", "a file in the folder's place");
    FixAllConfigFiles();
    for (const char* made : {"uploads/deep", "mysqltmp", "mysqltmp2", "phpmyadmin/tmp"})
        EXPECT_TRUE(fs::is_directory(FsPath(dir.path() + made))) << made;
    for (const char* left : {"commented", "logs", "relative", "client"})
        EXPECT_FALSE(fs::exists(FsPath(dir.path() + left))) << left;
    EXPECT_EQ(dir.Read("sessions"), "a file in the folder's place");
    // Once made, a folder is kept with what it holds.
    dir.Write("uploads/deep/upload.tmp", "x");
    FixAllConfigFiles();
    EXPECT_EQ(dir.Read("uploads/deep/upload.tmp"), "x");
}

TEST_F(TemplatesTest, DebugLevel100LeavesMyIniAlone)
{
    for (int level : {99, 100}) {
        dir.Write("mysql/my.ini", "hand-made");
        dir.Write("php/php.ini", "old");
        DebugMode = level;
        FixAllConfigFiles();
        EXPECT_EQ(dir.Read("mysql/my.ini"), level >= 100 ? "hand-made" : "[mysqld]\r\nport=3306\r\n") << level;
        EXPECT_EQ(dir.Read("php/php.ini"), "mysqli.default_port = 3306\r\n") << level;
    }
}

TEST_F(TemplatesTest, MissingTemplateEndsTheRunAtItsStep)
{
    // In the order FixAllConfigFiles writes them.
    const std::string targets[] = {"mysql/my.ini", "php/php.ini", "apache/conf/httpd.conf",
                                   "phpmyadmin/config.inc.php"};
    const std::string templates[] = {MysqlConfig.ConfigTemplate, PhpConfig.ConfigTemplate,
                                     ApacheConfig.ConfigTemplate, MysqlConfig.PhpmyadminConfigTemplate};
    const std::string templateFiles[] = {"runner/res/mysql/my.ini", "runner/res/php/php.ini",
                                         "runner/res/apache/conf/httpd.conf", "runner/res/phpmyadmin/config.inc.php"};
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(templateFiles[missing]);
        for (const auto& t : targets)
            dir.Write(t, "before");
        dir.Write("quorvel/config/my.php", "port = 3306");
        const std::string saved = dir.Read(templateFiles[missing]);
        std::remove((dir.path() + templateFiles[missing]).c_str());

        try {
            FixAllConfigFiles();
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + templates[missing] + "\"");
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dir.Read(targets[i]) == "before", i >= missing) << targets[i];
        EXPECT_EQ(dir.Read("quorvel/config/my.php"), "port = 3306");
        dir.Write(templateFiles[missing], saved);
    }
}

TEST_F(TemplatesTest, TargetThatCannotBeWritten)
{
    // The parent of the target is a file, so nothing can be created there (the tests run as root, for whom
    // permission bits are no obstacle).
    std::filesystem::remove_all(dir.path() + "phpmyadmin");
    dir.Write("phpmyadmin", "a file, not a folder");
    const std::string& target = MysqlConfig.PhpmyadminConfigFile;
    try {
        FixConfigFile(MysqlConfig.PhpmyadminConfigTemplate, target);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + target + "\"");
    }
    EXPECT_EQ(dir.Read("phpmyadmin"), "a file, not a folder");
    EXPECT_NE(Trace().back(), "    saved! |<");
}

} // namespace
} // namespace qv::test
