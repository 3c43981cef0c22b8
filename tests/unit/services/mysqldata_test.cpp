// MySQL's data: the clean-shutdown rule and the crash signatures on the real server's log lines, and snapshots
// and recovery on real folders (the repair tool played by the scripted runner).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/settings.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "services/mysqldata.h"
#include "services/services.h"
#include "support/fakes.h"
#include "support/grants_double.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// What MariaDB 10.11 writes, taken from its error log (the lines that matter, with a few around them).
const Lines kStart = {
    "2026-12-17 11:50:09 0 [Note] Starting MariaDB 10.11.19-MariaDB-0+deb12u1 source revision 5843d84 server_uid "
    "3GsBIZNuozNMSCMWfr4GI0gHvvQ= as process 8994",
    "2026-12-17 11:50:10 0 [Note] InnoDB: End of log at LSN=44894",
    "2026-12-17 11:50:10 0 [Note] /usr/sbin/mariadbd: ready for connections.",
    "Version: '10.11.19-MariaDB-0+deb12u1'  socket: '/qv/mysql/run/mysqld.sock'  port: 3306  Debian 12"};
// A normal stop has both the engine's "Shutdown completed" line and the server's "Shutdown
// complete" line. The cases below combine this block with kStart and kAbortedStart to test whether
// a log counts as a clean shutdown.
const Lines kCleanStop = {
    "2026-12-17 11:50:10 0 [Note] /usr/sbin/mariadbd (initiated by: unknown): Normal shutdown",
    "2026-12-17 11:50:10 0 [Note] InnoDB: Starting shutdown...",
    "2026-12-17 11:50:10 0 [Note] Shutdown completed; log sequence number 47009; transaction id 21",
    "2026-12-17 11:50:10 0 [Note] /usr/sbin/mariadbd: Shutdown complete"};
// The start line here is never followed by a shutdown-complete line. Appended after a clean stop,
// it makes the whole log unclean, because only the last run counts. The crash test below also uses
// this block as its LogUnreadable signature.
const Lines kAbortedStart = {
    "2026-12-17 11:50:42 0 [Note] Starting MariaDB 10.11.19-MariaDB-0+deb12u1 source revision 5843d84 as process 9677",
    "2026-12-17 11:50:42 0 [ERROR] InnoDB: No valid checkpoint was found; the log was created with MariaDB 10.11.19.",
    "2026-12-17 11:50:42 0 [ERROR] InnoDB: Plugin initialization aborted with error Generic error",
    "2026-12-17 11:50:42 0 [Note] InnoDB: Starting shutdown...",
    "2026-12-17 11:50:42 0 [ERROR] Plugin 'InnoDB' registration as a STORAGE ENGINE failed.",
    "2026-12-17 11:50:42 0 [ERROR] Unknown/unsupported storage engine: InnoDB",
    "2026-12-17 11:50:42 0 [ERROR] Aborting"};

// Each case gives the tail of an error log. A start line after a clean stop makes the result
// false, even when that start aborted. A tail without any start line is judged only by the stop
// lines it holds. The engine line and the server line are both required, so the server's line
// alone gives false. An empty log is never clean.
TEST(MysqlData, CleanShutdownOnlyWhenTheLastRunEndedInBothShutdownLines)
{
    // A labelled case: the log lines and the verdict LogShowsCleanShutdown must give for them.
    struct Case {
        const char* what;
        Lines log;
        bool clean;
    };
    const Case cases[] = {
        {"started and stopped", Join({kStart, kCleanStop}), true},
        {"stopped, then killed in its next run", Join({kStart, kCleanStop, kStart}), false},
        {"killed outright: the log ends in the run", kStart, false},
        {"a start that aborted after a clean stop", Join({kStart, kCleanStop, kAbortedStart}), false},
        {"the start line cut off by the tail that was read", kCleanStop, true},
        {"the server's line without the engine's", {kStart[0], kCleanStop[3]}, false},
        {"older servers name the engine",
         {"150101 10:00:00 [Note] C:\\qv\\mysql\\bin\\mysqld.exe (mysqld 5.7.44) "
          "starting as process 1234 ...",
          "150101 10:00:09 [Note] InnoDB: Shutdown completed; log sequence number 1",
          "150101 10:00:09 [Note] C:\\qv\\mysql\\bin\\mysqld.exe: Shutdown complete"},
         true},
        {"an empty log", {}, false},
    };
    // The label is streamed into the failure message, so a failing case can be told apart from the
    // others in the same loop.
    for (const Case& c : cases)
        EXPECT_EQ(LogShowsCleanShutdown(c.log), c.clean) << c.what;
}

