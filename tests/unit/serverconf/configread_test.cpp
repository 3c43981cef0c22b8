// The written configuration files read as the servers read them: Apache's Define variables and quoting, and the
// error log that the start failure report looks for.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serverconf/serverconf.h"
#include "serverconf_fixture.h"
#include "services/services.h"

namespace qv::test {
namespace {

using Values = std::vector<std::string>;

TEST(ApacheDirectives, DefinedVariablesAndQuotesResolveAsApacheReadsThem)
{
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    struct Case {
        const char* what;
        std::string conf;
        Values errorLogs;
    } cases[] = {
        {"plain and quoted",
         "ErrorLog logs/a.log\nerrorlog \"C:/Program Files/qv/e.log\" extra\n",
         {"logs/a.log", "C:/Program Files/qv/e.log"}},
        {"single quotes and escapes",
         "ErrorLog 'a b.log'\nErrorLog \"x\\\"y\\\\z\"\nErrorLog C:\\\\qv\\logs\n",
         {"a b.log", "x\"y\\z", "C:\\qv\\logs"}},
        {"defined variable, quoted definition",
         "Define ROOT \"C:/qv/\"\nErrorLog \"${ROOT}apache/logs/error.log\"\n",
         {"C:/qv/apache/logs/error.log"}},
        {"a definition may use an earlier one",
         "Define A C:/qv\nDefine B ${A}/apache\nErrorLog ${B}/e.log\n",
         {"C:/qv/apache/e.log"}},
        {"only definitions above the line count",
         "ErrorLog ${LATE}/e.log\nDefine LATE C:/qv\nErrorLog ${LATE}/e.log\n",
         {"${LATE}/e.log", "C:/qv/e.log"}},
        {"the last definition counts, UnDefine removes it",
         "Define R a\nDefine R b\nErrorLog ${R}\nUnDefine R\nErrorLog ${R}\n",
         {"b", "${R}"}},
        {"a name alone gives no value", "Define FLAG\nErrorLog ${FLAG}x\n", {"${FLAG}x"}},
        {"unknown and unclosed stay", "ErrorLog ${QV_NO_SUCH_VARIABLE_HERE}/${\n", {"${QV_NO_SUCH_VARIABLE_HERE}/${"}},
        {"the environment when nothing is defined", "ErrorLog \"${PATH}\"\n", {path}},
        {"a definition before the environment", "Define PATH mine\nErrorLog ${PATH}\n", {"mine"}},
        {"comments and other directives are not read", "# ErrorLog no.log\nErrorLogFormat x\nCustomLog c.log\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApacheDirectiveValues(c.conf, "ErrorLog"), c.errorLogs) << c.what;

    // A value is not looked into again, and variables cannot blow a line up without bound.
    EXPECT_EQ(ApacheDirectiveValues("Define A ${B}\nDefine B x\nErrorLog ${A}\n", "ErrorLog"), Values{"${B}"});
    std::string bomb = "Define A " + std::string(4000, 'a') + "\nErrorLog ";
    for (int i = 0; i < 1000; ++i)
        bomb += "${A}";
    const Values bombed = ApacheDirectiveValues(bomb, "ErrorLog");
    ASSERT_EQ(bombed.size(), 1u);
    EXPECT_LT(bombed[0].size(), 20000u);
}

class ErrorLogTest : public ServerConfTest {};

// The log the start failure report reads: relative to a ServerRoot that variables may name.
TEST_F(ErrorLogTest, ApacheErrorLogBelowItsResolvedServerRoot)
{
    const std::string conf = "Define ENVROOT \"C:/qv env/\"\nServerRoot \"${ENVROOT}apache\"\n";
    dir.Write("apache/conf/httpd.conf", conf + "ErrorLog logs/error.log\n");
    EXPECT_EQ(ServerErrorLog(ApacheConfig), "C:/qv env/apache/logs/error.log");
    dir.Write("apache/conf/httpd.conf", conf + "ErrorLog \"${ENVROOT}logs/e.log\"\n");
    EXPECT_EQ(ServerErrorLog(ApacheConfig), "C:/qv env/logs/e.log");
    // Piped through Apache's rotation program: the file it writes, or the link it keeps to that file.
    dir.Write("apache/conf/httpd.conf", conf + "ErrorLog \"|bin/rotatelogs.exe logs/e.log 86400\"\n");
    EXPECT_EQ(ServerErrorLog(ApacheConfig), "C:/qv env/apache/logs/e.log");
    dir.Write("apache/conf/httpd.conf",
              conf + "ErrorLog \"||bin/rotatelogs -D -n 5 -L \\\"${ENVROOT}l/e.log\\\" r/e.log 10M\"\n");
    EXPECT_EQ(ServerErrorLog(ApacheConfig), "C:/qv env/l/e.log");
    dir.Write("apache/conf/httpd.conf", conf + "ErrorLog \"|/usr/bin/logger -t apache\"\n");
    EXPECT_EQ(ServerErrorLog(ApacheConfig), "");
}

} // namespace
} // namespace qv::test
