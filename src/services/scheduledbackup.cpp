// The scheduled backup's run: settings, the target's check, the product's backup, the dump, the verify, the
// manifest and the retention.
#include "services/scheduledbackup.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/background.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/logfile.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/backupclient.h"
#include "services/mysqldata.h"
#include "services/services.h"

namespace qv {

namespace {

using Json = nlohmann::ordered_json;

// Run names are the start time at one-second resolution. UniqueRunName adds a suffix when a name
// is already taken in the target.
constexpr const char* kStampPattern = "%Y%m%d-%H%M%S";
constexpr const char* kManifestEnd = ".json";
constexpr const char* kDumpName = "mysql.sql";
// Completion comment that mysqldump writes at the end of its output. DumpComplete looks for it
// only in the file's last 512 bytes.
constexpr const char* kCompletionLine = "-- Dump completed";
// Bound for the dump and for each statistics query: six hours in milliseconds.
constexpr int kDumpTimeoutMs = 6 * 60 * 60 * 1000;
constexpr std::size_t kFailedKept = 10; // manifests of failed runs kept for the record

// Maps each failure to the code written into manifests. BackupFailureCode and
// BackupFailureFromCode both scan this table, so a failure missing from it is written as "unknown"
// and read back as dump-failed.
constexpr std::pair<BackupFailure, const char*> kFailureCodes[] = {
    {BackupFailure::None, "none"},
    {BackupFailure::TargetMissing, "target-missing"},
    {BackupFailure::TargetNotWritable, "target-not-writable"},
    {BackupFailure::TargetFull, "target-full"},
    {BackupFailure::MysqlNotRunning, "mysql-not-running"},
    {BackupFailure::WrongPassword, "wrong-password"},
    {BackupFailure::DumpFailed, "dump-failed"},
    {BackupFailure::DumpIncomplete, "dump-incomplete"},
    {BackupFailure::ProductBackupFailed, "product-backup-failed"},
    {BackupFailure::ScratchFailed, "scratch-server-failed"},
    {BackupFailure::LoadFailed, "load-failed"},
    {BackupFailure::CheckFailed, "check-failed"},
    {BackupFailure::Mismatch, "mismatch"},
};

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Copy of the latest run's manifest in the runner folder. It is written even when the target is
// missing, so that failure is still on record.
std::string LastRunFile()
{
    return OsEnvironment.RunnerLocation + "lastbackup.json";
}

// "started" is for people to read. FromJson reads only "startedDays", the fractional day count.
// "dump" names the file only for a verified run.
Json ToJson(const BackupRecord& r)
{
    Json j;
    j["name"] = r.name;
    j["started"] = FormatDayCount(r.started, "%Y-%m-%d %H:%M:%S");
    j["startedDays"] = r.started;
    j["state"] = r.state == BackupState::Verified ? "verified" : "failed";
    j["failure"] = BackupFailureCode(r.failure);
    j["detail"] = r.detail;
    j["bytes"] = r.bytes;
    j["dumpSeconds"] = r.dumpSeconds;
    j["verifySeconds"] = r.verifySeconds;
    j["dump"] = r.state == BackupState::Verified ? std::string(kDumpName) : std::string();
    j["product"] = {{"database", r.productDatabase}, {"files", r.productFiles}};
    Json tables = Json::array();
    for (const TableSum& t : r.tables)
        tables.push_back({{"table", t.table}, {"rows", t.rows}, {"checksum", t.checksum},
                          {"changedDuringDump", t.changedDuringDump}});
    j["tables"] = tables;
    return j;
}

// parse is called without exceptions, so bad JSON gives a discarded value. value() can still throw
// on a field of the wrong type, and that is caught to reject the record. Absent fields take
// defaults, and table rows and checksums take -1.
bool FromJson(const std::string& text, BackupRecord& r)
{
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return false;
    try {
        r.name = j.value("name", "");
        r.started = j.value("startedDays", 0.0);
        r.state = j.value("state", "") == "verified" ? BackupState::Verified : BackupState::Failed;
        // An unknown or absent code reads as DumpFailed.
        r.failure = BackupFailureFromCode(j.value("failure", ""));
        r.detail = j.value("detail", "");
        r.bytes = j.value("bytes", 0LL);
        r.dumpSeconds = j.value("dumpSeconds", 0.0);
        r.verifySeconds = j.value("verifySeconds", 0.0);
        if (j.contains("product") && j["product"].is_object()) {
            r.productDatabase = j["product"].value("database", false);
            r.productFiles = j["product"].value("files", false);
        }
        for (const Json& t : j.value("tables", Json::array()))
            r.tables.push_back({t.value("table", ""), t.value("rows", -1LL), t.value("checksum", -1LL),
                                t.value("changedDuringDump", false)});
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // A verified record names its tables and its size; anything else is not taken for a good one.
    if (r.state == BackupState::Verified && (r.failure != BackupFailure::None || r.bytes <= 0))
        r.state = BackupState::Failed;
    return !r.name.empty();
}

// Splits on spaces, commas and tabs, and runs of these give no empty items: "a, b\tc" gives a, b,
// c. The appended space flushes the last item.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

std::string Absolute(const std::string& path)
{
    return IsAbsolutePath(path) ? path : OsEnvironment.Location + path;
}

// Tries base, then base-2 to base-99, and a name is free only when neither its folder nor its
// manifest exists. When all are taken, "base-100" is returned without a check.
std::string UniqueRunName(const std::string& target, const std::string& base)
{
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (KindOfPath(target + "/" + name) == PathKind::Missing &&
            KindOfPath(target + "/" + name + kManifestEnd) == PathKind::Missing)
            return name;
    }
    return base + "-100";
}

// The dump's last bytes hold the tool's completion line: a dump killed midway, or cut short since, does not.
bool DumpComplete(const std::string& file)
{
    // A size of zero or less means incomplete. Only the tail is read: for a 10,000-byte file, 512
    // bytes from offset 9,488.
    const long long size = FileSize(file);
    if (size <= 0)
        return false;
    const long long from = std::max(0LL, size - 512);
    std::string end;
    return ReadFileAt(file, from, static_cast<std::size_t>(size - from), end) && Contains(end, kCompletionLine);
}

// The source's statistics of the tables now; false with the client's words when they could not be read.
bool SourceStatistics(const backup::Connection& source, const std::vector<std::string>& tables,
                      const std::string& work, std::vector<TableSum>& sums, std::string& error)
{
    // Reads whatever statistics came back before looking at the exit status, so sums may be partly
    // filled when false is returned.
    const std::string sqlFile = work + "/source.sql";
    WriteFileAtomic(sqlFile, backup::StatisticsSql(tables, false));
    const CommandResult result = backup::RunSqlFile(source, NativePath(sqlFile), kDumpTimeoutMs);
    std::string unused;
    backup::ReadStatistics(result.Lines, tables, sums, unused);
    if (result.ExitStatus != 0 || result.TimedOut) {
        error = backup::Complaint(result.Lines);
        return false;
    }
    return true;
}

bool LooksLikeWrongPassword(const std::string& text)
{
    // Lower-casing first makes "Access denied" match in any letter case.
    const std::string lower = ToLowerAscii(text);
    return Contains(lower, "access denied");
}

bool LooksLikeDiskFull(const std::string& text)
{
    const std::string lower = ToLowerAscii(text);
    // Disk full is recognised by errno 28 in either of its two spellings, or by "no space left".
    return Contains(lower, "errno 28") || Contains(lower, "errno: 28") || Contains(lower, "no space left");
}

// The folder the product's backup names in its files line ("... successfully saved to FOLDER").
std::string ProductFilesFolder(const std::vector<std::string>& lines)
{
    // The first matching line wins. 39 is the length of the searched prefix, and the rest is
    // trimmed of control characters such as a trailing CR.
    for (const std::string& line : lines) {
        const auto at = line.find("Backuping files, successfully saved to ");
        if (at != std::string::npos)
            return std::string(TrimControl(line.substr(at + 39)));
    }
    return {};
}

// Verified runs outside RetainedBackups' choice are removed. Failed runs come from ListBackups
// newest first, so the ten newest are kept. This includes verified runs demoted because their dump
// vanished. Removal deletes both the run's folder and its manifest.
void ApplyRetention(const std::string& target, const BackupSchedule& schedule)
{
    std::vector<RetentionEntry> verified;
    std::vector<BackupRecord> failed;
    for (const BackupRecord& r : ListBackups(target)) {
        if (r.state == BackupState::Verified)
            verified.push_back({r.name, r.started});
        else
            failed.push_back(r);
    }
    const std::vector<std::string> kept =
        RetainedBackups(verified, schedule.keepDaily, schedule.keepWeekly, schedule.keepMonthly);
    auto remove = [&](const std::string& name) {
        RemoveFolderTree(target + "/" + name);
        RemoveFolderTree(target + "/" + name + kManifestEnd);
        DebugLog("  backup retention removed", name);
    };
    for (const RetentionEntry& e : verified)
        if (std::find(kept.begin(), kept.end(), e.name) == kept.end())
            remove(e.name);
    for (std::size_t i = kFailedKept; i < failed.size(); ++i)
        remove(failed[i].name);
}

} // namespace

// A value missing from the table gives "unknown".
const char* BackupFailureCode(BackupFailure failure)
{
    for (const auto& [value, code] : kFailureCodes)
        if (value == failure)
            return code;
    return "unknown";
}

// An unknown or empty code maps to DumpFailed, so an unreadable failure still counts as a failure.
BackupFailure BackupFailureFromCode(const std::string& code)
{
    for (const auto& [value, text] : kFailureCodes)
        if (code == text)
            return value;
    return BackupFailure::DumpFailed;
}

// Accepts "H:MM" or "HH:MM", digits only, with the hour at most 23 and the minute at most 59.
// "7:05" and "07:05" both give 425, while "7:5", ":30", "123:00" and "24:00" are rejected.
bool ParseTimeOfDay(const std::string& text, int& minuteOfDay)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    int h = 0, m = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == colon)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return false;
        (i < colon ? h : m) = (i < colon ? h : m) * 10 + (text[i] - '0');
    }
    if (h > 23 || m > 59)
        return false;
    minuteOfDay = h * 60 + m;
    return true;
}