TEST(MysqlData, CrashSignaturesOfTheRealServer)
{
    struct Case {
        const char* what;
        Lines log;
        DataDamage damage;
        std::string table;
    };
    // Several expectations here depend on each other. A page read failure next to an "LSN in the
    // future" line is LogMismatch, not PageCorrupt. Crash recovery followed by a full start is
    // None, while crash recovery followed by an abort is RecoveryFailed. A table the server
    // repaired by itself is still reported as MarkedTable.
    const Case cases[] = {
        {"privilege table marked crashed, its repair failed",
         {"2026-12-17 11:50:42 0 [ERROR] mariadbd: Got error '144 \"Table is crashed and last repair failed\"' for "
          "'./mysql/global_priv'",
          "2026-12-17 11:50:42 0 [ERROR] Fatal error: Can't open and lock privilege tables: Got error '144 \"Table is "
          "crashed and last repair failed\"' for './mysql/global_priv'",
          "2026-12-17 11:50:42 0 [ERROR] Aborting"},
         DataDamage::MarkedTable,
         "mysql/global_priv"},
        {"older server on Windows",
         {"150101 10:00:00 [ERROR] Fatal error: Can't open and lock privilege tables: Table '.\\mysql\\user' is marked "
          "as crashed and should be repaired"},
         DataDamage::MarkedTable,
         "mysql/user"},
        {"checkpoint blocks unreadable", kAbortedStart, DataDamage::LogUnreadable, ""},
        {"log header zeroed",
         {"0 [ERROR] InnoDB: Upgrade after a crash is not supported. This redo log was created before MariaDB 10.2.2, "
          "and we did not find a valid checkpoint."},
         DataDamage::LogUnreadable,
         ""},
        {"log missing", {"0 [ERROR] InnoDB: File ./ib_logfile0 was not found"}, DataDamage::LogUnreadable, ""},
        {"the log of another time",
         {"0 [ERROR] InnoDB: Page [page id: space=0, page number=2] log sequence number 209460 is in the future! "
          "Current system log sequence number 144441.",
          "0 [ERROR] InnoDB: Failed to read page 2 from file './ibdata1': Data structure corruption",
          "0 [ERROR] InnoDB: Space id and page no stored in the page, read in from ./ibdata1 are [page id: space=7, "
          "page number=8], should be [page id: space=0, page number=5]"},
         DataDamage::LogMismatch,
         ""},
        {"a damaged page",
         {"0 [ERROR] InnoDB: Failed to read page 5 from file './ibdata1': Page read from tablespace is corrupted.",
          "0 [ERROR] InnoDB: File './ibdata1' is corrupted"},
         DataDamage::PageCorrupt,
         ""},
        {"crash recovery that gave up",
         {"0 [Note] InnoDB: Starting crash recovery from checkpoint LSN=46993",
          "0 [ERROR] InnoDB: Plugin initialization aborted with error Generic error", "0 [ERROR] Aborting"},
         DataDamage::RecoveryFailed,
         ""},
        {"crash recovery that worked",
         Join({{"0 [Note] InnoDB: Starting crash recovery from checkpoint LSN=1"}, kStart}), DataDamage::None, ""},
        {"the server repaired the table itself",
         {"0 [ERROR] mariadbd: Got error '145 \"Table was marked as crashed and should be repaired\"' for "
          "'./t/b'",
          "0 [Warning] Recovering table: './t/b'"},
         DataDamage::MarkedTable,
         "t/b"},
        {"a version whose words are not known",
         {"0 [ERROR] Something else entirely went wrong", "0 [ERROR] Aborting"},
         DataDamage::None,
         ""},
        {"a configuration error",
         {"0 [ERROR] /usr/sbin/mariadbd: unknown variable 'foo=1'", "0 [ERROR] Aborting"},
         DataDamage::None,
         ""},
    };
    for (const Case& c : cases) {
        // The finding is computed once per case, and both its kind and its table are checked
        // against the case.
        const DamageFinding found = RecogniseDataDamage(c.log);
        EXPECT_EQ(found.damage, c.damage) << c.what;
        EXPECT_EQ(found.table, c.table) << c.what;
    }
}

