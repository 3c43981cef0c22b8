// The scheduled backup's settings and the restore of a verified backup: the window's menu items, and the restore
// that quorvelctl runs too.
#include <cstdio>

#include "app/backupwords.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

namespace {

// Hours are reduced modulo 100 so the text always fits the 8-byte buffer as "HH:MM"; for example
// 450 gives "07:30".
std::string TimeText(int minuteOfDay)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60 % 100, minuteOfDay % 60);
    return text;
}

// "7 4 12" (daily, weekly, monthly; spaces, commas or slashes between): false for anything else.
bool ParseKept(const std::string& text, int& daily, int& weekly, int& monthly)
{
    // The three outputs are written only after the whole text has been accepted, so a failed parse
    // leaves the caller's values as they were.
    int values[3] = {0, 0, 0};
    int count = 0;
    bool inNumber = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // count goes up only when a digit starts a new number, so a fourth number is rejected
            // as soon as it begins.
            if (!inNumber && ++count > 3)
                return false;
            inNumber = true;
            int& v = values[count - 1];
            v = v * 10 + (c - '0');
            // Each value is capped at 1000, which also stops the int from overflowing on a long
            // run of digits.
            if (v > 1000)
                return false;
        } else if (c == ' ' || c == ',' || c == '/' || c == '\t') {
            inNumber = false;
        } else {
            return false;
        }
    }
    if (count != 3)
        return false;
    daily = values[0];
    weekly = values[1];
    monthly = values[2];
    return true;
}

} // namespace

// Wires the two backup items to their handlers and shows them; BindCommands hides both unless its
// backup-items action binds them.
void BindBackupMenu(TMainForm& form)
{
    form.MenuItemBackupSettings.OnClick = [&form] { form.MenuItemBackupSettingsClick(); };
    form.MenuItemRestore.OnClick = [&form] { form.MenuItemRestoreClick(); };
    form.MenuItemBackupSettings.SetVisible(true);
    form.MenuItemRestore.SetVisible(true);
}

// Does nothing without both the read and the save actions. Each prompt is prefilled with the
// current setting, and canceling any prompt leaves the saved schedule untouched.
void TMainForm::MenuItemBackupSettingsClick()
{
    if (!actions_.ReadBackupSchedule || !actions_.SaveBackupSchedule)
        return;
    BackupSchedule schedule = actions_.ReadBackupSchedule();
    const std::string title = GetLang("menu/backupSettings", "定时备份设置");

    // Each answer is asked again until it is one, or the user cancels: nothing is saved then.
    std::string time = TimeText(schedule.minuteOfDay);
    for (;;) {
        if (!Ui().InputQuery(title, GetLang("message/backupAskTime", "每天几点备份（HH:MM）："), time))
            return;
        if (ParseTimeOfDay(std::string(TrimControl(time)), schedule.minuteOfDay))
            break;
        Ui().ShowMessage(FormatText(GetLang("message/backupBadTime", "“%s”不是 HH:MM 格式的时间。"), {time}));
    }
    // An empty target is offered as "backups"; the answer is only trimmed, not checked.
    std::string target = schedule.target.empty() ? std::string("backups") : schedule.target;
    if (!Ui().InputQuery(title, GetLang("message/backupAskTarget", "备份保存到哪个目录（另一个磁盘更安全）："), target))
        return;
    schedule.target = std::string(TrimControl(target));
    std::string kept = std::to_string(schedule.keepDaily) + " " + std::to_string(schedule.keepWeekly) + " " +
                       std::to_string(schedule.keepMonthly);
    for (;;) {
        if (!Ui().InputQuery(title, GetLang("message/backupAskKept", "保留几份：每天、每周、每月（如 7 4 12）："), kept))
            return;
        // On a rejected answer ParseKept leaves the schedule's counts as they were, and kept still
        // holds the user's text, so the next prompt shows what they typed.
        if (ParseKept(kept, schedule.keepDaily, schedule.keepWeekly, schedule.keepMonthly))
            break;
        Ui().ShowMessage(FormatText(GetLang("message/backupBadKept", "“%s”不是三个整数（每天、每周、每月）。"), {kept}));
    }

    AddMessage("");
    int error = 0;
    if (!actions_.SaveBackupSchedule(schedule, error)) {
        AddMessageFmt(GetLang("message/backupSettingsNotSaved", "定时备份设置没有保存：config.ini 不能写入（错误 %s）。"),
                      {error});
        return;
    }
    AddMessageFmt(GetLang("message/backupSettingsSaved", "定时备份设置已保存：每天 %s，保存到 %s，保留 %s/%s/%s 份（每天/每周/每月）。"),
                  {TimeText(schedule.minuteOfDay), DisplayPath(schedule.target), schedule.keepDaily, schedule.keepWeekly,
                   schedule.keepMonthly});
    // Registering with the system scheduler is offered only after a successful save, and only when
    // that action exists.
    if (!actions_.SetBackupSchedule ||
        !Ui().AskYesNo(GetLang("message/backupAskRegister", "现在在系统的计划程序中登记（或更新）每天的定时备份吗？")))
        return;
    for (const std::string& line : ScheduleOutcomeText(actions_.SetBackupSchedule(true)))
        AddMessage(line);
}

