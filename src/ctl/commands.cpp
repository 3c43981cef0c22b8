/*
 * Carries out quorvelctl's commands against the panel's state. Actions that change something are
 * run by clicking the main form's own buttons through RunHandler, and a false return is counted as
 * failure. Afterwards the outcome is read from ApacheConfig and MysqlConfig. Each command returns
 * a CommandResult: code becomes the exit code, json holds machine-readable details, and AddMessage
 * writes the lines a person reads. RunCommand dispatches on the parsed Options; None, Help,
 * Version and Logs get a default result here.
 */
#include "ctl/commands.h"
#include "ctl/ctlbackup.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "ctl/exitcodes.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/exposure.h"
#include "services/services.h"

namespace qv::ctl {

namespace {

// Waits until the product's address answers with a status below 500 (a redirect followed once), at most
// timeoutSeconds. Returns the last status seen (0: none).
int WaitReady(int timeoutSeconds, bool& ready)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const std::string path = AddressPath(ProductAddress());
    int status = 0;
    ready = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return status;
        // Each probe is bounded by the time left, at most 5 s, so the last probe cannot run far
        // past the deadline.
        const int bound = static_cast<int>(std::min<long long>(left, 5000));
        status = AskAddress(ApacheConfig.Port, path, bound).status;
        // A status of 0 or 500 and above means keep waiting; the last one is still returned, so a
        // timeout can report, say, 503.
        if (status > 0 && status < 500) {
            ready = true;
            return status;
        }
        Os().SleepMs(250);
    }
}

bool BothRunning()
{
    return ApacheConfig.Status == ServiceState::Running && MysqlConfig.Status == ServiceState::Running;
}

std::array<const ServerRecord*, 2> Servers()
{
    return {&ApacheConfig, &MysqlConfig};
}

} // namespace

CommandResult StartCommand(TMainForm& form, const Options& o)
{
    CommandResult r;
    // A plain start with both services up changes nothing and sets no saveSettings; a restart
    // always goes through stop and run.
    if (o.command == Command::Start && BothRunning()) {
        AddMessage(GetLang("ctl/alreadyRunning", "服务已经在运行。"));
    } else {
        // Restart stops first only when the panel is running; the result of that stop is not
        // checked, and ButtonRun decides.
        if (o.command == Command::Restart && form.CurrentRunState() == RunState::Running)
            RunHandler([&] { form.Click("ButtonStop"); });
        if (!RunHandler([&] { form.Click("ButtonRun"); }))
            r.code = ExitFailed;
        r.saveSettings = true;
    }
    // This check also runs after the "already running" message. It replaces ExitFailed with a more
    // specific code whenever either service is not running.
    if (!BothRunning()) {
        // Only a server that is not running can have its port held by something else, since a
        // running one holds its own.
        const bool held = (ApacheConfig.Status != ServiceState::Running && ServerPortTaken(ApacheConfig)) ||
                          (MysqlConfig.Status != ServiceState::Running && ServerPortTaken(MysqlConfig));
        r.code = held ? ExitPortHeld : ExitStartFailed;
        r.json["report"] = LastStartFailureReport();
    } else if (r.code == ExitOk && o.waitReady) {
        AddMessage(FormatText(GetLang("ctl/waitingReady", "正在等待 %s 应答（最多 %s 秒）……"),
                              {ProductAddress(), o.timeoutSeconds}));
        bool ready = false;
        const int status = WaitReady(o.timeoutSeconds, ready);
        r.json["ready"] = ready;
        r.json["httpStatus"] = status;
        if (ready) {
            AddMessage(FormatText(GetLang("ctl/ready", "%s 已应答（HTTP %s）。"), {ProductAddress(), status}));
        } else {
            AddMessage(
                FormatText(GetLang("ctl/notReady", "%s 在 %s 秒内没有应答。"), {ProductAddress(), o.timeoutSeconds}));
            r.code = ExitNotReady;
        }
    }
    return r;
}

CommandResult StopCommand(TMainForm& form)
{
    CommandResult r;
    // Stop counts as failed both when the handler fails and when either service is still running
    // afterwards.
    if (!RunHandler([&] { form.Click("ButtonStop"); }))
        r.code = ExitFailed;
    else if (ApacheConfig.Status == ServiceState::Running || MysqlConfig.Status == ServiceState::Running)
        r.code = ExitFailed;
    return r;
}