// A data folder refused for a setting of another value is named by that setting, and is no damage, whatever the
// server's lines after the refusal call it.
TEST(MysqlData, ConfigMismatchNamesTheSetting)
{
    // A labelled case: the log lines and the setting RecogniseConfigMismatch must name for them.
    // An empty setting means no mismatch was found.
    struct Case {
        const char* what;
        Lines log;
        std::string setting;
    };
    // The page-size case also carries lines that look like corruption. They must not be taken as
    // damage once the mismatch is named. A redo-log resize done by the server itself is no
    // mismatch, and neither is real damage.
    const Case cases[] = {
        {"another page size",
         {"0 [ERROR] InnoDB: Data file './ibdata1' uses page size 16384, but the innodb_page_size start-up parameter "
          "is 4096",
          "0 [ERROR] InnoDB: The data file './ibdata1' has the wrong space ID. It should be 0, but 0 was found",
          "0 [ERROR] InnoDB: Plugin initialization aborted with error Data structure corruption",
          "0 [ERROR] Aborting"},
         "innodb_page_size"},
        {"a system tablespace of another size",
         {"0 [ERROR] InnoDB: The data file './ibdata1' is of a different size 768 pages than the 3200 pages specified "
          "by innodb_data_file_path",
          "0 [ERROR] InnoDB: Plugin initialization aborted with error Generic error", "0 [ERROR] Aborting"},
         "innodb_data_file_path"},
        {"the redo log resized by the server itself",
         Join({{"0 [Note] InnoDB: Resizing redo log from 96.000MiB to 16.000MiB; LSN=46676"}, kStart}), ""},
        {"damage", kAbortedStart, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecogniseConfigMismatch(c.log), c.setting) << c.what;
        // The damage check runs only for cases that name a setting. The other cases expect nothing
        // from the damage signatures here.
        if (!c.setting.empty())
            EXPECT_EQ(RecogniseDataDamage(c.log).damage, DataDamage::None) << c.what;
    }
}

// SnapshotTime accepts a fifteen-character stamp (eight date digits, a dash, six time digits),
// optionally followed by "-N". It fills a day count that FormatDayCount turns back into the same
// stamp. It rejects a ".partial" suffix, month 13, hour 25, a letter, a missing dash, a dash with
// no number after it, other file names and the empty string.
TEST(MysqlData, SnapshotNamesGiveTheirTime)
{
    double days = 0;
    ASSERT_TRUE(SnapshotTime("20261217-120000", days));
    EXPECT_EQ(FormatDayCount(days, "%Y%m%d-%H%M%S"), "20261217-120000");
    // The "-N" suffix, used for a second snapshot in the same second, gives the same time as the
    // name without it.
    ASSERT_TRUE(SnapshotTime("20261217-120000-2", days));
    EXPECT_EQ(FormatDayCount(days, "%Y%m%d-%H%M%S"), "20261217-120000");
    for (const char* name : {"20261217-120000.partial", "20261317-120000", "20261217-250000", "x0261217-120000",
                             "20261217120000", "20261217-120000-", "notes.txt", ""})
        EXPECT_FALSE(SnapshotTime(name, days)) << name;
}

// A program folder with my.ini naming its data folder (mysql/data) and its error log there; the product settings
// from config.ini as given.
struct DataFolder {
    // sb.os is the fake platform the code under test reads. This fixture sets its exePath and
    // clock, and the tests set its fallback and read its commands.
    Sandbox sb;
    TempDir dir{"qvdata_"};
    // data is the folder my.ini names as datadir. It is built by plain concatenation, so
    // dir.path() must end with a separator.
    std::string data = dir.path() + "mysql/data";

    explicit DataFolder(const std::string& configIni = "")
    {
        // exePath is set before LoadConfig and ResolveMysqlPaths, and config.ini is written before
        // LoadConfig. This order makes the program folder and the settings given by each test the
        // ones in effect.
        sb.os.exePath = dir.path() + "panel";
        dir.Write("runner/config.ini", configIni);
        LoadConfig();
        ResolveMysqlPaths();
        // log-error is a relative name. Log writes the file inside the data folder, so that is
        // where the code under test finds it.
        dir.Write("mysql/my.ini", "[mysqld]\r\ndatadir=" + dir.path() + "mysql/data\r\nlog-error=mysql_error.log\r\n");
        // A 4096-byte ibdata1 and a 4-byte table give the sizes the tests add up. For example, a
        // full snapshot counts 4096 + 4 + the log's size.
        dir.Write("mysql/data/ibdata1", std::string(4096, 'i'));
        dir.Write("mysql/data/quorvel/zt_user.ibd", "rows");
        // A clean start-and-stop log, so that by default an AfterStop snapshot is allowed.
        Log(Join({kStart, kCleanStop}));
    }
    // Log replaces the whole error log with the given lines, joined with CRLF.
    void Log(const Lines& lines) const { dir.Write("mysql/data/mysql_error.log", JoinLinesCrLf(lines)); }
    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        ListFolder(folder, names);
        // The names are sorted so that comparisons do not depend on the order ListFolder returns.
        std::sort(names.begin(), names.end());
        return names;
    }
    // At sets the fake clock from a stamp, so the next snapshot or set-aside folder is named after
    // it. The ASSERT ends only this helper, not the test.
    void At(const char* stamp) { ASSERT_TRUE(SnapshotTime(stamp, sb.os.now)); }
};

