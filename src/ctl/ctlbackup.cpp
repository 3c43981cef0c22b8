#include "ctl/ctlbackup.h"

#include "app/backupwords.h"
#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "services/restorebackup.h"
#include "core/messages.h"
#include "ctl/exitcodes.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "services/scheduledbackup.h"

namespace qv::ctl {

CommandResult ScheduledBackupCommand()
{
    CommandResult r;
    BackupRecord record;
    AddMessage("");
    AddMessage(GetLang("message/backupScheduledRunning", "定时备份：导出、载入临时 MySQL 验证……"));
    if (!RunHandler([&] { record = RunScheduledBackup(); })) {
        r.code = ExitFailed;
        return r;
    }
    AddMessage(BackupRunText(record));
    r.json["backup"] = {{"name", record.name},
                        {"folder", record.folder},
                        {"state", record.state == BackupState::Verified ? "verified" : "failed"},
                        {"failure", BackupFailureCode(record.failure)},
                        {"detail", record.detail},
                        {"bytes", record.bytes},
                        {"tables", record.tables.size()}};
    if (record.state != BackupState::Verified)
        r.code = ExitFailed;
    return r;
}

void AddBackupHealth(CommandResult& result)
{
    const BackupHealthReport report = CheckBackupHealth(Os().Now());
    for (const std::string& line : BackupHealthText(report, false))
        AddMessage(line);
    const char* word = "good";
    switch (report.health) {
    case BackupHealth::Good:
        break;
    case BackupHealth::NeverRun:
        word = "never-run";
        break;
    case BackupHealth::Failed:
        word = "failed";
        break;
    case BackupHealth::Overdue:
        word = "overdue";
        break;
    }
    result.json["lastBackup"] = {{"health", word}, {"failure", BackupFailureCode(report.last.failure)}};
}

} // namespace qv::ctl

namespace qv::ctl {

CommandResult RestoreCommand(TMainForm& form, const Options& o)
{
    using Problem = RestorePlan::Problem;
    CommandResult r;
    r.code = ExitFailed;
    AddMessage("");
    RestorePlan plan;
    if (!RunHandler([&] { plan = PlanRestore(o.backup); }))
        return r;
    switch (plan.problem) {
    case Problem::NotFound:
        AddMessage(FormatText(GetLang("ctl/restoreNotFound", "没有找到备份“%s”（含清单）。"), {o.backup}));
        return r;
    case Problem::NotVerified:
        AddMessage(FormatText(GetLang("ctl/restoreNotVerified", "备份 %s 没有通过验证，不用它恢复：%s"),
                              {plan.record.name, BackupFailureText(plan.record)}));
        return r;
    case Problem::NoDataFolder:
        AddMessage(GetLang("ctl/restoreNoDataFolder", "找不到 MySQL 的数据目录（my.ini 的 datadir）。"));
        return r;
    case Problem::None:
        break;
    }
    r.json["restore"] = {{"backup", plan.record.name}, {"setAside", plan.setAsideFolder}};
    if (!Ui().AskYesNo(FormatText(GetLang("ctl/restoreAsk", "用备份 %s 恢复 MySQL 的数据？服务将停止，当前的数据目录保留为 %s。"),
                                  {plan.record.name, DisplayPath(plan.setAsideFolder)})))
        return r;
    if (MysqlConfig.Status == ServiceState::Running || ApacheConfig.Status == ServiceState::Running)
        RunHandler([&] { form.Click("ButtonStop"); });
    if (MysqlConfig.Status == ServiceState::Running) {
        AddMessage(GetLang("ctl/restoreNotStopped", "MySQL 没有停止，数据没有改动。"));
        return r;
    }
    int error = 0;
    if (!SetAsideDataFolder(plan, error)) {
        AddMessage(FormatText(GetLang("ctl/restoreSetAsideFailed", "数据目录不能改名（错误 %s），数据没有改动。"),
                              {error}));
        return r;
    }
    AddMessage(FormatText(GetLang("ctl/restoreSetAside", "当前的数据目录已保留为 %s。"),
                          {DisplayPath(plan.setAsideFolder)}));
    if (!RunHandler([&] { form.Click("ButtonRun"); }) || MysqlConfig.Status != ServiceState::Running) {
        AddMessage(GetLang("ctl/restoreNotStarted", "MySQL 没有启动，备份没有载入。"));
        return r;
    }
    RestoreLoad load;
    if (!RunHandler([&] { load = LoadBackupIntoServer(plan); }))
        return r;
    r.json["restore"]["loaded"] = load.loaded;
    r.json["restore"]["matches"] = load.matches;
    if (!load.loaded) {
        AddMessage(FormatText(GetLang("ctl/restoreLoadFailed", "备份没有载入：%s"), {load.detail}));
        return r;
    }
    if (load.matches)
        AddMessage(FormatText(GetLang("ctl/restoreDone", "已用备份 %s 恢复：%s 张表的行数和校验和与备份时一致。"),
                              {plan.record.name, static_cast<long long>(load.tables.size())}));
    else
        AddMessage(FormatText(GetLang("ctl/restoreMismatch", "已载入备份 %s，但数据与备份时不一致：%s"),
                              {plan.record.name, load.detail}));
    const std::vector<std::string> newer = NewerInSetAside(plan);
    r.json["restore"]["newerInSetAside"] = newer;
    if (newer.empty()) {
        AddMessage(GetLang("ctl/restoreNothingNewer", "保留的数据目录中没有比备份更新的表。"));
    } else {
        AddMessage(FormatText(GetLang("ctl/restoreNewer", "保留的数据目录中这些表在备份之后有改动（需要时从 %s 取回）："),
                              {DisplayPath(plan.setAsideFolder)}));
        for (const std::string& table : newer)
            AddMessage("    " + table);
    }
    r.code = load.matches ? ExitOk : ExitFailed;
    r.saveSettings = true;
    return r;
}

} // namespace qv::ctl