// An empty time leaves minuteOfDay at its default, while a malformed time throws. Negative keep
// counts and margins clamp to 0. With no databases listed, the product's Id is used, or "quorvel"
// when the Id is empty.
BackupSchedule ReadBackupSchedule()
{
    BackupSchedule s;
    const std::string time = ReadValue("backup/time", "");
    if (!time.empty() && !ParseTimeOfDay(time, s.minuteOfDay))
        throw SettingValueError("config.ini", "backup/time", time);
    s.target = ReadValue("backup/target", "");
    s.keepDaily = std::max(0, ReadIntegerValue("backup/keepdaily", DefaultKeepDaily));
    s.keepWeekly = std::max(0, ReadIntegerValue("backup/keepweekly", DefaultKeepWeekly));
    s.keepMonthly = std::max(0, ReadIntegerValue("backup/keepmonthly", DefaultKeepMonthly));
    // The value is widened to long long before multiplying, because 5,000 MB × 1,048,576 would
    // overflow an int.
    s.marginBytes =
        static_cast<long long>(std::max(0, ReadIntegerValue("backup/marginmb", DefaultBackupMarginMb))) * 1024 * 1024;
    s.account = ReadValue("backup/account", "");
    s.databases = SplitList(ReadValue("backup/databases", ""));
    if (s.databases.empty())
        s.databases.push_back(ProductSystemConfig.Id.empty() ? std::string("quorvel") : ProductSystemConfig.Id);
    return s;
}