CommandResult StatusCommand()
{
    CommandResult r;
    AddMessage("");
    for (const ServerRecord* server : Servers()) {
        const std::string state = server->Status == ServiceState::Missing ? GetLang("ctl/notInstalled", "未安装")
                                                                          : StateInWords(server->Status);
        AddMessage(
            FormatText(GetLang("ctl/serviceState", "%s：%s，端口 %s"), {server->ServiceName, state, server->Port}));
    }
    AddBackupHealth(r);
    // A missing service outranks a stopped one, so the exit code is ExitNotInstalled rather than
    // ExitFailed.
    if (ApacheConfig.Status == ServiceState::Missing || MysqlConfig.Status == ServiceState::Missing)
        r.code = ExitNotInstalled;
    else if (!BothRunning())
        r.code = ExitFailed;
    return r;
}

CommandResult BackupCommand(TMainForm& form)
{
    CommandResult r;
    BackupOutcome backup;
    // The backup counts only when both the database and the files were saved; the folder is
    // reported only then.
    if (!RunHandler([&] { backup = form.MenuItemBackupClick(); }) || !backup.databaseSaved || !backup.filesSaved)
        r.code = ExitFailed;
    else
        r.json["backupFolder"] = backup.folder;
    return r;
}

CommandResult PortsCommand()
{
    CommandResult r;
    AddMessage("");
    Json ports = Json::array();
    for (const ServerRecord* server : Servers()) {
        Json p;
        p["service"] = server->ServiceName;
        p["port"] = server->Port;
        const bool taken = ServerPortTaken(*server);
        p["inUse"] = taken;
        // A running service's own port is not a conflict, except while PortPending is set, when
        // the holder is looked up like any other.
        if (taken && server->Status == ServiceState::Running && !server->PortPending) {
            // A running service holds its own port: that is no conflict, and the line does not read as one.
            p["holder"] = server->ServiceName;
            AddMessage(FormatText(GetLang("ctl/portOwn", "端口 %s 由正在运行的服务 %s 自己使用。"),
                                  {server->Port, server->ServiceName}));
        } else if (taken) {
            const std::string holder = PortHolderText(server->Port);
            AddMessage(
                FormatText(GetLang("ctl/portInUse", "端口 %s（%s）已被占用："), {server->Port, server->ServiceName}));
            AddMessage("    " + holder);
            p["holder"] = holder;
            // A taken port changes the exit code only for a service that is not running, because
            // only then does it block a start.
            if (server->Status != ServiceState::Running)
                r.code = ExitPortHeld;
        } else {
            AddMessage(FormatText(GetLang("ctl/portFree", "端口 %s（%s）空闲。"), {server->Port, server->ServiceName}));
        }
        ports.push_back(p);
    }
    r.json["ports"] = ports;
    return r;
}

CommandResult ReportCommand()
{
    CommandResult r;
    const std::vector<std::string> lines = LastStartFailureReport();
    AddMessage("");
    if (lines.empty()) {
        AddMessage(GetLang("ctl/noReport", "此程序目录中没有记录过启动失败。"));
    } else {
        AddMessage(GetLang("ctl/reportHeading", "上一次启动失败的报告："));
        for (const std::string& line : lines)
            AddMessage(line);
    }
    r.json["report"] = lines;
    return r;
}

CommandResult ExposureCommand()
{
    CommandResult r;
    const ExposureReport report = CheckExposure(GetLocalIP());
    AddMessage("");
    for (const std::string& line : ExposureLines(report))
        AddMessage(line);
    Json items = Json::array();
    for (const ExposureItem& item : report.items) {
        Json i;
        i["what"] = item.what;
        i["reachable"] = item.reachable;
        i["meant"] = item.meant;
        // The suggested change is given only for items that count as a problem.
        if (item.Problem())
            i["change"] = item.change;
        if (!item.note.empty())
            i["note"] = item.note;
        items.push_back(i);
    }
    r.json["exposure"] = {{"address", report.address}, {"items", items}, {"problems", report.Problems()}};
    if (report.Problems() > 0)
        r.code = ExitFailed;
    return r;
}

CommandResult RunCommand(TMainForm& form, const Options& o)
{
    switch (o.command) {
    case Command::Start:
    case Command::Restart:
        return StartCommand(form, o);
    case Command::Stop:
        return StopCommand(form);
    case Command::Status:
        return StatusCommand();
    case Command::Backup:
        // Any schedule value other than "on" turns the schedule off.
        if (!o.schedule.empty())
            return BackupScheduleCommand(o.schedule == "on");
        return o.scheduled ? ScheduledBackupCommand() : BackupCommand(form);
    case Command::Restore:
        return RestoreCommand(form, o);
    case Command::Ports:
        return PortsCommand();
    case Command::Report:
        return ReportCommand();
    case Command::Exposure:
        return ExposureCommand();
    case Command::None:
    case Command::Help:
    case Command::Version:
    case Command::Logs:
        break;
    }
    return {};
}

} // namespace qv::ctl
