// How the panel and quorvelctl word a scheduled backup's outcome and the state of the last one.
#pragma once

#include <string>
#include <vector>

#include "services/backupschedule.h"
#include "services/scheduledbackup.h"

namespace qv {

// Why a run failed, in the user's language ("the backup target D:\qb is not there", ...).
std::string BackupFailureText(const BackupRecord& record);
// The line that says how a run ended: verified with its size and times, or failed and why.
std::string BackupRunText(const BackupRecord& record);
// What start-up and status say about the last backup: nothing when it is good (startUp) or one line or two.
std::vector<std::string> BackupHealthText(const BackupHealthReport& report, bool startUp);

// What a registration with the system's scheduler did: one line, and the tool's words after a failure.
std::vector<std::string> ScheduleOutcomeText(const ScheduleOutcome& outcome);

} // namespace qv