// An empty target means "backups" under the environment's location. Trailing separators are
// stripped so that target + "/" + name has exactly one separator.
std::string BackupTarget(const BackupSchedule& schedule)
{
    std::string target = Absolute(schedule.target.empty() ? std::string("backups") : schedule.target);
    while (target.size() > 1 && (target.back() == '/' || target.back() == '\\'))
        target.pop_back();
    return target;
}

// An unreadable folder gives an empty list. Only *.json files whose stored name equals the file
// name are taken, and unreadable or malformed manifests are skipped without notice. The result is
// sorted newest first, with ties broken by name descending.
std::vector<BackupRecord> ListBackups(const std::string& target)
{
    std::vector<BackupRecord> found;
    std::vector<std::string> names;
    if (!ListFolder(target, names))
        return found;
    for (const std::string& name : names) {
        if (!EndsWith(name, kManifestEnd))
            continue;
        std::string text;
        BackupRecord r;
        if (!ReadWholeFile(target + "/" + name, text) || !FromJson(text, r) || r.name + kManifestEnd != name)
            continue;
        r.folder = target + "/" + r.name;
        if (r.state == BackupState::Verified && KindOfPath(r.folder + "/" + kDumpName) != PathKind::File)
            r.state = BackupState::Failed; // its dump is gone: no longer a good one
        found.push_back(std::move(r));
    }
    std::sort(found.begin(), found.end(), [](const BackupRecord& a, const BackupRecord& b) {
        return a.started != b.started ? a.started > b.started : a.name > b.name;
    });
    return found;
}