// Only verified backups are offered: the first one in the list's order is prefilled, and at most
// five are listed under the question.
void TMainForm::MenuItemRestoreClick()
{
    if (!actions_.ListBackups || !actions_.PlanRestore)
        return;
    std::string which;
    std::string listed;
    int shown = 0;
    for (const BackupRecord& backup : actions_.ListBackups()) {
        if (backup.state != BackupState::Verified)
            continue;
        if (which.empty())
            which = backup.name;
        if (shown++ < 5)
            listed += "\n    " + backup.name;
    }
    if (which.empty()) {
        Ui().ShowMessage(GetLang("message/restoreNoBackup", "备份目标中没有通过验证的备份。"));
        return;
    }
    if (!Ui().InputQuery(GetLang("menu/restore", "从备份恢复"),
                         GetLang("message/restoreAskWhich", "用哪个备份恢复 MySQL 的数据（名称或备份目录）？最新的几个：") +
                             listed,
                         which))
        return;
    RestoreBackup(std::string(TrimControl(which)));
}

// Each step that can fail returns an outcome with its own result, so quorvelctl can tell where the
// restore stopped. The data folder is set aside only after the services stopped, and the backup is
// loaded only after MySQL is running again.
RestoreOutcome TMainForm::RestoreBackup(const std::string& which)
{
    using Problem = RestorePlan::Problem;
    using Result = RestoreOutcome::Result;
    RestoreOutcome out;
    if (!actions_.PlanRestore)
        return out;
    AddMessage("");
    const RestorePlan plan = actions_.PlanRestore(which);
    switch (plan.problem) {
    case Problem::NotFound:
        AddMessage(FormatText(GetLang("ctl/restoreNotFound", "没有找到备份“%s”（含清单）。"), {which}));
        out.result = Result::NotFound;
        return out;
    case Problem::NotVerified:
        AddMessage(FormatText(GetLang("ctl/restoreNotVerified", "备份 %s 没有通过验证，不用它恢复：%s"),
                              {plan.record.name, BackupFailureText(plan.record)}));
        out.result = Result::NotVerified;
        return out;
    case Problem::NoDataFolder:
        AddMessage(GetLang("ctl/restoreNoDataFolder", "找不到 MySQL 的数据目录（my.ini 的 datadir）。"));
        out.result = Result::NoDataFolder;
        return out;
    case Problem::None:
        break;
    }
    out.planned = true;
    out.backup = plan.record.name;
    out.setAside = plan.setAsideFolder;
    if (!Ui().AskYesNo(FormatText(GetLang("ctl/restoreAsk", "用备份 %s 恢复 MySQL 的数据？服务将停止，当前的数据目录保留为 %s。"),
                                  {plan.record.name, DisplayPath(plan.setAsideFolder)}))) {
        out.result = Result::Declined;
        return out;
    }
    // The stop flow runs when either service is running, even when MySQL alone is already stopped.
    if (MysqlConfig.Status == ServiceState::Running || ApacheConfig.Status == ServiceState::Running)
        ButtonStopClick();
    // Checked again after the stop flow, which may leave MySQL running; in that case no files have
    // been touched.
    if (MysqlConfig.Status == ServiceState::Running) {
        AddMessage(GetLang("ctl/restoreNotStopped", "MySQL 没有停止，数据没有改动。"));
        out.result = Result::NotStopped;
        return out;
    }
    int error = 0;
    if (!actions_.SetAsideDataFolder(plan, error)) {
        AddMessage(FormatText(GetLang("ctl/restoreSetAsideFailed", "数据目录不能改名（错误 %s），数据没有改动。"),
                              {error}));
        out.result = Result::SetAsideFailed;
        return out;
    }
    AddMessage(FormatText(GetLang("ctl/restoreSetAside", "当前的数据目录已保留为 %s。"),
                          {DisplayPath(plan.setAsideFolder)}));
    // From here on the old data folder stays set aside whatever happens, so a start or load
    // failure leaves it under setAsideFolder.
    ButtonRunClick();
    if (MysqlConfig.Status != ServiceState::Running) {
        AddMessage(GetLang("ctl/restoreNotStarted", "MySQL 没有启动，备份没有载入。"));
        out.result = Result::NotStarted;
        return out;
    }
    const RestoreLoad load = actions_.LoadBackupIntoServer(plan);
    out.loaded = load.loaded;
    out.matches = load.matches;
    if (!load.loaded) {
        AddMessage(FormatText(GetLang("ctl/restoreLoadFailed", "备份没有载入：%s"), {load.detail}));
        out.result = Result::LoadFailed;
        return out;
    }
    if (load.matches)
        AddMessage(FormatText(GetLang("ctl/restoreDone", "已用备份 %s 恢复：%s 张表的行数和校验和与备份时一致。"),
                              {plan.record.name, static_cast<long long>(load.tables.size())}));
    else
        AddMessage(FormatText(GetLang("ctl/restoreMismatch", "已载入备份 %s，但数据与备份时不一致：%s"),
                              {plan.record.name, load.detail}));
    out.result = load.matches ? Result::Done : Result::Mismatch;
    // The set-aside folder is compared after any successful load, whether or not the checksums
    // matched, and compared is set only on this path.
    out.newer = actions_.NewerInSetAside(plan);
    out.compared = true;
    if (out.newer.empty()) {
        AddMessage(GetLang("ctl/restoreNothingNewer", "保留的数据目录中没有比备份更新的表。"));
    } else {
        AddMessage(FormatText(GetLang("ctl/restoreNewer", "保留的数据目录中这些表在备份之后有改动（需要时从 %s 取回）："),
                              {DisplayPath(plan.setAsideFolder)}));
        for (const std::string& table : out.newer)
            AddMessage("    " + table);
    }
    return out;
}

} // namespace qv