TEST(MysqlData, SnapshotIsACompleteCopyBesideTheDataAndTheLastOnesAreKept)
{
    // With snapshotkeep = 2, taking three snapshots must drop the oldest one.
    DataFolder f("[mysql]\nsnapshotkeep = 2\n");
    const std::string snapshots = f.data + ".snapshots";
    // A copy cut short earlier is the panel's own and goes; anything else there stays.
    f.dir.Write("mysql/data.snapshots/20260101-000000.partial/ibdata1", "half");

    // Three snapshots an hour apart on one day. Each is a full copy, since nothing earlier can be
    // reused.
    for (const char* stamp : {"20261217-100000", "20261217-110000", "20261217-120000"}) {
        f.At(stamp);
        const SnapshotOutcome out = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
        ASSERT_EQ(out.result, SnapshotOutcome::Result::Taken) << stamp;
        EXPECT_EQ(out.folder, snapshots + "/" + stamp);
        // bytes counts every file in the snapshot: ibdata1, the 4-byte table and the error log.
        EXPECT_EQ(out.bytes, FileSize(f.data + "/ibdata1") + 4 + FileSize(f.data + "/mysql_error.log"));
    }
    // Only the two newest remain. The stale ".partial" copy has gone too, so it is no longer among
    // the names.
    EXPECT_EQ(f.Names(snapshots), (std::vector<std::string>{"20261217-110000", "20261217-120000"}));
    EXPECT_EQ(f.dir.Read("mysql/data.snapshots/20261217-120000/quorvel/zt_user.ibd"), "rows");
    EXPECT_EQ(f.dir.Read("mysql/data.snapshots/20261217-120000/ibdata1"), std::string(4096, 'i'));
    // The data folder itself is as it was.
    EXPECT_EQ(f.Names(f.data), (std::vector<std::string>{"ibdata1", "mysql_error.log", "quorvel"}));

    // Two in one second are both kept under their own names.
    const SnapshotOutcome again = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
    // The clock has not moved, so the stamp repeats and "-2" is appended rather than overwriting.
    EXPECT_EQ(again.folder, snapshots + "/20261217-120000-2");
    // ListSnapshots orders newest first, and the "-2" name comes ahead of the stamp it repeats.
    EXPECT_EQ(ListSnapshots(f.data).front().name, "20261217-120000-2");
}

// Twenty Stops today must not push out the state of yesterday or of last week.
TEST(MysqlData, SnapshotsKeptAreSpreadInTime)
{
    struct Case {
        const char* what;
        // The order is newest first. SnapshotsToKeep returns one flag per entry, in the same
        // order.
        std::vector<const char*> names; // newest first
        int keep;
        // For example, in the first case keep 3 holds the newest of today plus the ones from
        // yesterday and last week, dropping two of today's. Keep 0 still holds the newest.
        std::vector<bool> kept;
    } cases[] = {
        {"a run of Stops today, one yesterday, one last week",
         {"20261217-120009", "20261217-120008", "20261217-120007", "20261216-090000", "20261209-090000"},
         3,
         {true, false, false, true, true}},
        {"all today: the newest ones",
         {"20261217-120002", "20261217-120001", "20261217-120000"},
         2,
         {true, true, false}},
        {"a day, a week and a month back, keep 3",
         {"20261217-110000", "20261216-110000", "20261215-110000", "20261210-110000", "20261119-110000"},
         3,
         {true, true, false, true, false}},
        {"keep 5 takes the month too",
         {"20261217-110000", "20261216-110000", "20261215-110000", "20261210-110000", "20261119-110000"},
         5,
         {true, true, true, true, true}},
        {"keep 0 still keeps the newest", {"20261217-110000", "20261216-110000"}, 0, {true, false}},
    };
    double now = 0;
    // One clock for every case, ten seconds after the newest name in the first case, so all ages
    // are measured from it.
    ASSERT_TRUE(SnapshotTime("20261217-120010", now));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Snapshot> snapshots;
        for (const char* name : c.names) {
            Snapshot s;
            s.name = name;
            // taken is parsed from the name, so each case depends only on its stamps.
            ASSERT_TRUE(SnapshotTime(name, s.taken));
            snapshots.push_back(s);
        }
        EXPECT_EQ(SnapshotsToKeep(snapshots, c.keep, now), c.kept);
    }
}

