// MySQL's data folder: snapshots of it taken while it is known to be shut down cleanly, and its recovery after a
// start that failed on damaged data (the server's own repair of a marked table on a copy, or the last snapshot
// put in its place). Nothing here ever deletes or changes anything of the data folder itself: it is copied, or
// set aside under a dated name beside it. The results are codes and names; the form says them to the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/folders.h"
#include "services/services.h"

namespace qv {

// ---- Product settings (config.ini [mysql]) and their built-in defaults.
inline constexpr int DefaultSnapshotKeep = 3;
inline constexpr int DefaultSnapshotMaxMb = 2048;
struct SnapshotSettings {
    bool enabled = true;            // "mysql/snapshots": 1 on, 0 off
    int keep = DefaultSnapshotKeep; // "mysql/snapshotkeep": how many snapshots are kept (at least 1)
    long long maxBytes = static_cast<long long>(DefaultSnapshotMaxMb) * 1024 * 1024; // "mysql/snapshotmaxmb"
};
// Throws SettingValueError for a value that is no whole number.
SnapshotSettings ReadSnapshotSettings();

// The data folder that the written my.ini names ("datadir"), empty when it names none or cannot be read.
std::string MysqlDataFolder(const ServerRecord& mysql);
// The snapshots of dataFolder live in a folder of their own beside it: dataFolder + ".snapshots".
std::string SnapshotFolderOf(const std::string& dataFolder);

// ---- Clean shutdown, as the server's own error log tells it.

// True when the lines (the end of an error log, oldest first) show that the server's last run ended in a clean
// shutdown: after the last line of a start ("Starting MariaDB ...", "... starting as process N") the storage
// engine reported its shutdown complete ("Shutdown completed; log sequence number ...") and then the server its
// own ("...: Shutdown complete"), and no start followed. A run killed outright, or a start that aborted, writes
// neither line.
bool LogShowsCleanShutdown(const std::vector<std::string>& lines);

enum class ShutdownEvidence { Clean, NotClean, NoLog };
// Reads the last 64 KiB of the error log.
ShutdownEvidence ShutdownEvidenceOf(const std::string& errorLog);

// ---- Snapshots.
// Each snapshot is a complete folder of its own, but its files that did not change since the previous snapshot are
// that snapshot's files (hard links where the file system has them): nothing may ever write into a snapshot. A
// snapshot is put back by copying it, so the data folder never shares a file with one.

struct Snapshot {
    std::string name; // yyyymmdd-HHMMSS, with "-N" when several were taken in one second
    std::string path; // the snapshot folder
    double taken = 0; // when, in days since 30 December 1899 (read from the name)
};
// The complete snapshots of dataFolder (not those being written), newest first.
std::vector<Snapshot> ListSnapshots(const std::string& dataFolder);
// The moment a snapshot's name gives, in days since 30 December 1899; false for a name that is none.
bool SnapshotTime(std::string_view name, double& days);
// Which of the snapshots (newest first) are kept, at most keep of them, spread in time so that a good state of
// days or weeks ago outlives a run of Stops today: the newest, then the newest at least 1, 7, 28, 2, 3, 14, 4, 5,
// 6 and 21 days old (in that order, each one not kept already), then the newest of the rest.
std::vector<bool> SnapshotsToKeep(const std::vector<Snapshot>& newestFirst, int keep, double now);

enum class SnapshotMoment {
    AfterStop,   // right after a clean stop through the panel
    BeforeStart, // before a start, when the last snapshot is older than a day (or there is none)
};

struct SnapshotOutcome {
    enum class Result {
        Taken,
        NotDue,       // before a start: the last snapshot is less than a day old
        Off,          // the setting turns snapshots off
        NoDataFolder, // my.ini names none, or it is not there (yet)
        DataIsLink,   // the data folder is a link: the panel copies and replaces no folder behind a link
        NotClean,     // the error log does not show a clean shutdown
        TooLarge,     // the data is larger than the setting's bound
        Unreadable,   // the data folder could not be measured
        WriteFailed,  // the snapshot could not be written (what was written of it is removed)
    };
    Result result = Result::Off;
    std::string dataFolder;
    std::string folder;  // the snapshot taken, or (WriteFailed) the snapshots folder
    long long bytes = 0; // its size (TooLarge: more than limitBytes)
    long long limitBytes = 0;
    double seconds = 0; // how long the copy took
    long long copiedBytes = 0; // of bytes, what was copied; the rest is shared with the previous snapshot
    long long linkedBytes = 0; // the unchanged files taken from the previous snapshot (hard links)
    int kept = 0;       // snapshots kept now
    int removed = 0;    // old snapshots removed beyond the setting's number
    int error = 0;      // the OS error number (Unreadable, WriteFailed)
    FileErrorKind errorKind = FileErrorKind::Other;
};
SnapshotOutcome SnapshotMysqlData(const ServerRecord& mysql, SnapshotMoment moment);

// ---- Data folders set aside.

// A data folder that a recovery (dataFolder + ".damaged-<stamp>") or a restore (".before-restore-<stamp>") set
// aside beside the data folder, with its size. The panel never deletes one: it only says that it is there.
struct SetAsideData {
    std::string path;
    long long bytes = 0;
};
// In the order of their names (and so of their stamps); empty when dataFolder is empty.
std::vector<SetAsideData> ListSetAsideData(const std::string& dataFolder);

// ---- Recovery after a start that failed on damaged data.

struct RecoveryPlan {
    DataDamage damage = DataDamage::None;
    std::string dataFolder;
    PathKind dataKind = PathKind::Missing;
    std::string setAsideFolder; // the dated name the damaged folder gets beside it
    // The server's own repair for a table marked as crashed (aria_chk for an Aria table, myisamchk for a
    // MyISAM one, from the server's program folder), run on a copy; empty when none applies or the tool is missing.
    std::string repairTool;
    std::string table; // "db/table"
    bool hasSnapshot = false;
    Snapshot snapshot; // the newest (but the one skipped)
    double now = 0;
};
// skipSnapshot: a snapshot not to offer (the one taken right before the start that failed: it holds the same
// data).
// damage: what the failed start's report found of the data (StartOutcome::damage).
RecoveryPlan PlanMysqlRecovery(const ServerRecord& mysql, const DamageFinding& damage,
                               const std::string& skipSnapshot = {});

enum class RecoveryStep { RepairCopy, RestoreSnapshot };
struct RecoveryOutcome {
    enum class Result {
        Done,            // the data folder was set aside and the repaired copy or the snapshot put in its place
        NotPossible,     // the plan does not allow the step (a link, no data folder, no snapshot, no tool)
        CopyFailed,      // the copy could not be made; nothing changed
        ToolFailed,      // the repair tool failed on the copy; nothing changed
        SetAsideFailed,  // the data folder could not be renamed; nothing changed
        PutInPlaceFailed // the copy could not take the data folder's place; the data folder was renamed back
    };
    Result result = Result::NotPossible;
    std::string setAsideFolder;
    std::vector<std::string> toolLines; // what the repair tool printed (its last lines)
    int error = 0;
    FileErrorKind errorKind = FileErrorKind::Other;
};
RecoveryOutcome RecoverMysqlData(const RecoveryPlan& plan, RecoveryStep step);

} // namespace qv
