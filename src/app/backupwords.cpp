// The words of the scheduled backup's outcomes.
#include "app/backupwords.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

namespace {

std::string Seconds(double s)
{
    // Rounds to the nearest whole second, with halves away from zero: 2.5 gives "3" and 1.4 gives
    // "1".
    return std::to_string(static_cast<long long>(std::lround(s)));
}

} // namespace

std::string BackupFailureText(const BackupRecord& r)
{
    const std::string& d = r.detail;
    // Each failure picks its text by a message/ key, with the Chinese text as the fallback, and
    // puts the record's detail in place of %s. MysqlNotRunning shows no detail.
    switch (r.failure) {
    case BackupFailure::TargetMissing:
        return FormatText(GetLang("message/backupTargetMissing", "备份目标目录 %s 不存在（驱动器未连接？）"), {d});
    case BackupFailure::TargetNotWritable:
        return FormatText(GetLang("message/backupTargetNotWritable", "备份目标目录 %s 不能写入"), {d});
    case BackupFailure::TargetFull:
        return FormatText(GetLang("message/backupTargetFull", "备份目标的磁盘空间不足：%s"), {d});
    case BackupFailure::MysqlNotRunning:
        return GetLang("message/backupMysqlNotRunning", "MySQL 没有运行，无法导出数据库");
    case BackupFailure::WrongPassword:
        return FormatText(GetLang("message/backupWrongPassword", "MySQL 拒绝了备份账户（密码错误？）：%s"), {d});
    case BackupFailure::DumpFailed:
        return FormatText(GetLang("message/backupDumpFailed", "导出数据库失败：%s"), {d});
    case BackupFailure::DumpIncomplete:
        return FormatText(GetLang("message/backupDumpIncomplete", "导出的文件不完整（中途被终止或被截断）：%s"), {d});
    case BackupFailure::ProductBackupFailed:
        return FormatText(GetLang("message/backupProductFailed", "产品自身的备份失败：%s"), {d});
    case BackupFailure::ScratchFailed:
        return FormatText(GetLang("message/backupScratchFailed", "用于验证的临时 MySQL 没有启动：%s"), {d});
    case BackupFailure::LoadFailed:
        return FormatText(GetLang("message/backupLoadFailed", "备份不能载入临时 MySQL：%s"), {d});
    case BackupFailure::CheckFailed:
        return FormatText(GetLang("message/backupCheckFailed", "载入后的表检查失败：%s"), {d});
    case BackupFailure::Mismatch:
        return FormatText(GetLang("message/backupMismatch", "载入后的数据与源数据不一致：%s"), {d});
    case BackupFailure::None:
        break;
    }
    // None, and any value not listed above, yields the bare detail.
    return d;
}

std::string BackupRunText(const BackupRecord& r)
{
    // Only a verified run reports its size in MiB (bytes divided by 1,048,576), its table count
    // and the dump and verify times. Every other state is worded as a failure with
    // BackupFailureText.
    if (r.state == BackupState::Verified)
        return FormatText(GetLang("message/backupVerified",
                                  "备份 %s 已验证：%s MB，%s 张表的行数和校验和与源一致（导出 %s 秒，验证 %s 秒）。"),
                          {DisplayPath(r.folder), r.bytes / (1024 * 1024), static_cast<long long>(r.tables.size()),
                           Seconds(r.dumpSeconds), Seconds(r.verifySeconds)});
    return FormatText(GetLang("message/backupRunFailed", "备份 %s 失败，未被验证：%s"), {r.name, BackupFailureText(r)});
}

std::vector<std::string> BackupHealthText(const BackupHealthReport& report, bool startUp)
{
    std::vector<std::string> lines;
    // A lastVerified of 0 or less means no verified backup, shown as "-".
    const std::string when =
        report.lastVerified > 0 ? FormatDayCount(report.lastVerified, "%Y-%m-%d %H:%M") : std::string("-");
    // At start-up the Good and NeverRun lines are left out, so only Failed (two lines) and Overdue
    // (one line) speak then.
    switch (report.health) {
    case BackupHealth::Good:
        if (!startUp)
            lines.push_back(FormatText(GetLang("message/backupGood", "最近一次已验证的备份：%s。"), {when}));
        break;
    case BackupHealth::NeverRun:
        if (!startUp)
            lines.push_back(GetLang("message/backupNeverRun", "还没有定时备份运行过。"));
        break;
    case BackupHealth::Failed:
        lines.push_back(FormatText(GetLang("message/backupLastFailed", "上一次定时备份失败：%s"),
                                   {BackupFailureText(report.last)}));
        lines.push_back(FormatText(GetLang("message/backupLastVerified", "最近一次已验证的备份：%s。"), {when}));
        break;
    case BackupHealth::Overdue:
        lines.push_back(FormatText(
            GetLang("message/backupOverdue", "最近一次已验证的备份是 %s 的，已超过每日的计划：定时备份没有运行？"),
            {when}));
        break;
    }
    return lines;
}

std::vector<std::string> ScheduleOutcomeText(const ScheduleOutcome& o)
{
    using Result = ScheduleOutcome::Result;
    char at[8];
    // The same HH:MM text that SaveBackupScheduleSettings writes: 610 gives "10:10".
    std::snprintf(at, sizeof at, "%02d:%02d", o.minuteOfDay / 60 % 100, o.minuteOfDay % 60);
    // A systemd timer and any other scheduler are worded differently when registered.
    const bool systemd = o.kind == SchedulerKind::SystemdTimer;
    std::vector<std::string> lines;
    switch (o.result) {
    case Result::Registered:
        lines.push_back(
            FormatText(systemd ? GetLang("message/scheduleTimerOn", "每天 %s 的定时备份已登记为 systemd 定时器 %s。")
                               : GetLang("message/scheduleTaskOn", "每天 %s 的定时备份已登记为计划任务 %s。"),
                       {std::string(at), o.name}));
        break;
    case Result::Removed:
        lines.push_back(FormatText(GetLang("message/scheduleOff", "定时备份 %s 已从系统的计划中删除。"), {o.name}));
        break;
    case Result::UnitsOnly:
        lines.push_back(
            FormatText(GetLang("message/scheduleUnitsOnly",
                               "定时器文件已写入 %s，但 systemctl 无法启用它（没有运行用户的 systemd？）："),
                       {o.files.empty() ? std::string() : DisplayPath(o.files.back())}));
        break;
    case Result::WriteFailed:
        lines.push_back(
            FormatText(GetLang("message/scheduleWriteFailed", "定时器文件无法写入或删除（错误 %s）。"), {o.error}));
        break;
    case Result::ToolFailed:
        lines.push_back(GetLang("message/scheduleToolFailed", "系统的计划程序拒绝了定时备份的登记："));
        break;
    case Result::BadSetting:
        lines.push_back(GetLang("message/scheduleBadTime", "config.ini 的设置 backup/time 不是 HH:MM 格式的时间。"));
        break;
    }
    // The tool's own lines follow the headline, indented four spaces, whatever the result. The
    // UnitsOnly and ToolFailed texts end in a colon that introduces them.
    for (const std::string& line : o.toolLines)
        lines.push_back("    " + line);
    return lines;
}

} // namespace qv