TEST(MysqlData, SnapshotBeforeAStartOnlyWhenTheLastIsADayOld)
{
    DataFolder f;
    f.At("20261217-120000");
    // No snapshot exists yet, so the first BeforeStart snapshot is due.
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::BeforeStart).result, SnapshotOutcome::Result::Taken);
    f.At("20261218-115959");
    // One second short of a day after the newest snapshot, so it is not due.
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::BeforeStart).result, SnapshotOutcome::Result::NotDue);
    // A name is its second rounded: the newest may read a moment ahead of the clock.
    f.sb.os.now -= 1.0 + 0.4 / 86400;
    // The clock moved back a day and 0.4 s, so it now stands before the newest name's time. A
    // snapshot that seems to lie in the future still counts as recent, so no snapshot is due.
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::BeforeStart).result, SnapshotOutcome::Result::NotDue);
    f.At("20261218-115959");
    f.At("20261218-120001");
    // One day and one second after the newest, so it is due. The set then holds two snapshots.
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::BeforeStart).result, SnapshotOutcome::Result::Taken);
    EXPECT_EQ(ListSnapshots(f.data).size(), 2u);
}

TEST(MysqlData, NoSnapshotAndNothingWrittenWhenItMustNotBeTaken)
{
    using Result = SnapshotOutcome::Result;
    struct Case {
        const char* what;
        std::string configIni;
        // arrange may be empty. It changes the fixture after construction to make each refusal
        // happen.
        std::function<void(DataFolder&)> arrange;
        Result result;
    };
    // Settings: snapshots = 0 gives Off, and snapshotmaxmb = 0 makes any data TooLarge. A killed
    // last run and a missing error log both give NotClean. A my.ini without datadir gives
    // NoDataFolder. A plain file where the snapshots folder belongs gives WriteFailed.
    const Case cases[] = {
        {"turned off", "[mysql]\nsnapshots = 0\n", {}, Result::Off},
        {"killed in its last run", "",
         [](DataFolder& f) {
             f.Log(Join({kStart, kCleanStop, kStart}));
         },
         Result::NotClean},
        {"no error log", "", [](DataFolder& f) { fs::remove(FsPath(f.data + "/mysql_error.log")); }, Result::NotClean},
        {"larger than the bound", "[mysql]\nsnapshotmaxmb = 0\n", {}, Result::TooLarge},
        {"my.ini names no data folder", "",
         [](DataFolder& f) { f.dir.Write("mysql/my.ini", "[mysqld]\r\nport=3306\r\n"); }, Result::NoDataFolder},
        {"the snapshots folder cannot be made", "",
         [](DataFolder& f) { f.dir.Write("mysql/data.snapshots", "a file in its place"); }, Result::WriteFailed},
    };
    for (const Case& c : cases) {
        DataFolder f(c.configIni);
        if (c.arrange)
            c.arrange(f);
        const SnapshotOutcome out = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
        EXPECT_EQ(out.result, c.result) << c.what;
        // In every refused case no snapshot is listed and the table in the data folder is
        // unchanged.
        EXPECT_TRUE(ListSnapshots(f.data).empty()) << c.what;
        EXPECT_EQ(f.dir.Read("mysql/data/quorvel/zt_user.ibd"), "rows") << c.what;
        if (c.result == Result::TooLarge) {
            // A TooLarge outcome reports the measured size and the limit, so the message can show
            // both.
            EXPECT_GT(out.bytes, out.limitBytes);
        }
    }
}

#ifndef _WIN32
// The data folder is moved aside and replaced by a directory symlink to it.
TEST(MysqlData, ADataFolderThatIsALinkIsNeitherCopiedNorReplaced)
{
    DataFolder f;
    fs::rename(FsPath(f.data), FsPath(f.dir.path() + "elsewhere"));
    fs::create_directory_symlink(FsPath(f.dir.path() + "elsewhere"), FsPath(f.data));
    // A linked data folder is refused before any copy is made.
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop).result, SnapshotOutcome::Result::DataIsLink);
    const DamageFinding damage{DataDamage::LogUnreadable, ""};
    const RecoveryPlan plan = PlanMysqlRecovery(MysqlConfig, damage);
    // The plan records the kind of path it found. A restore from that plan is NotPossible, and the
    // link is still there afterwards.
    EXPECT_EQ(plan.dataKind, PathKind::Link);
    EXPECT_EQ(RecoverMysqlData(plan, RecoveryStep::RestoreSnapshot).result, RecoveryOutcome::Result::NotPossible);
    EXPECT_EQ(KindOfPath(f.data), PathKind::Link);
}
#endif

