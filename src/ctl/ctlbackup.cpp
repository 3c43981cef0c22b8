/*
 * Runs quorvelctl's backup, schedule and restore commands and adds the last backup's state to
 * status. Each command wraps its services or form call in RunHandler, writes its lines through
 * AddMessage, and fills a CommandResult with an exit code and one JSON member. When RunHandler
 * reports a failure, the command returns ExitFailed with no JSON member. RestoreCommand alone
 * works through the form, and it is the only one that may ask RunCtl to save the settings.
 */
#include "ctl/ctlbackup.h"

#include "app/backupwords.h"
#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "ctl/exitcodes.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/backupschedule.h"
#include "services/restorebackup.h"
#include "services/scheduledbackup.h"

namespace qv::ctl {

CommandResult ScheduledBackupCommand()
{
    CommandResult r;
    BackupRecord record;
    // The empty line sets the backup's lines apart from the start-up's lines.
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
    // The JSON member is written for a failed backup too; only a verified one keeps ExitOk.
    if (record.state != BackupState::Verified)
        r.code = ExitFailed;
    return r;
}

CommandResult BackupScheduleCommand(bool on)
{
    using Result = ScheduleOutcome::Result;
    CommandResult r;
    AddMessage("");
    ScheduleOutcome outcome;
    if (!RunHandler([&] { outcome = SetBackupSchedule(NativeScheduler(), on); })) {
        r.code = ExitFailed;
        return r;
    }
    for (const std::string& line : ScheduleOutcomeText(outcome))
        AddMessage(line);
    // "failed" stays for any result other than the three named below.
    const char* word = "failed";
    switch (outcome.result) {
    case Result::Registered:
        word = "registered";
        break;
    case Result::Removed:
        word = "removed";
        break;
    case Result::UnitsOnly:
        word = "units-only";
        break;
    default:
        break;
    }
    r.json["schedule"] = {{"result", word},
                          {"name", outcome.name},
                          {"command", ScheduledCommandLine(outcome.ctlPath)},
                          {"files", outcome.files},
                          {"toolLines", outcome.toolLines}};
    // Files written for a user manager that is not there yet are a partial success: the run is not registered.
    if (outcome.result != Result::Registered && outcome.result != Result::Removed)
        r.code = ExitFailed;
    // UnitsOnly reports "units-only" in the JSON yet exits ExitFailed.
    return r;
}

void AddBackupHealth(CommandResult& result)
{
    // Health is judged at the current time; only lines and JSON are added, so the backup's health
    // never changes status's exit code.
    const BackupHealthReport report = CheckBackupHealth(Os().Now());
    for (const std::string& line : BackupHealthText(report, false))
        AddMessage(line);
    // "good" is the starting word, which is why the Good case does nothing.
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
    using Result = RestoreOutcome::Result;
    CommandResult r;
    // Starts as a failure; only Result::Done turns it to ExitOk.
    r.code = ExitFailed;
    RestoreOutcome out;
    if (!RunHandler([&] { out = form.RestoreBackup(o.backup); }))
        return r;
    if (out.planned)
        r.json["restore"] = {{"backup", out.backup}, {"setAside", out.setAside}};
    // loaded and matches are written only for results that reached the load.
    if (out.result == Result::Done || out.result == Result::Mismatch || out.result == Result::LoadFailed) {
        r.json["restore"]["loaded"] = out.loaded;
        r.json["restore"]["matches"] = out.matches;
    }
    if (out.compared)
        r.json["restore"]["newerInSetAside"] = out.newer;
    // Mismatch still exits ExitFailed, but it saves the settings like Done, because the services
    // were started.
    if (out.result == Result::Done)
        r.code = ExitOk;
    // A start may have moved a port.
    r.saveSettings = out.result == Result::Done || out.result == Result::Mismatch;
    return r;
}

} // namespace qv::ctl
