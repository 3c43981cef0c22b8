// The scheduled backup's registration with the system's scheduler, so that "quorvelctl backup --scheduled" runs
// every day at the time of config.ini [backup] time while the panel is closed: a systemd user timer and its
// service unit on Linux, a Task Scheduler task (through schtasks) on Windows. Each program folder registers a
// schedule of its own, named after the folder, so two environments on one machine keep two schedules.
#pragma once

#include <string>
#include <vector>

namespace qv {

enum class SchedulerKind { SystemdTimer, TaskScheduler };
// The scheduler of the system this program was built for.
SchedulerKind NativeScheduler();

// The name the folder's schedule goes by: "quorvel-backup-" and eight hex digits of the folder's path (the unit
// files' name on Linux; the task's name on Windows).
std::string ScheduleName(const std::string& location);

// The command line the scheduler runs: quorvelctl beside the panel, waiting up to ten minutes for a panel that
// is working on the folder.
std::string ScheduledCommandLine(const std::string& ctlPath);

// The systemd units' texts. The timer is persistent: a run missed while the machine was off is made at the next
// boot.
std::string SystemdServiceUnit(const std::string& ctlPath, const std::string& location);
std::string SystemdTimerUnit(int minuteOfDay, const std::string& location);
// The folder of the user's own units: $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user.
std::string SystemdUserUnitFolder();

// The schtasks command lines that create (or replace) and delete the folder's daily task.
std::string SchtasksCreateLine(const std::string& name, int minuteOfDay, const std::string& ctlPath);
std::string SchtasksDeleteLine(const std::string& name);

struct ScheduleOutcome {
    enum class Result {
        Registered,  // the scheduler has the daily run
        Removed,     // the scheduler no longer has it
        UnitsOnly,   // Linux: the unit files are written, but systemctl could not enable the timer (no user manager)
        WriteFailed, // the unit files could not be written or removed
        ToolFailed,  // schtasks or systemctl refused; its words are in toolLines
        BadSetting,  // config.ini [backup] time is no HH:MM
    };
    Result result = Result::ToolFailed;
    SchedulerKind kind = SchedulerKind::SystemdTimer;
    std::string name;                   // the schedule's name
    std::string ctlPath;                // the program the scheduler runs
    int minuteOfDay = 0;                // when, local time
    std::vector<std::string> files;     // the unit files written (Linux)
    std::vector<std::string> toolLines; // what the tool said on a failure
    int error = 0;                      // the OS error number (WriteFailed)
};
// Registers (on) or removes (off) the folder's daily run with the given scheduler, at [backup] time. Runs
// systemctl --user or schtasks through the command runner.
ScheduleOutcome SetBackupSchedule(SchedulerKind kind, bool on);

} // namespace qv