TEST(MysqlData, RestoreSetsTheDamagedFolderAsideAndPutsTheSnapshotInItsPlace)
{
    DataFolder f;
    f.At("20261217-120000");
    // The snapshot taken before the damage, which the restore will bring back.
    ASSERT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop).result, SnapshotOutcome::Result::Taken);
    // The damage comes after the snapshot: a new file and a changed table. Both must end up in the
    // set-aside folder.
    f.dir.Write("mysql/data/ib_logfile0", "damaged");
    f.dir.Write("mysql/data/quorvel/zt_user.ibd", "rows and more");

    f.At("20261219-080000");
    const DamageFinding damage{DataDamage::LogUnreadable, ""};
    const RecoveryPlan plan = PlanMysqlRecovery(MysqlConfig, damage);
    ASSERT_TRUE(plan.hasSnapshot);
    EXPECT_EQ(plan.snapshot.name, "20261217-120000");
    // The set-aside folder is named ".damaged-" plus the clock's stamp at planning time.
    EXPECT_EQ(plan.setAsideFolder, f.data + ".damaged-20261219-080000");
    // LogUnreadable damage is offered a restore and no repair tool.
    EXPECT_TRUE(plan.repairTool.empty());

    // grants records the permission calls made while it lives, so it must outlast
    // RecoverMysqlData.
    RecordingGrants grants;
    const RecoveryOutcome out = RecoverMysqlData(plan, RecoveryStep::RestoreSnapshot);
    ASSERT_EQ(out.result, RecoveryOutcome::Result::Done);
    // The outcome names the same set-aside folder the plan chose.
    EXPECT_EQ(out.setAsideFolder, plan.setAsideFolder);
    // The folder put in place carries what it inherited beside the data folder: MySQL's account may write it again.
    EXPECT_NE(std::find(grants.calls.begin(), grants.calls.end(),
                        "grant " + OsEnvironment.Location + "mysql\\data NT SERVICE\\mysqlqv m"),
              grants.calls.end())
        << JoinLinesCrLf(grants.calls);
    // Every byte of the damaged folder is kept; the snapshot is in place and still there for another time.
    EXPECT_EQ(f.dir.Read("mysql/data.damaged-20261219-080000/ib_logfile0"), "damaged");
    // The damaged contents are kept in full under the set-aside name.
    EXPECT_EQ(f.dir.Read("mysql/data.damaged-20261219-080000/quorvel/zt_user.ibd"), "rows and more");
    // The data folder holds the snapshot's contents. The extra file is gone, and the snapshot
    // itself is still listed for another restore.
    EXPECT_EQ(f.dir.Read("mysql/data/quorvel/zt_user.ibd"), "rows");
    EXPECT_FALSE(FileExists(f.data + "/ib_logfile0"));
    EXPECT_EQ(ListSnapshots(f.data).size(), 1u);
    // The folder set aside is listed with its size (a restore's too; a file of that name and another data
    // folder's are not), for the start-up's line.
    f.dir.Write("mysql/data.before-restore-20261218-070000/ibdata1", "abc");
    f.dir.Write("mysql/data.damaged-20261201-000000", "a file");
    f.dir.Write("mysql/data2.damaged-20261201-000000/ibdata1", "other");
    const std::vector<SetAsideData> aside = ListSetAsideData(f.data);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].path, f.data + ".before-restore-20261218-070000");
    EXPECT_EQ(aside[0].bytes, 3);
    EXPECT_EQ(aside[1].path, plan.setAsideFolder);
    // 7 ("damaged") + 13 ("rows and more") + 4096 (ibdata1) + the log's size: every file of the
    // folder set aside.
    EXPECT_EQ(aside[1].bytes, 7 + 13 + 4096 + FileSize(plan.setAsideFolder + "/mysql_error.log"));

    // The snapshot of the start that failed is passed over for the one before it, and none is left then.
    EXPECT_FALSE(PlanMysqlRecovery(MysqlConfig, damage, plan.snapshot.path).hasSnapshot);
    f.At("20261219-090000");
    ASSERT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop).result, SnapshotOutcome::Result::Taken);
    const RecoveryPlan skipping = PlanMysqlRecovery(MysqlConfig, damage, f.data + ".snapshots/20261219-090000");
    // Leaving out the newest snapshot falls back to the one before it. Without that path, the
    // newest is chosen.
    EXPECT_EQ(skipping.snapshot.name, "20261217-120000");
    EXPECT_EQ(PlanMysqlRecovery(MysqlConfig, damage).snapshot.name, "20261219-090000");

    // A second recovery in the same second names its folder apart.
    f.At("20261219-080000");
    const RecoveryPlan next = PlanMysqlRecovery(MysqlConfig, damage);
    // A ".damaged-" folder with this stamp already exists, so "-2" is appended.
    EXPECT_EQ(next.setAsideFolder, f.data + ".damaged-20261219-080000-2");
}

