// The disk-space look on a small file system the test makes itself: the volume below its bound is named with what
// the environment keeps on it, and a volume with room is not.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/records.h"
#include "core/settings.h"
#include "services/diskspace.h"
#include "support/coverage.h"
#include "support/fakes.h"
#include "support/smalldisk_posix.h"

namespace qv::test {
namespace {

constexpr long long kMiB = 1024 * 1024;

TEST(DiskSpace, TheSmallVolumeIsNamedWithWhatTakesItsSpace)
{
    Sandbox sandbox;
    TempDir root{"qvdisk_"};
    TempDir roomy{"qvroomy_"}; // the product's backups lie on the machine's own disk
    const std::string env = root.path() + "env/";
    root.Write("env/.keep", "");
    SmallDisk disk(env, "8m");
    if (!disk.Mounted())
        QV_SKIP_UNCOVERED("a file system of the test's own needs root (mount namespace and tmpfs)");

    // The program folder on the small file system: 3 MiB of data, 1 MiB of Apache's logs.
    auto write = [&](const std::string& relative, long long bytes) {
        root.Write("env/" + relative, std::string(static_cast<std::size_t>(bytes), 'd'));
    };
    write("mysql/data/ibdata1", 3 * kMiB);
    write("mysql/data/mysql_error.log", 0);
    write("apache/logs/error.log", kMiB);
    root.Write("env/mysql/my.ini", "[mysqld]\ndatadir=" + env + "mysql/data\nlog-error=mysql_error.log\n");
    root.Write("env/runner/config.ini",
               "[disk]\nminfreemb = 6\n[product]\nid = ../../" + roomy.path().substr(1) + "product\n");
    sandbox.os.exePath = env + "quorvel-panel";
    LoadProductSettings();
    ResolveApachePaths();
    ResolveMysqlPaths();
    ResolveProductPaths();
    roomy.Write("product/backup/202612/db.sql", "backup");

    DiskSpaceReport report = CheckDiskSpace();
    EXPECT_EQ(report.boundBytes, 6 * kMiB);
    ASSERT_EQ(report.low.size(), 1u);
    const LowVolume& low = report.low.front();
    EXPECT_EQ(low.folder, env + "mysql/data");
    // 8 MiB less what was written (and the file system's own blocks).
    EXPECT_LE(low.freeBytes, 4 * kMiB);
    EXPECT_GT(low.freeBytes, 3 * kMiB);
    ASSERT_EQ(low.users.size(), 2u);
    EXPECT_EQ(low.users[0].kind, SpaceUser::Kind::MysqlData);
    EXPECT_EQ(low.users[0].bytes, 3 * kMiB);
    EXPECT_EQ(low.users[1].kind, SpaceUser::Kind::Logs);
    EXPECT_EQ(low.users[1].bytes, kMiB);

    // Within the bound: nothing to say.
    root.Write("env/runner/config.ini", "[disk]\nminfreemb = 2\n");
    LoadProductSettings();
    EXPECT_TRUE(CheckDiskSpace().low.empty());
}

} // namespace
} // namespace qv::test
