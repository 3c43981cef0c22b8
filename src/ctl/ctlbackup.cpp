#include "ctl/ctlbackup.h"

#include "app/backupwords.h"
#include "app/dispatch.h"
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
    if (!Dispatch([&] { record = RunScheduledBackup(); })) {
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