TEST(MysqlData, RepairRunsTheServersToolOnACopyOnly)
{
    // The same setup is run once with the tool succeeding and once with it failing.
    for (const bool toolWorks : {true, false}) {
        DataFolder f;
        f.At("20261219-080000");
        // An empty file at mysql/bin/aria_chk.exe is enough for the plan to offer it. The plan
        // gives the path with backslashes.
        f.dir.Write("mysql/bin/aria_chk.exe", "");
        f.dir.Write("mysql/data/mysql/global_priv.MAI", "crashed");
        const RecoveryPlan plan =
            PlanMysqlRecovery(MysqlConfig, DamageFinding{DataDamage::MarkedTable, "mysql/global_priv"});
        ASSERT_EQ(plan.repairTool, f.dir.path() + "mysql\\bin\\aria_chk.exe");
        EXPECT_EQ(plan.table, "mysql/global_priv");

        const std::string copy = f.data + ".repairing";
        // The exact command expected: the quoted tool path, --datadir pointing at the copy, and -r
        // with the table's path inside the copy, all in native form.
        const std::string line = "\"" + NativePath(plan.repairTool) + "\" --datadir=\"" + NativePath(copy) +
                                 "\" -r \"" + NativePath(copy + "/mysql/global_priv") + "\"";
        // The fallback answers any command the fake platform runs, and any other line gets exit
        // code 1. It checks that the copy already holds the table, changes only the copy, and
        // returns the tool's output with the chosen exit code.
        f.sb.os.fallback = [&](const std::string& command) -> FakePlatform::Answer {
            if (command != line)
                return {"unexpected", 1};
            // The tool changes the copy, never the data folder.
            EXPECT_TRUE(FileExists(copy + "/mysql/global_priv.MAI"));
            f.dir.Write("mysql/data.repairing/mysql/global_priv.MAI", "repaired");
            return {"- recovering (with sort) Aria-table\nState updated\n", toolWorks ? 0 : 1};
        };
        const RecoveryOutcome out = RecoverMysqlData(plan, RecoveryStep::RepairCopy);
        // Exactly one command is run: the repair on the copy.
        EXPECT_EQ(f.sb.os.commands, std::vector<std::string>{line});
        if (toolWorks) {
            ASSERT_EQ(out.result, RecoveryOutcome::Result::Done);
            // On success the repaired copy becomes the data folder, and the original is set aside
            // with its crashed table.
            EXPECT_EQ(f.dir.Read("mysql/data/mysql/global_priv.MAI"), "repaired");
            EXPECT_EQ(f.dir.Read("mysql/data.damaged-20261219-080000/mysql/global_priv.MAI"), "crashed");
        } else {
            EXPECT_EQ(out.result, RecoveryOutcome::Result::ToolFailed);
            // On failure the tool's output comes back split into lines. The data folder is
            // untouched, the copy is removed and no folder is set aside.
            EXPECT_EQ(out.toolLines, (Lines{"- recovering (with sort) Aria-table", "State updated"}));
            EXPECT_EQ(f.dir.Read("mysql/data/mysql/global_priv.MAI"), "crashed");
            EXPECT_EQ(KindOfPath(copy), PathKind::Missing);
            EXPECT_EQ(KindOfPath(plan.setAsideFolder), PathKind::Missing);
        }
    }
}

