/*
 * Installs the backup actions into FormActions as lambdas over the backup services, and saves the
 * schedule into the product's config file. Saving reads the existing text when the file exists,
 * replaces the [backup] values, writes the file atomically and loads the settings again.
 */
#include "app/backupactions.h"

#include <cstdio>

#include "core/iniedit.h"
#include "core/records.h"
#include "core/settings.h"
#include "platform/files.h"

namespace qv {

bool SaveBackupScheduleSettings(const BackupSchedule& schedule, int& error)
{
    const std::string file = OsEnvironment.ConfigFile;
    std::string text;
    // A missing file is not an error: the values are written into empty text.
    if (FileExists(file) && !ReadWholeFile(file, text, &error))
        return false;
    char time[8];
    // minuteOfDay 610 gives 610/60 = 10 and 610%60 = 10, so "10:10". The % 100 keeps the hour to
    // two digits so the text fits time[8].
    std::snprintf(time, sizeof time, "%02d:%02d", schedule.minuteOfDay / 60 % 100, schedule.minuteOfDay % 60);
    const std::string updated = WithIniValues(text, "backup",
                                              {{"time", time},
                                               {"target", schedule.target},
                                               {"keepdaily", std::to_string(schedule.keepDaily)},
                                               {"keepweekly", std::to_string(schedule.keepWeekly)},
                                               {"keepmonthly", std::to_string(schedule.keepMonthly)}});
    if (!WriteFileAtomic(file, updated, &error))
        return false;
    // Reloaded so that later reads of the schedule see the values just written.
    LoadProductSettings();
    return true;
}

void AddBackupActions(FormActions& a)
{
    a.ReadBackupSchedule = [] { return ReadBackupSchedule(); };
    a.SaveBackupSchedule = [](const BackupSchedule& schedule, int& error) {
        return SaveBackupScheduleSettings(schedule, error);
    };
    a.SetBackupSchedule = [](bool on) { return SetBackupSchedule(NativeScheduler(), on); };
    // Reads the schedule on each call, so the listing follows the current target.
    a.ListBackups = [] { return ListBackups(BackupTarget(ReadBackupSchedule())); };
    a.PlanRestore = [](const std::string& which) { return PlanRestore(which); };
    a.SetAsideDataFolder = [](const RestorePlan& plan, int& error) { return SetAsideDataFolder(plan, error); };
    a.LoadBackupIntoServer = [](const RestorePlan& plan) { return LoadBackupIntoServer(plan); };
    a.NewerInSetAside = [](const RestorePlan& plan) { return NewerInSetAside(plan); };
    a.BindBackupItems = BindBackupMenu;
}

} // namespace qv
