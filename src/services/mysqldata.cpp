// Snapshots of MySQL's data folder and its recovery after a start that failed on damaged data.
#include "services/mysqldata.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/error.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/serviceaccount.h"
#include "services/services.h"

namespace qv {

namespace {

constexpr const char* kStampPattern = "%Y%m%d-%H%M%S";
constexpr const char* kPartial = ".partial";
// Only this much of the error log's end is read for the clean-shutdown rule.
// A large table takes a while to repair; the panel's other commands end after two minutes.
constexpr int kRepairTimeoutMs = 10 * 60 * 1000;
constexpr std::size_t kToolLines = 10;

std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && path[path.size() - 2] != ':')
        path.pop_back();
    return path;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// base itself when nothing is there, else base-2, base-3, ... (up to 99).
std::string UniqueName(const std::string& base, std::string_view alsoFree = {})
{
    auto free = [&](const std::string& name) {
        return KindOfPath(name) == PathKind::Missing &&
               (alsoFree.empty() || KindOfPath(name + std::string(alsoFree)) == PathKind::Missing);
    };
    if (free(base))
        return base;
    for (int n = 2; n < 100; ++n)
        if (free(base + "-" + std::to_string(n)))
            return base + "-" + std::to_string(n);
    return base + "-" + std::to_string(100);
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

bool IsStartLine(const std::string& lower)
{
    return Contains(lower, "starting mariadb") || Contains(lower, "starting as process");
}

bool IsEngineShutdownLine(const std::string& lower)
{
    return Contains(lower, "shutdown completed; log sequence number");
}

bool IsServerShutdownLine(const std::string& lower)
{
    return Contains(lower, ": shutdown complete") && !Contains(lower, "shutdown completed");
}

// A table name from the log as "db/table", when it is one made only of the characters of a table file's name
// (the server writes every other character as @NNNN): it ends up on the repair tool's command line.
bool PlainTableName(const std::string& table)
{
    const auto slash = table.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == table.size() ||
        table.find('/', slash + 1) != std::string::npos)
        return false;
    return std::all_of(table.begin(), table.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '@' || c == '/';
    });
}

} // namespace

SnapshotSettings ReadSnapshotSettings()
{
    SnapshotSettings settings;
    settings.enabled = ReadIntegerValue("mysql/snapshots", 1) != 0;
    settings.keep = std::max(1, ReadIntegerValue("mysql/snapshotkeep", DefaultSnapshotKeep));
    settings.maxBytes =
        static_cast<long long>(std::max(0, ReadIntegerValue("mysql/snapshotmaxmb", DefaultSnapshotMaxMb))) * 1024 *
        1024;
    return settings;
}

std::string MysqlDataFolder(const ServerRecord& mysql)
{
    std::string text;
    if (!ReadWholeFile(mysql.ConfigFile, text))
        return {};
    return WithoutTrailingSeparator(MysqlServerSetting(text, "datadir"));
}

std::string SnapshotFolderOf(const std::string& dataFolder)
{
    return WithoutTrailingSeparator(dataFolder) + ".snapshots";
}

bool LogShowsCleanShutdown(const std::vector<std::string>& lines)
{
    bool engineDown = false;
    bool clean = false;
    for (const std::string& line : lines) {
        const std::string lower = ToLowerAscii(line);
        if (IsStartLine(lower)) {
            engineDown = false;
            clean = false;
        } else if (IsEngineShutdownLine(lower)) {
            engineDown = true;
        } else if (IsServerShutdownLine(lower)) {
            clean = engineDown;
        }
    }
    return clean;
}

ShutdownEvidence ShutdownEvidenceOf(const std::string& errorLog)
{
    if (errorLog.empty() || FileSize(errorLog) <= 0)
        return ShutdownEvidence::NoLog;
    // The log's end, read as the failure report reads it (its last 64 KiB, a line cut there left out).
    const std::vector<std::string> tail = ErrorLogTail(errorLog, static_cast<std::size_t>(-1));
    if (tail.empty())
        return ShutdownEvidence::NoLog;
    return LogShowsCleanShutdown(tail) ? ShutdownEvidence::Clean : ShutdownEvidence::NotClean;
}

