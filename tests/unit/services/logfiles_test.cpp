// MySQL's error log moved aside past its bound, with the number of old logs config.ini keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "platform/files.h"
#include "services/logfiles.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

class MysqlLogRotation : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox_.os.exePath = dir_.path() + "quorvel-panel";
        dir_.Write("runner/config.ini", "[mysql]\nerrorlogmb = 1\nerrorlogkeep = 2\n");
        dir_.Write("mysql/my.ini", "[mysqld]\ndatadir=" + dir_.path() + "mysql/data\nlog-error=mysql_error.log\n");
        LoadProductSettings();
        ResolveMysqlPaths();
        log_ = dir_.path() + "mysql/data/mysql_error.log";
    }
    Sandbox sandbox_;
    TempDir dir_{"qvlogs_"};
    std::string log_;
};

TEST_F(MysqlLogRotation, PastItsBoundTheLogMovesAsideAndTheOldestBeyondTheKeptGoes)
{
    const std::string big(1024 * 1024 + 1, 'x');
    dir_.Write("mysql/data/mysql_error.log", big);
    dir_.Write("mysql/data/mysql_error.log.1", "first old");
    dir_.Write("mysql/data/mysql_error.log.2", "second old");
    const LogRotation rotation = RotateMysqlErrorLog(MysqlConfig);
    EXPECT_TRUE(rotation.rotated);
    EXPECT_FALSE(rotation.failed);
    EXPECT_EQ(rotation.file, log_);
    EXPECT_EQ(rotation.bytes, static_cast<long long>(big.size()));
    EXPECT_FALSE(FileExists(log_));
    EXPECT_EQ(dir_.Read("mysql/data/mysql_error.log.1"), big);
    EXPECT_EQ(dir_.Read("mysql/data/mysql_error.log.2"), "first old");
    EXPECT_FALSE(FileExists(log_ + ".3"));
}

TEST_F(MysqlLogRotation, WithinItsBoundNothingMoves)
{
    const std::string exactly(1024 * 1024, 'x');
    dir_.Write("mysql/data/mysql_error.log", exactly);
    const LogRotation rotation = RotateMysqlErrorLog(MysqlConfig);
    EXPECT_FALSE(rotation.rotated);
    EXPECT_FALSE(rotation.failed);
    EXPECT_EQ(dir_.Read("mysql/data/mysql_error.log"), exactly);
    EXPECT_FALSE(FileExists(log_ + ".1"));
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// Apache's logs of before the rotation are kept under another name before the rotation program would remove
// them; the rotation's own link is left alone.
TEST(ApacheLogsBeforeRotation, APlainLogIsRenamedAndTheRotationsLinkIsNot)
{
    Sandbox sandbox;
    TempDir dir{"qvlogs_"};
    ResolveRecordsAt(dir.path());
    const std::string root = dir.path();
    dir.Write("apache/conf/httpd.conf",
              "ServerRoot \"" + root +
                  "apache\"\n"
                  "ErrorLog \"|" +
                  root +
                  "apache/bin/rotatelogs.exe -D -n 3 -L logs/error.log logs/rotated/error.log 1M\"\n"
                  "CustomLog \"|" +
                  root + "apache/bin/rotatelogs.exe -D -n 3 -L logs/access.log logs/rotated/access.log 1M\" common\n");
    // The error log is a history of before the rotation; the access log is already the rotation's (a hard link to
    // the second of its files).
    dir.Write("apache/logs/error.log", "months of history\n");
    dir.Write("apache/logs/rotated/access.log", "older\n");
    dir.Write("apache/logs/rotated/access.log.1", "current\n");
    std::filesystem::create_hard_link(FsPath(root + "apache/logs/rotated/access.log.1"),
                                      FsPath(root + "apache/logs/access.log"));

    KeepApacheLogsBeforeRotation();
    EXPECT_FALSE(FileExists(root + "apache/logs/error.log"));
    EXPECT_EQ(dir.Read("apache/logs/error.log.old"), "months of history\n");
    EXPECT_NE(MessagePanelText().find(DisplayPath(root + "apache/logs/error.log.old")), std::string::npos);
    EXPECT_EQ(dir.Read("apache/logs/access.log"), "current\n");
    EXPECT_FALSE(FileExists(root + "apache/logs/access.log.old"));

    // Once more (a later Run): a second plain log does not replace the first one kept.
    dir.Write("apache/logs/error.log", "more history\n");
    KeepApacheLogsBeforeRotation();
    EXPECT_EQ(dir.Read("apache/logs/error.log.old"), "months of history\n");
    EXPECT_FALSE(FileExists(root + "apache/logs/error.log"));
}

} // namespace
} // namespace qv::test
