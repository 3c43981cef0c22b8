// Restore of a verified scheduled backup.
#include "services/restorebackup.h"

#include <algorithm>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/backupclient.h"
#include "services/mysqldata.h"

namespace qv {

namespace {

// Bound for loading the dump and for reading its statistics back: six hours in milliseconds (6 ×
// 60 × 60 × 1000 = 21,600,000), which still fits in an int.
constexpr int kLoadTimeoutMs = 6 * 60 * 60 * 1000;

// Strips trailing slashes and backslashes but keeps a lone one, so "run/" and "run\\" name the
// same run as "run", and "/" stays "/" instead of becoming empty.
std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// Connects through MySQL's port as configured now and the schedule's account file, with a relative
// account path taken under the environment's location; with no account in the schedule the account
// is empty. A restore in another environment therefore uses that environment's port and account.
backup::Connection SourceConnection()
{
    const BackupSchedule schedule = ReadBackupSchedule();
    std::string account;
    if (!schedule.account.empty())
        account = NativePath(IsAbsolutePath(schedule.account) ? schedule.account
                                                              : OsEnvironment.Location + schedule.account);
    return {MysqlConfig.Port, account};
}

} // namespace

// Touches nothing and returns at the first problem found, with later fields left unfilled, so
// callers must check problem before using dump, dataFolder or setAsideFolder.
RestorePlan PlanRestore(const std::string& which)
{
    using Problem = RestorePlan::Problem;
    RestorePlan plan;
    const std::string given = WithoutTrailingSeparator(which);
    // Any separator makes which a path: its parent is the folder searched and its last part the
    // run's name. A bare name is looked up in the schedule's configured target.
    const bool isPath = given.find('/') != std::string::npos || given.find('\\') != std::string::npos;
    const std::string target = isPath ? ParentFolder(given) : BackupTarget(ReadBackupSchedule());
    const std::string name = isPath ? BaseName(given) : given;
    bool found = false;
    // ListBackups only admits a manifest whose stored name matches its file name, so at most one
    // record can match here.
    for (const BackupRecord& r : ListBackups(target))
        if (r.name == name) {
            plan.record = r;
            found = true;
        }
    if (!found) {
        plan.problem = Problem::NotFound;
        return plan;
    }
    // ListBackups already demotes a verified record whose mysql.sql is gone, so this also refuses
    // a run whose dump was deleted.
    if (plan.record.state != BackupState::Verified) {
        plan.problem = Problem::NotVerified;
        return plan;
    }
    plan.dump = plan.record.folder + "/mysql.sql";
    plan.dataFolder = MysqlDataFolder(MysqlConfig);
    // A missing or non-folder data folder stops the plan before any set-aside name is chosen.
    if (plan.dataFolder.empty() || KindOfPath(plan.dataFolder) != PathKind::Folder) {
        plan.problem = Problem::NoDataFolder;
        return plan;
    }
    // The name is the data folder plus ".before-restore-" and the current second. When that is
    // taken, "-2" through "-99" are tried. The time is read again on each try, so the stamp can
    // move on between tries. After the last try the candidate is kept as it is.
    std::string aside = plan.dataFolder + ".before-restore-" + FormatDayCount(Os().Now(), "%Y%m%d-%H%M%S");
    for (int n = 2; KindOfPath(aside) != PathKind::Missing && n < 100; ++n)
        aside = plan.dataFolder + ".before-restore-" + FormatDayCount(Os().Now(), "%Y%m%d-%H%M%S") + "-" +
                std::to_string(n);
    plan.setAsideFolder = aside;
    return plan;
}

// Only renames. Stopping MySQL beforehand is up to the caller. On failure, error holds the OS
// error code.
bool SetAsideDataFolder(const RestorePlan& plan, int& error)
{
    const bool ok = RenameNoReplace(plan.dataFolder, plan.setAsideFolder, &error);
    DebugLog("  SetAsideDataFolder", plan.dataFolder + " -> " + plan.setAsideFolder + (ok ? "" : " failed"));
    return ok;
}

RestoreLoad LoadBackupIntoServer(const RestorePlan& plan)
{
    RestoreLoad out;
    const backup::Connection connection = SourceConnection();
    const CommandResult load = backup::RunSqlFile(connection, NativePath(plan.dump), kLoadTimeoutMs);
    // A timeout counts as a failed load even when the exit status is 0. loaded stays false and
    // matches stays false.
    if (load.ExitStatus != 0 || load.TimedOut) {
        out.detail = backup::Complaint(load.Lines);
        return out;
    }
    out.loaded = true;
    std::vector<std::string> tables;
    // Table names are collected in manifest order, so entry i of the statistics read back is
    // compared with entry i of the manifest below.
    for (const TableSum& t : plan.record.tables)
        tables.push_back(t.table);
    // The statistics query goes into a file next to the data folder and is removed as soon as it
    // has run.
    const std::string sqlFile = FolderOf(plan.dataFolder) + "restore-check.sql";
    WriteFileAtomic(sqlFile, backup::StatisticsSql(tables, false));
    const CommandResult stats = backup::RunSqlFile(connection, NativePath(sqlFile), kLoadTimeoutMs);
    RemoveFolderTree(sqlFile);
    std::string unused;
    backup::ReadStatistics(stats.Lines, tables, out.tables, unused);
    out.matches = stats.ExitStatus == 0;
    // A table that the manifest marks as changed during the dump is accepted whatever it reads
    // back, because its statistics were not taken at the dump's point. The loop stops at the first
    // mismatch. With no tables, only the query's exit status decides.
    for (std::size_t i = 0; i < tables.size() && out.matches; ++i)
        out.matches = plan.record.tables[i].changedDuringDump ||
                      (out.tables[i].rows == plan.record.tables[i].rows &&
                       out.tables[i].checksum == plan.record.tables[i].checksum);
    // The load succeeded to get here, so detail is still empty and a mismatch takes its text from
    // the statistics run's output.
    if (!out.matches && out.detail.empty())
        out.detail = backup::Complaint(stats.Lines);
    return out;
}

// Returns an empty list when the dump's own time stamp cannot be read. Otherwise each file's
// modification time is compared with the dump's.
std::vector<std::string> NewerInSetAside(const RestorePlan& plan)
{
    std::vector<std::string> newer;
    FileStamp dumpStamp;
    if (!StampOf(plan.dump, dumpStamp))
        return newer;
    // Only the databases the backup holds: the server's own schemas change at every start.
    std::vector<std::string> databases;
    for (const TableSum& t : plan.record.tables) {
        // Manifest tables are "db.table", and the database is the part before the first dot. A
        // name with no dot is taken whole.
        const std::string db = t.table.substr(0, t.table.find('.'));
        if (std::find(databases.begin(), databases.end(), db) == databases.end())
            databases.push_back(db);
    }
    std::sort(databases.begin(), databases.end());
    for (const std::string& db : databases) {
        const std::string folder = plan.setAsideFolder + "/" + db;
        std::vector<std::string> files;
        if (KindOfPath(folder) != PathKind::Folder || !ListFolder(folder, files))
            continue;
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            FileStamp stamp;
            const auto dot = file.rfind('.');
            // Files without an extension and ".opt" files are skipped. A table stored in several
            // files, such as t.frm and t.ibd, yields the single entry "db/t".
            if (dot == std::string::npos || file.substr(dot) == ".opt" || !StampOf(folder + "/" + file, stamp) ||
                stamp.modified <= dumpStamp.modified)
                continue;
            const std::string table = db + "/" + file.substr(0, dot);
            if (std::find(newer.begin(), newer.end(), table) == newer.end())
                newer.push_back(table);
        }
    }
    return newer;
}

} // namespace qv
