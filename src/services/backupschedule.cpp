// The scheduled backup's registration: the systemd units or the Task Scheduler task, and the commands that hand
// them to the system.
#include "services/backupschedule.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/fnv.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "platform/background.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "services/scheduledbackup.h"

namespace qv {

namespace {

constexpr const char* kWaitLockSeconds = "600";

std::string TwoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n % 100);
    return text;
}

// A value in a unit file: "%" starts a specifier there, so it is doubled; a line break would end the setting.
std::string UnitValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += "%%";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// An argument of ExecStart in double quotes, with the quote and the backslash escaped as systemd reads them.
std::string UnitQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : UnitValue(text)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string CtlPathHere()
{
    return OsEnvironment.Location +
           (NativeScheduler() == SchedulerKind::TaskScheduler ? "quorvelctl.exe" : "quorvelctl");
}

// A tool's run: its lines (errors included) and exit code, a start failure as a line of its own. schtasks runs
// as it stands, its /TR argument unchanged by a command interpreter; the process layer keeps its error output.
CommandResult RunTool(const std::string& line, bool throughShell)
{
    try {
        return ExecuteCommands(throughShell ? WithErrorsCommandLine(line) : line, CommandWait::Yes,
                               CommandWindow::Hidden);
    } catch (const AppError& error) {
        CommandResult failed;
        failed.ExitStatus = -1;
        failed.Lines.push_back(error.what());
        return failed;
    }
}

void KeepLines(ScheduleOutcome& out, const CommandResult& run)
{
    for (const std::string& line : run.Lines)
        if (!line.empty())
            out.toolLines.push_back(line);
}

ScheduleOutcome SetSystemdTimer(ScheduleOutcome out, bool on)
{
    using Result = ScheduleOutcome::Result;
    const std::string folder = SystemdUserUnitFolder();
    const std::string service = folder + "/" + out.name + ".service";
    const std::string timer = folder + "/" + out.name + ".timer";
    const std::string systemctl = "systemctl --user ";
    if (!on) {
        // The timer is stopped first, so nothing runs between the files' removal and the reload.
        const CommandResult disable = RunTool(systemctl + "disable --now " + out.name + ".timer", true);
        for (const std::string& file : {timer, service})
            if (KindOfPath(file) != PathKind::Missing && !RemoveFolderTree(file, &out.error)) {
                out.result = Result::WriteFailed;
                return out;
            }
        RunTool(systemctl + "daemon-reload", true);
        out.result = Result::Removed;
        if (disable.ExitStatus != 0)
            KeepLines(out, disable);
        return out;
    }
    if (!CreateFolders(folder, &out.error) ||
        !WriteFileAtomic(service, SystemdServiceUnit(out.ctlPath, OsEnvironment.Location), &out.error) ||
        !WriteFileAtomic(timer, SystemdTimerUnit(out.minuteOfDay, OsEnvironment.Location), &out.error)) {
        out.result = Result::WriteFailed;
        return out;
    }
    out.files = {service, timer};
    CommandResult run = RunTool(systemctl + "daemon-reload", true);
    if (run.ExitStatus == 0)
        run = RunTool(systemctl + "enable --now " + out.name + ".timer", true);
    if (run.ExitStatus != 0) {
        // No user manager (a container, a session without systemd): the files stay for when there is one.
        KeepLines(out, run);
        out.result = Result::UnitsOnly;
        return out;
    }
    out.result = Result::Registered;
    return out;
}

ScheduleOutcome SetScheduledTask(ScheduleOutcome out, bool on)
{
    using Result = ScheduleOutcome::Result;
    const CommandResult run =
        RunTool(on ? SchtasksCreateLine(out.name, out.minuteOfDay, out.ctlPath) : SchtasksDeleteLine(out.name), false);
    if (run.ExitStatus != 0) {
        KeepLines(out, run);
        out.result = Result::ToolFailed;
        return out;
    }
    out.result = on ? Result::Registered : Result::Removed;
    return out;
}

} // namespace

SchedulerKind NativeScheduler()
{
#ifdef _WIN32
    return SchedulerKind::TaskScheduler;
#else
    return SchedulerKind::SystemdTimer;
#endif
}

std::string ScheduleName(const std::string& location)
{
    return "quorvel-backup-" + FolderTag(location);
}

std::string ScheduledCommandLine(const std::string& ctlPath)
{
    return "\"" + ctlPath + "\" backup --scheduled --wait-lock " + kWaitLockSeconds;
}

std::string SystemdServiceUnit(const std::string& ctlPath, const std::string& location)
{
    return "[Unit]\n"
           "Description=Quorvel scheduled backup of " +
           UnitValue(DisplayPath(location)) +
           "\n\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           UnitQuoted(NativePath(ctlPath)) + " backup --scheduled --wait-lock " + kWaitLockSeconds + "\n";
}

std::string SystemdTimerUnit(int minuteOfDay, const std::string& location)
{
    return "[Unit]\n"
           "Description=Daily Quorvel scheduled backup of " +
           UnitValue(DisplayPath(location)) +
           "\n\n"
           "[Timer]\n"
           "OnCalendar=*-*-* " +
           TwoDigits(minuteOfDay / 60) + ":" + TwoDigits(minuteOfDay % 60) +
           ":00\n"
           "Persistent=true\n\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::string SystemdUserUnitFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/systemd/user";
}

std::string SchtasksCreateLine(const std::string& name, int minuteOfDay, const std::string& ctlPath)
{
    // /TR is one argument: the program's path is quoted inside it with \" (the path never ends in a backslash).
    std::string task;
    for (char c : ScheduledCommandLine(ctlPath)) {
        if (c == '"')
            task += '\\';
        task += c;
    }
    return "schtasks /Create /F /SC DAILY /ST " + TwoDigits(minuteOfDay / 60) + ":" + TwoDigits(minuteOfDay % 60) +
           " /TN \"" + name + "\" /TR \"" + task + "\"";
}

std::string SchtasksDeleteLine(const std::string& name)
{
    return "schtasks /Delete /F /TN \"" + name + "\"";
}

ScheduleOutcome SetBackupSchedule(SchedulerKind kind, bool on)
{
    ScheduleOutcome out;
    out.kind = kind;
    out.name = ScheduleName(OsEnvironment.Location);
    out.ctlPath = CtlPathHere();
    try {
        out.minuteOfDay = ReadBackupSchedule().minuteOfDay;
    } catch (const SettingValueError&) {
        if (on) {
            out.result = ScheduleOutcome::Result::BadSetting;
            return out;
        }
    }
    out = kind == SchedulerKind::SystemdTimer ? SetSystemdTimer(out, on) : SetScheduledTask(out, on);
    DebugLog("  SetBackupSchedule", out.name + (on ? " on " : " off ") + std::to_string(static_cast<int>(out.result)));
    return out;
}

} // namespace qv