bool ReadLastBackup(BackupRecord& record)
{
    std::string text;
    return ReadWholeFile(LastRunFile(), text) && FromJson(text, record);
}

// For each of day, week and month, walks the runs newest first and keeps the first run of each
// distinct period until count periods are taken. A run kept by several rules appears once. With
// keepDaily 2 and runs at days 100.9, 100.1 and 99.5, the runs at 100.9 and 99.5 are kept.
std::vector<std::string> RetainedBackups(std::vector<RetentionEntry> verified, int keepDaily, int keepWeekly,
                                         int keepMonthly)
{
    std::sort(verified.begin(), verified.end(), [](const RetentionEntry& a, const RetentionEntry& b) {
        return a.started != b.started ? a.started > b.started : a.name > b.name;
    });
    std::vector<std::string> kept;
    auto keepBy = [&](int count, auto period) {
        long long last = 0;
        bool any = false;
        for (const RetentionEntry& e : verified) {
            if (count <= 0)
                break;
            const long long p = period(e.started);
            // Because the list is sorted newest first, the first entry met in each period is that
            // period's newest run.
            if (any && p == last)
                continue;
            any = true;
            last = p;
            --count;
            if (std::find(kept.begin(), kept.end(), e.name) == kept.end())
                kept.push_back(e.name);
        }
    };
    // Day 0 (30 December 1899) was a Saturday: day 2 was a Monday.
    keepBy(keepDaily, [](double d) { return static_cast<long long>(std::floor(d)); });
    // Weeks count from Monday, day 2, and days before it floor-divide into negative weeks. Day 1
    // gives (−1 − 6) / 7 = −1, day 8 (a Sunday) gives 6 / 7 = 0, and day 9 gives 7 / 7 = 1.
    keepBy(keepWeekly, [](double d) {
        const auto day = static_cast<long long>(std::floor(d)) - 2;
        return day >= 0 ? day / 7 : (day - 6) / 7;
    });
    // The year and month digits read as a single number, so each calendar month gets its own key.
    keepBy(keepMonthly, [](double d) { return std::stoll(FormatDayCount(d, "%Y%m")); });
    return kept;
}

