// MySQL's error log moved aside past its bound, with the number of old logs config.ini keeps.
#include <gtest/gtest.h>

#include <string>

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