bool SnapshotTime(std::string_view name, double& days)
{
    using namespace std::chrono;
    // yyyymmdd-HHMMSS, then nothing or "-N".
    if (name.size() < 15 || name[8] != '-' || !AllDigits(name.substr(0, 8)) || !AllDigits(name.substr(9, 6)))
        return false;
    if (name.size() > 15 && (name[15] != '-' || !AllDigits(name.substr(16))))
        return false;
    const year_month_day date{year{Number(name.substr(0, 4))}, month{static_cast<unsigned>(Number(name.substr(4, 2)))},
                              day{static_cast<unsigned>(Number(name.substr(6, 2)))}};
    const int hours = Number(name.substr(9, 2)), minutes = Number(name.substr(11, 2)),
              seconds = Number(name.substr(13, 2));
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59)
        return false;
    const auto count = (sys_days(date) - sys_days(year{1899} / December / 30)).count();
    days = static_cast<double>(count) + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
    return true;
}

std::vector<Snapshot> ListSnapshots(const std::string& dataFolder)
{
    std::vector<Snapshot> found;
    const std::string folder = SnapshotFolderOf(dataFolder);
    std::vector<std::string> names;
    if (dataFolder.empty() || !ListFolder(folder, names))
        return found;
    // Newest first; two of one second by their number. A handful of names: each goes in at its place (which
    // also keeps the Windows program small, where a sort's code would not be).
    auto newer = [](const Snapshot& a, const Snapshot& b) {
        if (a.taken != b.taken)
            return a.taken > b.taken;
        return a.name.size() != b.name.size() ? a.name.size() > b.name.size() : a.name > b.name;
    };
    for (const std::string& name : names) {
        Snapshot snapshot;
        snapshot.name = name;
        snapshot.path = folder + "/" + name;
        if (!SnapshotTime(name, snapshot.taken) || KindOfPath(snapshot.path) != PathKind::Folder)
            continue;
        auto at = found.begin();
        while (at != found.end() && newer(*at, snapshot))
            ++at;
        found.insert(at, std::move(snapshot));
    }
    return found;
}

SnapshotOutcome SnapshotMysqlData(const ServerRecord& mysql, SnapshotMoment moment)
{
    using Result = SnapshotOutcome::Result;
    SnapshotOutcome out;
    const SnapshotSettings settings = ReadSnapshotSettings();
    out.limitBytes = settings.maxBytes;
    if (!settings.enabled) {
        out.result = Result::Off;
        return out;
    }
    out.dataFolder = MysqlDataFolder(mysql);
    const PathKind kind = out.dataFolder.empty() ? PathKind::Missing : KindOfPath(out.dataFolder);
    if (kind == PathKind::Link) {
        out.result = Result::DataIsLink;
        return out;
    }
    if (kind != PathKind::Folder) {
        out.result = Result::NoDataFolder;
        return out;
    }
    const double now = Os().Now();
    if (moment == SnapshotMoment::BeforeStart) {
        const std::vector<Snapshot> snapshots = ListSnapshots(out.dataFolder);
        // A name is the second rounded, so the newest may read a moment ahead of now.
        const double age = snapshots.empty() ? 2.0 : now - snapshots.front().taken;
        if (age > -1.0 && age < 1.0) {
            out.result = Result::NotDue;
            return out;
        }
    }
    if (ShutdownEvidenceOf(ServerErrorLog(mysql)) != ShutdownEvidence::Clean) {
        out.result = Result::NotClean;
        return out;
    }
    FolderTotal total;
    if (!MeasureFolder(out.dataFolder, settings.maxBytes, total, &out.error)) {
        out.result = Result::Unreadable;
        out.errorKind = ClassifyFileError(out.error);
        return out;
    }
    out.bytes = total.bytes;
    if (total.overLimit) {
        out.result = Result::TooLarge;
        return out;
    }

    const std::string folder = SnapshotFolderOf(out.dataFolder);
    auto failed = [&](const std::string& partial) {
        out.result = Result::WriteFailed;
        out.errorKind = ClassifyFileError(out.error);
        out.folder = folder;
        if (!partial.empty())
            RemoveFolderTree(partial); // only what this copy wrote, in the snapshots' own folder
        DebugLog("  SnapshotMysqlData failed", folder + " (" + std::to_string(out.error) + ")");
        return out;
    };
    if (!CreateFolders(folder, &out.error))
        return failed({});
    // What a copy that was cut short (the panel ended, the machine went down) left behind is the panel's own.
    std::vector<std::string> names;
    ListFolder(folder, names);
    for (const std::string& name : names)
        if (EndsWith(name, kPartial))
            RemoveFolderTree(folder + "/" + name);

    // The newest snapshot lends its unchanged files (hard links): the copy costs about what changed since.
    const std::vector<Snapshot> earlier = ListSnapshots(out.dataFolder);
    const std::string final = UniqueName(folder + "/" + FormatDayCount(now, kStampPattern), kPartial);
    const std::string partial = final + kPartial;
    const auto started = std::chrono::steady_clock::now();
    FolderReuse reuse;
    if (!CopyFolderReusing(out.dataFolder, partial, earlier.empty() ? std::string() : earlier.front().path, reuse,
                           &out.error))
        return failed(partial);
    out.copiedBytes = reuse.copiedBytes;
    out.linkedBytes = reuse.linkedBytes;
    if (!RenameNoReplace(partial, final, &out.error))
        return failed(partial);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.result = Result::Taken;
    out.folder = final;

    const std::vector<Snapshot> snapshots = ListSnapshots(out.dataFolder);
    const std::vector<bool> keep = SnapshotsToKeep(snapshots, settings.keep, now);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        if (keep[i])
            ++out.kept;
        else if (RemoveFolderTree(snapshots[i].path))
            ++out.removed;
    }
    DebugLog("  SnapshotMysqlData", final + " " + std::to_string(out.bytes) + " bytes, " +
                                        std::to_string(out.copiedBytes) + " copied");
    return out;
}