// Steps in order: target checks, MySQL running, the product's backup, the table list and its
// statistics, the dump, the statistics again, the completion line, the scratch verify, and the
// product files copy. Every outcome leaves through finish, which records it.
BackupRecord RunScheduledBackup()
{
    BackupRecord r;
    const auto clock = std::chrono::steady_clock::now;
    const BackupSchedule schedule = ReadBackupSchedule();
    const std::string target = BackupTarget(schedule);
    r.started = Os().Now();
    r.name = FormatDayCount(r.started, kStampPattern);
    // The work folder (the scratch server's data among it) lies beside MySQL's data folder: a volume with room for
    // the data, in a folder the server's account can reach.
    const std::string dataFolder = MysqlDataFolder(MysqlConfig);
    // When the data folder is unknown, the work folder goes under the environment's "mysql"
    // folder. Either way it is named after the run.
    const std::string work = (dataFolder.empty() ? OsEnvironment.Location + "mysql" : ParentFolder(dataFolder)) +
                             "/backup-verify-" + r.name;

    // Single exit for every outcome. It writes the manifest into the target only when the target
    // is a folder, always writes the last-run copy, and always removes the work folder. Retention
    // runs only after a verified run, so a failed run never deletes older backups.
    auto finish = [&](BackupFailure failure, const std::string& detail) {
        r.failure = failure;
        r.detail = detail;
        r.state = failure == BackupFailure::None ? BackupState::Verified : BackupState::Failed;
        if (r.state == BackupState::Failed && !r.folder.empty()) {
            RemoveFolderTree(r.folder); // a failed run's data is no backup to fall back on
            r.bytes = 0;
        }
        const std::string text = ToJson(r).dump(2) + "\n";
        if (KindOfPath(target) == PathKind::Folder)
            WriteFileAtomic(target + "/" + r.name + kManifestEnd, text);
        WriteFileAtomic(LastRunFile(), text);
        RemoveFolderTree(work);
        if (r.state == BackupState::Verified)
            ApplyRetention(target, schedule);
        DebugLog("> RunScheduledBackup", r.name + " " + BackupFailureCode(failure) + " " + detail);
        return r;
    };

    // The target: there, writable, and with room for the last good backup's size and the margin.
    const PathKind kind = KindOfPath(target);
    if (kind != PathKind::Folder)
        return finish(BackupFailure::TargetMissing, DisplayPath(target));
    // The name is made unique only once the target is known to exist, so a TargetMissing record
    // carries the bare time stamp.
    r.name = UniqueRunName(target, r.name);
    // The probe file proves the target writable and is removed at once. A write that fails for
    // lack of space is reported as TargetFull instead of not writable.
    const std::string probe = target + "/." + r.name + ".probe";
    int error = 0;
    if (!WriteFileAtomic(probe, "probe", &error)) {
        return finish(ClassifyFileError(error) == FileErrorKind::DiskFull ? BackupFailure::TargetFull
                                                                          : BackupFailure::TargetNotWritable,
                      DisplayPath(target));
    }
    RemoveFolderTree(probe);
    // The newest verified run's size stands in for this dump's size, and without a good run only
    // the margin is required. With 800 MB last, a 500 MB margin and 1,200 MB free, the run fails
    // with "1200 MB free, 1300 MB needed". When VolumeSpace fails, the check is skipped.
    long long lastSize = 0;
    for (const BackupRecord& previous : ListBackups(target))
        if (previous.state == BackupState::Verified) {
            lastSize = previous.bytes;
            break;
        }
    long long freeBytes = 0, totalBytes = 0;
    if (VolumeSpace(target, freeBytes, totalBytes) && freeBytes < lastSize + schedule.marginBytes)
        return finish(BackupFailure::TargetFull, std::to_string(freeBytes / (1024 * 1024)) + " MB free, " +
                                                     std::to_string((lastSize + schedule.marginBytes) / (1024 * 1024)) +
                                                     " MB needed");
    if (MysqlConfig.Status != ServiceState::Running)
        return finish(BackupFailure::MysqlNotRunning, MysqlConfig.ServiceName);
    CreateFolders(work);

    // The product's own backup, as the panel's menu runs it.
    BackupOutcome product;
    // Runs only when the product names a backup file. An exception becomes an output line so that
    // Complaint can report it. The run fails only when neither the database part nor the files
    // part was saved.
    if (!ProductSystemConfig.BackFile.empty()) {
        try {
            product = RunProductBackup();
        } catch (const AppError& e) {
            product.lines.push_back(e.what());
        }
        r.productDatabase = product.databaseSaved;
        r.productFiles = product.filesSaved;
        if (!product.databaseSaved && !product.filesSaved)
            return finish(BackupFailure::ProductBackupFailed, backup::Complaint(product.lines));
    }

    // The source's tables and their statistics, then the dump in one transaction, then the statistics again: a
    // table that moved meanwhile cannot be compared with the dump's point.
    backup::Connection source{MysqlConfig.Port, schedule.account.empty() ? std::string()
                                                                         : NativePath(Absolute(schedule.account))};
    std::string clientError;
    const std::vector<std::string> tables = backup::ListTables(source, schedule.databases, work, clientError);
    // A listing error containing "access denied" is reported as WrongPassword, and any other error
    // as DumpFailed.
    if (!clientError.empty())
        return finish(LooksLikeWrongPassword(clientError) ? BackupFailure::WrongPassword : BackupFailure::DumpFailed,
                      clientError);
    std::vector<TableSum> before, after;
    if (!SourceStatistics(source, tables, work, before, clientError))
        return finish(BackupFailure::DumpFailed, clientError);

    // r.folder is set only here, so finish deletes a run folder only for failures from this point
    // on.
    r.folder = target + "/" + r.name;
    if (!CreateFolders(r.folder, &error))
        return finish(ClassifyFileError(error) == FileErrorKind::DiskFull ? BackupFailure::TargetFull
                                                                          : BackupFailure::TargetNotWritable,
                      DisplayPath(r.folder));
    const std::string dump = r.folder + "/" + kDumpName;
    const std::string dumpLog = work + "/dump.log";
    // --single-transaction dumps transactional tables from one snapshot. --databases puts each
    // database's creation and selection into the dump, which is why a restore needs no names or
    // paths. Errors go to dumpLog, which the classification below reads.
    std::string line = "\"" + NativePath(backup::DumpTool()) + "\" " + backup::ConnectionOptions(source) +
                       " --single-transaction --routines --events --triggers --hex-blob --log-error=\"" +
                       NativePath(dumpLog) + "\" --result-file=\"" + NativePath(dump) + "\" --databases";
    for (const std::string& db : schedule.databases)
        line += " \"" + db + "\"";
    const auto dumpStart = clock();
    CommandResult dumped;
    try {
        dumped = ExecuteCommands(line, CommandWait::No, CommandWindow::Hidden, kDumpTimeoutMs);
    } catch (const AppError& e) {
        return finish(BackupFailure::DumpFailed, e.what());
    }
    r.dumpSeconds = std::chrono::duration<double>(clock() - dumpStart).count();
    std::string logText;
    // A missing log leaves logText empty, and the classification then rests on the exit status
    // alone.
    ReadWholeFile(dumpLog, logText);
    const std::string complaint = backup::Complaint(SplitLines(logText));
    // Causes are checked in order: wrong password, disk full, then an ended dump (a timeout, or an
    // exit status above 128 with an empty log), and finally a plain failure using the log's
    // complaint or the exit status.
    if (dumped.ExitStatus != 0 || dumped.TimedOut) {
        if (LooksLikeWrongPassword(logText))
            return finish(BackupFailure::WrongPassword, complaint);
        if (LooksLikeDiskFull(logText))
            return finish(BackupFailure::TargetFull, complaint);
        if (dumped.TimedOut || (dumped.ExitStatus > 128 && logText.empty()))
            return finish(BackupFailure::DumpIncomplete, "the dump tool was ended (exit status " +
                                                             std::to_string(dumped.ExitStatus) + ")");
        return finish(BackupFailure::DumpFailed,
                      complaint.empty() ? "exit status " + std::to_string(dumped.ExitStatus) : complaint);
    }
    if (!SourceStatistics(source, tables, work, after, clientError))
        return finish(BackupFailure::DumpFailed, clientError);
    // Pairs are compared by index, so both statistics lists must follow the same table order. Only
    // indexes present in both lists are marked.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        before[i].changedDuringDump =
            before[i].rows != after[i].rows || before[i].checksum != after[i].checksum;
    }
    // The record keeps the statistics taken before the dump as its reference. A table marked as
    // changed is later accepted without comparison.
    r.tables = before;
    // The size is recorded before verifying. If verification fails, finish resets it to 0 along
    // with removing the folder.
    r.bytes = FileSize(dump);

    // Proven to load: the file's end, then the scratch server.
    if (!DumpComplete(dump))
        return finish(BackupFailure::DumpIncomplete, "no completion line at the end of " + DisplayPath(dump));
    const auto verifyStart = clock();
    VerifyResult verified = VerifyDump(dump, r.tables, work);
    r.verifySeconds = std::chrono::duration<double>(clock() - verifyStart).count();
    if (verified.failure != BackupFailure::None)
        return finish(verified.failure, verified.detail);

    // The product's file part goes with it to the target, when it named its folder.
    const std::string productFiles = ProductFilesFolder(product.lines);
    if (!productFiles.empty() && KindOfPath(productFiles) == PathKind::Folder &&
        !CopyFolder(productFiles, r.folder + "/product-files", &error))
        return finish(ClassifyFileError(error) == FileErrorKind::DiskFull ? BackupFailure::TargetFull
                                                                          : BackupFailure::TargetNotWritable,
                      DisplayPath(r.folder + "/product-files"));
    return finish(BackupFailure::None, {});
}

// A failed last run gives Failed. With no verified run in the target, the health is Failed if any
// last run exists and NeverRun otherwise. A newest verified run more than 1.0 + 1/24 days old (25
// hours) gives Overdue, and anything else Good. A settings error is swallowed, leaving
// lastVerified at 0.
BackupHealthReport CheckBackupHealth(double now)
{
    BackupHealthReport report;
    const bool hasLast = ReadLastBackup(report.last);
    try {
        for (const BackupRecord& r : ListBackups(BackupTarget(ReadBackupSchedule())))
            if (r.state == BackupState::Verified) {
                report.lastVerified = r.started;
                break;
            }
    } catch (const AppError&) {
    }
    if (hasLast && report.last.state == BackupState::Failed)
        report.health = BackupHealth::Failed;
    else if (report.lastVerified == 0)
        report.health = hasLast ? BackupHealth::Failed : BackupHealth::NeverRun;
    else if (now - report.lastVerified > 1.0 + 1.0 / 24)
        report.health = BackupHealth::Overdue;
    else
        report.health = BackupHealth::Good;
    return report;
}

} // namespace qv
