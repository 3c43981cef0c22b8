// quorvelctl logs in a program folder the test lays out: which file each log name reads (the written
// configuration's piped rotation included), the last lines, --json, and --follow across a rotation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/settings.h"
#include "core/text.h"
#include "ctl/ctl.h"
#include "ctl/ctllogs.h"
#include "ctl/exitcodes.h"
#include "platform/files.h"
#include "support/fakes.h"

namespace qv::ctl {
namespace {

std::string Numbered(const std::string& name, int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += name + " " + std::to_string(i) + "\n";
    return text;
}

class CtlLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox_.os.exePath = dir_.path() + "quorvelctl";
        const std::string root = dir_.path();
        dir_.Write("runner/config.ini", "[product]\ntitle=Quorvel\n");
        // The written files as the shipped templates make them: both Apache logs piped through the rotation program.
        dir_.Write("apache/conf/httpd.conf", "ServerRoot \"" + root +
                                                 "apache\"\n"
                                                 "ErrorLog \"|" +
                                                 root + "apache/bin/rotatelogs.exe -D -n 10 -L " + root +
                                                 "apache/logs/error.log " + root +
                                                 "apache/logs/rotated/error.log 10M\"\n"
                                                 "CustomLog \"|" +
                                                 root + "apache/bin/rotatelogs.exe -n 10 " + root +
                                                 "apache/logs/rotated/access.log 10M\" common\n");
        dir_.Write("mysql/my.ini",
                   "[mysqld]\ndatadir=" + root + "mysql/data\nlog-error=" + root + "mysql/data/mysql_error.log\n");
        dir_.Write("apache/logs/error.log", Numbered("apache-error", 1, 100));
        dir_.Write("apache/logs/rotated/access.log", Numbered("apache-access", 1, 100));
        dir_.Write("mysql/data/mysql_error.log", Numbered("mysql-error", 1, 100));
        dir_.Write("runner/debug.log", "\r\n=== Debug Console [Mode: 1] ===\r\n" + Numbered("panel", 1, 100));
        dir_.Write("runner/last-start-failure.txt", Numbered("report", 1, 100));
    }
    int Run(std::vector<std::string> args)
    {
        out_.str({});
        err_.str({});
        return RunCtl(args, out_, err_);
    }

    test::Sandbox sandbox_;
    test::TempDir dir_{"qvctl_"};
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CtlLogs, EachNameReadsItsLogsLastLines)
{
    for (const char* name : {"apache-error", "apache-access", "mysql-error", "panel", "report"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run({"logs", name, "--lines", "3"}), ExitOk) << err_.str();
        EXPECT_EQ(out_.str(), Numbered(name, 98, 100));
    }
    // Read only: no lock file, no form, no command run.
    EXPECT_FALSE(FileExists(dir_.path() + "runner/quorvel.lock"));
    EXPECT_TRUE(sandbox_.os.commands.empty());
}

TEST_F(CtlLogs, JsonDocumentAndAMissingLog)
{
    EXPECT_EQ(Run({"logs", "mysql-error", "--lines", "2", "--json"}), ExitOk);
    const auto doc = nlohmann::json::parse(out_.str());
    EXPECT_EQ(doc["log"], "mysql-error");
    EXPECT_EQ(doc["file"], DisplayPath(dir_.path() + "mysql/data/mysql_error.log"));
    ASSERT_EQ(doc["lines"].size(), 2u);
    EXPECT_EQ(doc["lines"][1]["text"], "mysql-error 100");
    EXPECT_EQ(doc["exitCode"], ExitOk);

    std::filesystem::remove(test::FsPath(dir_.path() + "runner/last-start-failure.txt"));
    EXPECT_EQ(Run({"logs", "report", "--lang", "en"}), ExitFailed);
    EXPECT_TRUE(out_.str().empty());
    EXPECT_NE(err_.str().find(DisplayPath(dir_.path() + "runner/last-start-failure.txt")), std::string::npos)
        << err_.str();
}

TEST_F(CtlLogs, FollowPrintsEveryLineOnceAcrossARotation)
{
    const std::string log = dir_.path() + "apache/logs/error.log";
    auto append = [&](const std::string& path, const std::string& text) {
        std::ofstream f(test::FsPath(path), std::ios::binary | std::ios::app);
        f << text;
    };
    // Each step writes between two reads: a line in two pieces, then a rotation with a line the old file got
    // since the last read.
    int step = 0;
    auto steps = [&]() {
        switch (step++) {
        case 0:
            append(log, "apache-error 101\napache-error 1");
            break;
        case 1:
            append(log, "02\n");
            break;
        case 2:
            // The old file's last line, then the rotation (the reader holds the old file open meanwhile).
            append(log, "apache-error 103\n");
            std::filesystem::rename(test::FsPath(log), test::FsPath(log + ".1"));
            append(log, "apache-error 104\n");
            break;
        case 3:
            append(log, "apache-error 105\n");
            break;
        default:
            return false;
        }
        return true;
    };
    LoadProductSettings();
    Options o;
    o.command = Command::Logs;
    o.log = "apache-error";
    o.lines = 2;
    o.follow = true;
    EXPECT_EQ(RunLogs(o, out_, err_, steps), ExitOk);
    EXPECT_EQ(out_.str(), Numbered("apache-error", 99, 105));
}

} // namespace
} // namespace qv::ctl