TEST(MysqlData, NoRepairOfferedForATableNameThatIsNoPlainName)
{
    DataFolder f;
    f.dir.Write("mysql/bin/aria_chk.exe", "");
    f.dir.Write("mysql/data/mysql/global_priv.MAI", "crashed");
    // Names that are rejected: one with a quote and an extra option, one going up a folder, one
    // with no database part, one with three parts, and an empty one. None gets a tool.
    for (const char* table : {"mysql/global_priv\" -x \"", "../mysql/global_priv", "global_priv", "a/b/c", ""})
        EXPECT_TRUE(PlanMysqlRecovery(MysqlConfig, {DataDamage::MarkedTable, table}).repairTool.empty()) << table;
    // A well-formed name whose table was not written in the data folder is not offered the tool
    // either.
    EXPECT_TRUE(PlanMysqlRecovery(MysqlConfig, {DataDamage::MarkedTable, "mysql/no_such_table"}).repairTool.empty());
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// A snapshot after one table changed copies that table and takes the rest from the snapshot before (the same
// files, as the file system says), yet each snapshot stays whole on its own: a write into the data folder, the
// removal of the older snapshot and a restore change none of them, and the restored data shares no file with
// any.
TEST(MysqlData, ASnapshotCopiesWhatChangedAndLinksTheRest)
{
    DataFolder f;
    // A filesystem path, so fs::equivalent can tell whether two names are the same file.
    const fs::path data = FsPath(f.data);
    f.dir.Write("mysql/data/quorvel/zt_task.ibd", std::string(10000, 't'));
    // The data as the server left it an hour ago, but ibdata1 a moment ago: its time is too close to the copy's
    // to tell a later write in the same tick, so it is compared before it is reused.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // These three files are dated an hour back, so their times differ clearly from the snapshot's.
    // ibdata1 keeps its fresh time.
    for (const char* name : {"quorvel/zt_user.ibd", "quorvel/zt_task.ibd", "mysql_error.log"})
        fs::last_write_time(data / name, hourAgo);
    f.At("20261217-100000");
    // The first snapshot has nothing before it, so every file is copied.
    ASSERT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop).result, SnapshotOutcome::Result::Taken);
    const fs::path first = FsPath(f.data + ".snapshots/20261217-100000");

    // One table rewritten; ibdata1 written in place within its clock tick (same size, same time).
    f.dir.Write("mysql/data/quorvel/zt_task.ibd", std::string(10000, 'T'));
    const auto ibdataTime = fs::last_write_time(data / "ibdata1");
    f.dir.Write("mysql/data/ibdata1", std::string(4096, 'j'));
    // ibdata1 now has new contents but its old size and time. Only comparing its contents shows it
    // changed.
    fs::last_write_time(data / "ibdata1", ibdataTime);

    f.At("20261217-110000");
    const SnapshotOutcome out = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
    ASSERT_EQ(out.result, SnapshotOutcome::Result::Taken);
    const fs::path second = FsPath(out.folder);
    // zt_task.ibd was rewritten and ibdata1's contents differ, so 10000 + 4096 bytes are copied.
    EXPECT_EQ(out.copiedBytes, 10000 + 4096);
    // zt_user.ibd (4 bytes) and the error log are unchanged, so they are linked to the earlier
    // snapshot.
    EXPECT_EQ(out.linkedBytes, 4 + static_cast<long long>(fs::file_size(data / "mysql_error.log")));
    struct Expect {
        const char* name;
        bool shared;
    } files[] = {{"quorvel/zt_user.ibd", true}, {"mysql_error.log", true}, {"quorvel/zt_task.ibd", false},
                 {"ibdata1", false}};
    for (const Expect& e : files) {
        // equivalent is true only for files taken over from the first snapshot.
        EXPECT_EQ(fs::equivalent(first / e.name, second / e.name), e.shared) << e.name;
        // No snapshot file is ever the same file as one in the live data folder.
        EXPECT_FALSE(fs::equivalent(data / e.name, second / e.name)) << e.name;
    }
    EXPECT_EQ(f.dir.Read("mysql/data.snapshots/20261217-110000/ibdata1"), std::string(4096, 'j'));

    // The server writes a shared table in place: neither snapshot changes.
    {
        fs::path table = data / "quorvel/zt_user.ibd";
        // The table is opened for update, and four bytes are overwritten in the same file the data
        // folder holds.
        FILE* file = std::fopen(table.string().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fputs("ROWS", file);
        std::fclose(file);
    }
    // The snapshots do not share the live file, so both still read the old bytes.
    EXPECT_EQ(f.dir.Read("mysql/data.snapshots/20261217-100000/quorvel/zt_user.ibd"), "rows");
    EXPECT_EQ(f.dir.Read("mysql/data.snapshots/20261217-110000/quorvel/zt_user.ibd"), "rows");

    // The older snapshot goes; the newer one is whole and puts back every file, none of them shared with it.
    ASSERT_TRUE(RemoveFolderTree(first.string()));
    f.At("20261217-120000");
    const RecoveryOutcome restored =
        RecoverMysqlData(PlanMysqlRecovery(MysqlConfig, {DataDamage::LogUnreadable, ""}), RecoveryStep::RestoreSnapshot);
    ASSERT_EQ(restored.result, RecoveryOutcome::Result::Done);
    EXPECT_EQ(f.dir.Read("mysql/data/quorvel/zt_user.ibd"), "rows");
    EXPECT_EQ(f.dir.Read("mysql/data/quorvel/zt_task.ibd"), std::string(10000, 'T'));
    EXPECT_EQ(f.dir.Read("mysql/data/ibdata1"), std::string(4096, 'j'));
    // The restored files are separate copies, so later writes by the server leave the snapshot as
    // it was.
    for (const Expect& e : files)
        EXPECT_FALSE(fs::equivalent(data / e.name, second / e.name)) << e.name;
}

} // namespace
} // namespace qv::test
