// The scheduled backup's actions of the main window: its settings, its registration with the system's scheduler
// and the restore. The Linux panel and quorvelctl add them; the Windows panel does not, which keeps their code out
// of its program (it leaves them to quorvelctl.exe).
#pragma once

#include "app/mainformunit.h"

namespace qv {

void AddBackupActions(FormActions& actions);

// Writes the schedule's time, target and kept counts into config.ini [backup] (the rest of the file as it was)
// and reads the settings again; false with the OS error when the file cannot be replaced.
bool SaveBackupScheduleSettings(const BackupSchedule& schedule, int& error);

} // namespace qv