std::vector<bool> SnapshotsToKeep(const std::vector<Snapshot>& newestFirst, int keep, double now)
{
    std::vector<bool> kept(newestFirst.size(), false);
    std::size_t count = 0;
    const auto take = [&](std::size_t i) {
        if (count < static_cast<std::size_t>(std::max(keep, 1)) && !kept[i]) {
            kept[i] = true;
            ++count;
        }
    };
    if (!newestFirst.empty())
        take(0); // the newest, even one that reads ahead of a clock set back
    for (const double age : {1.0, 7.0, 28.0, 2.0, 3.0, 14.0, 4.0, 5.0, 6.0, 21.0})
        for (std::size_t i = 0; i < newestFirst.size(); ++i)
            if (now - newestFirst[i].taken >= age) {
                if (!kept[i])
                    take(i);
                break; // the newest that old is kept already, or now
            }
    for (std::size_t i = 0; i < newestFirst.size(); ++i)
        take(i);
    return kept;
}

std::vector<SetAsideData> ListSetAsideData(const std::string& dataFolder)
{
    std::vector<SetAsideData> found;
    if (dataFolder.empty())
        return found;
    const std::string parent = ParentFolder(dataFolder);
    const std::string base = BaseName(dataFolder);
    std::vector<std::string> names;
    if (!ListFolder(parent, names))
        return found;
    for (const std::string& name : names) {
        if (!name.starts_with(base + ".damaged-") && !name.starts_with(base + ".before-restore-"))
            continue;
        SetAsideData d;
        d.path = parent + "/" + name;
        if (KindOfPath(d.path) != PathKind::Folder)
            continue;
        FolderTotal total;
        if (MeasureFolder(d.path, -1, total))
            d.bytes = total.bytes;
        // A handful: each goes in at its place, as the snapshots do.
        auto at = found.begin();
        while (at != found.end() && at->path < d.path)
            ++at;
        found.insert(at, std::move(d));
    }
    return found;
}

