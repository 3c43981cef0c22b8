// quorvelctl's scheduled backup (backup --scheduled) and the backup lines of status.
#pragma once

#include "ctl/commands.h"

namespace qv::ctl {

CommandResult ScheduledBackupCommand();
// backup --schedule on|off: registers the daily scheduled backup with the system's scheduler, or removes it.
CommandResult BackupScheduleCommand(bool on);
// restore BACKUP: asks, stops, sets the data aside, starts on a fresh data folder, loads the dump, compares.
CommandResult RestoreCommand(TMainForm& form, const Options& options);
// Adds the state of the last backup to status's lines and JSON.
void AddBackupHealth(CommandResult& result);

} // namespace qv::ctl
