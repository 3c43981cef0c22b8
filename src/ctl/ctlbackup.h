// quorvelctl's scheduled backup (backup --scheduled) and the backup lines of status.
#pragma once

#include "ctl/commands.h"

namespace qv::ctl {

CommandResult ScheduledBackupCommand();
// Adds the state of the last backup to status's lines and JSON.
void AddBackupHealth(CommandResult& result);

} // namespace qv::ctl
