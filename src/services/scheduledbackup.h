// Backups on a schedule: the product's own backup and a consistent dump of MySQL's databases, written into a
// target folder, then proven by loading the dump into a scratch server of its own and comparing every table's
// row count and checksum with the source. Each run leaves a manifest beside its folder that says whether it was
// verified or failed and why; the retention counts only verified runs. The results are codes and values; the
// form and quorvelctl word them.
#pragma once

#include <string>
#include <vector>

namespace qv {

// ---- Settings: config.ini [backup].
inline constexpr int DefaultBackupHour = 2;
inline constexpr int DefaultBackupMinute = 30;
inline constexpr int DefaultKeepDaily = 7;
inline constexpr int DefaultKeepWeekly = 4;
inline constexpr int DefaultKeepMonthly = 12;
inline constexpr int DefaultBackupMarginMb = 100;

struct BackupSchedule {
    int minuteOfDay = DefaultBackupHour * 60 + DefaultBackupMinute; // "backup/time" HH:MM, local time
    std::string target;        // "backup/target": absolute, or relative to the program folder; default "backups"
    int keepDaily = DefaultKeepDaily;     // "backup/keepdaily"
    int keepWeekly = DefaultKeepWeekly;   // "backup/keepweekly"
    int keepMonthly = DefaultKeepMonthly; // "backup/keepmonthly"
    long long marginBytes = static_cast<long long>(DefaultBackupMarginMb) * 1024 * 1024; // "backup/marginmb"
    std::string account;   // "backup/account": MySQL option file ([client] user, password); empty: root
    std::vector<std::string> databases; // "backup/databases", separated by spaces or commas; default: product id
};
// Throws SettingValueError for a number that is none, or a time that is no HH:MM.
BackupSchedule ReadBackupSchedule();
// "HH:MM" to minutes of the day; false for anything else.
bool ParseTimeOfDay(const std::string& text, int& minuteOfDay);

// ---- One run's outcome, as its manifest keeps it.
enum class BackupState { Verified, Failed };
enum class BackupFailure {
    None,
    TargetMissing,     // the target folder is not there (a drive not plugged in): it is not made on the fly
    TargetNotWritable, // a file cannot be made in it
    TargetFull,        // less free space than the last backup's size plus the margin, or the disk filled up
    MysqlNotRunning,
    WrongPassword,     // the dump tool was refused by the server
    DumpFailed,        // the dump tool failed otherwise (its words are in detail)
    DumpIncomplete,    // the dump ends before the tool's completion line: killed midway, or truncated since
    ProductBackupFailed,
    ScratchFailed,     // the scratch server did not start
    LoadFailed,        // the dump could not be loaded into it
    CheckFailed,       // a table of the loaded dump failed its check
    Mismatch,          // a table's row count or checksum differs from the source's
};
const char* BackupFailureCode(BackupFailure failure); // the manifest's word
BackupFailure BackupFailureFromCode(const std::string& code);

struct TableSum {
    std::string table; // db.table
    long long rows = -1;
    long long checksum = -1;
    bool changedDuringDump = false; // the source's count or checksum moved while the dump ran
};

struct BackupRecord {
    std::string name;   // yyyymmdd-HHMMSS (-N)
    std::string folder; // the run's folder in the target ("" when none was made)
    double started = 0; // days since 30 December 1899
    BackupState state = BackupState::Failed;
    BackupFailure failure = BackupFailure::None;
    std::string detail; // the tool's own words for a failure, the table that differs, ...
    long long bytes = 0;
    double dumpSeconds = 0;
    double verifySeconds = 0;
    std::vector<TableSum> tables; // the source's, at the dump
    bool productDatabase = false, productFiles = false; // the product's backup parts that succeeded
};

// ---- The run.
// Runs one scheduled backup now: checks the target, runs the product's backup, dumps, verifies, writes the
// manifest (and the program folder's record of the last run), applies the retention. Never throws for what it
// can name; the record says what happened.
BackupRecord RunScheduledBackup();

// The manifests in the target, newest first; unreadable ones are left out.
std::vector<BackupRecord> ListBackups(const std::string& target);
std::string BackupTarget(const BackupSchedule& schedule);
// The last run's record (runner/lastbackup.json), false when there is none.
bool ReadLastBackup(BackupRecord& record);

// ---- Retention: which verified runs are kept, newest first. For each of the newest keepDaily days, weeks
// (Monday to Sunday) and months that have a verified run, that period's newest run is kept.
struct RetentionEntry {
    std::string name;
    double started = 0;
};
std::vector<std::string> RetainedBackups(std::vector<RetentionEntry> verified, int keepDaily, int keepWeekly,
                                         int keepMonthly);

// ---- Verify: the scratch server.
struct VerifyResult {
    BackupFailure failure = BackupFailure::None;
    std::string detail;
    std::vector<TableSum> tables; // as loaded
};
// Loads dumpFile into a scratch server (its own data folder below workFolder, 127.0.0.1 only, a port chosen
// now), checks every table and compares it with expected. The server is stopped and its folder removed after.
VerifyResult VerifyDump(const std::string& dumpFile, const std::vector<TableSum>& expected,
                        const std::string& workFolder);

// ---- Told, not hidden: what start-up and status say about the last backup.
enum class BackupHealth { Good, NeverRun, Failed, Overdue };
struct BackupHealthReport {
    BackupHealth health = BackupHealth::NeverRun;
    BackupRecord last;         // the last run (Failed)
    double lastVerified = 0;   // when the last verified one ran (0: none)
};
// Overdue: the last verified run is older than a day and an hour of grace.
BackupHealthReport CheckBackupHealth(double now);

} // namespace qv