RecoveryPlan PlanMysqlRecovery(const ServerRecord& mysql, const DamageFinding& damage, const std::string& skipSnapshot)
{
    RecoveryPlan plan;
    plan.damage = damage.damage;
    plan.now = Os().Now();
    plan.dataFolder = MysqlDataFolder(mysql);
    plan.dataKind = plan.dataFolder.empty() ? PathKind::Missing : KindOfPath(plan.dataFolder);
    if (plan.dataKind != PathKind::Folder)
        return plan;
    plan.setAsideFolder = UniqueName(plan.dataFolder + ".damaged-" + FormatDayCount(plan.now, kStampPattern));
    for (const Snapshot& snapshot : ListSnapshots(plan.dataFolder)) {
        if (!skipSnapshot.empty() && snapshot.path == skipSnapshot)
            continue;
        plan.hasSnapshot = true;
        plan.snapshot = snapshot;
        break;
    }
    if (plan.damage == DataDamage::MarkedTable && PlainTableName(damage.table)) {
        const std::string tableFile = plan.dataFolder + "/" + damage.table;
        const std::string programs = FolderOf(mysql.Exe);
        std::string tool;
        if (FileExists(tableFile + ".MAI"))
            tool = programs + "aria_chk.exe";
        else if (FileExists(tableFile + ".MYI"))
            tool = programs + "myisamchk.exe";
        if (!tool.empty() && FileExists(tool)) {
            plan.repairTool = tool;
            plan.table = damage.table;
        }
    }
    return plan;
}

RecoveryOutcome RecoverMysqlData(const RecoveryPlan& plan, RecoveryStep step)
{
    using Result = RecoveryOutcome::Result;
    RecoveryOutcome out;
    const bool repair = step == RecoveryStep::RepairCopy;
    if (plan.dataKind != PathKind::Folder || KindOfPath(plan.dataFolder) != PathKind::Folder ||
        (repair ? plan.repairTool.empty() : !plan.hasSnapshot))
        return out;
    auto failed = [&](Result result, const std::string& copy) {
        out.result = result;
        out.errorKind = ClassifyFileError(out.error);
        if (!copy.empty())
            RemoveFolderTree(copy); // the panel's own copy, never the data folder
        return out;
    };

    // The copy that takes the data folder's place is made complete beside it first.
    const std::string copy = UniqueName(plan.dataFolder + (repair ? ".repairing" : ".restoring"));
    if (!CopyFolder(repair ? plan.dataFolder : plan.snapshot.path, copy, &out.error))
        return failed(Result::CopyFailed, copy);
    if (repair) {
        const std::string tableOnCopy = NativePath(copy + "/" + plan.table);
        const bool aria = EndsWith(ToLowerAscii(plan.repairTool), "aria_chk.exe");
        const std::string line = "\"" + NativePath(plan.repairTool) + "\" " +
                                 (aria ? "--datadir=\"" + NativePath(copy) + "\" " : std::string()) + "-r \"" +
                                 tableOnCopy + "\"";
        CommandResult tool;
        try {
            tool = ExecuteCommands(line, CommandWait::No, CommandWindow::Hidden, kRepairTimeoutMs);
        } catch (const AppError& error) {
            DebugLog("  RecoverMysqlData tool", error.what());
            tool.ExitStatus = -1;
        }
        for (const std::string& text : tool.Lines)
            if (!TrimControl(text).empty())
                out.toolLines.push_back(text);
        if (out.toolLines.size() > kToolLines)
            out.toolLines.erase(out.toolLines.begin(), out.toolLines.end() - static_cast<std::ptrdiff_t>(kToolLines));
        if (tool.ExitStatus != 0 || tool.TimedOut)
            return failed(Result::ToolFailed, copy);
    }

    // The damaged folder keeps every byte under its dated name; the copy takes its place.
    out.setAsideFolder = KindOfPath(plan.setAsideFolder) == PathKind::Missing
                             ? plan.setAsideFolder
                             : UniqueName(plan.dataFolder + ".damaged-" + FormatDayCount(Os().Now(), kStampPattern));
    if (!RenameNoReplace(plan.dataFolder, out.setAsideFolder, &out.error)) {
        out.setAsideFolder.clear();
        return failed(Result::SetAsideFailed, copy);
    }
    if (!RenameNoReplace(copy, plan.dataFolder, &out.error)) {
        if (RenameNoReplace(out.setAsideFolder, plan.dataFolder))
            out.setAsideFolder.clear();
        return failed(Result::PutInPlaceFailed, copy);
    }
    out.result = Result::Done;
    DebugLog("  RecoverMysqlData", plan.dataFolder + " set aside as " + out.setAsideFolder);
    // The copy was made beside the data folder and kept the entries it got there when it moved: MySQL's account
    // gets its right to write the data folder back.
    GrantServiceFolders(MysqlConfig);
    return out;
}

} // namespace qv
