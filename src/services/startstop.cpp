// Bringing one service up (stop, install or repair, choose the port, start, verify) and down.
#include <string>

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/firewallrule.h"
#include "services/services.h"

namespace qv {

namespace {

// The service manager may need a moment after each stop, installation, removal and start before a query
// reflects it: the state is asked again every 100 ms until it shows what the step leads to, for at most a
// second.
constexpr int kStateWaitBoundMs = 1000;
constexpr int kStateWaitPollMs = 100;

// The state after a step that leads to expected: at once when the service manager already shows it, else
// once it does or the second is over (the last state read).
ServiceState AwaitState(ServerRecord& server, ServiceState expected)
{
    ServiceState status = GetServiceStatus(server);
    for (int waited = 0; status != expected && waited < kStateWaitBoundMs; waited += kStateWaitPollMs) {
        Os().SleepMs(kStateWaitPollMs);
        status = GetServiceStatus(server);
    }
    return status;
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

} // namespace

StartOutcome RestartService(ServerRecord& server, IfMissing ifMissing, Attempt attempt)
{
    const std::string& name = server.ServiceName;
    const bool installIfMissing = ifMissing == IfMissing::Install;
    const bool secondAttempt = attempt == Attempt::Second;
    DebugLog("> RestartService", name + ":" + (installIfMissing ? "force " : ""));
    const int configuredPort = server.Port;
    StartOutcome outcome;

    ServiceState status = GetServiceStatus(server);
    if (status == ServiceState::Running) {
        StopService(server, AfterStop::KeepService);
        status = AwaitState(server, ServiceState::Stopped);
    } else if (status == ServiceState::Missing && installIfMissing) {
        InstallService(server);
        status = AwaitState(server, ServiceState::Stopped);
    }

    // A service registered for another installation's executable is only replaced when the user agrees.
    if (!checkSevicePath(server)) {
        AddMessage(GetLang("message/wrongService", "服务安装路径不正确。"));
        if (!Ui().AskYesNo(GetLang("message/wrongServiceTip", "服务安装路径不正确。是否重新安装？")))
            return outcome;
        // A service Windows only marked for deletion cannot be installed again until it is gone: said once, no
        // install and no start that would fail the same way.
        if (RemoveService(server) == UninstallOutcome::MarkedForDeletion)
            return outcome;
        AwaitState(server, ServiceState::Missing);
        InstallService(server);
        status = AwaitState(server, ServiceState::Stopped);
    }

    // Another copy of the same server (left over after a crash of the service, or started by hand) that holds the
    // data folder or the port makes the start fail, for MySQL only after half a minute: it is named first and
    // ended when the user agrees, and otherwise nothing is started.
    if (status == ServiceState::Stopped && !EndLeftoverServers(server)) {
        outcome.cause = StartFailureCause::LeftoverServer;
        DebugLog("  RestartService Result: false (leftover server)");
        return outcome;
    }

    if (status == ServiceState::Stopped) {
        if (secondAttempt)
            AddMessageFmt(GetLang("message/startingServiceAgain", "再次尝试启动服务：%s(P%s)..."),
                          {name, configuredPort});
        else
            AddMessageFmt(GetLang("message/startingService", "正在启动服务：%s(P%s)..."), {name, configuredPort});
        const PortChoice choice = ChooseServicePort(server, secondAttempt);
        const int port = choice.port;
        outcome.port = port;
        const StartWatch watch = WatchStart(server);
        const CommandResult started = ExecuteCommands("net start " + name, CommandWait::No, CommandWindow::Hidden);
        status = AwaitState(server, ServiceState::Running);
        if (status == ServiceState::Running)
            AddMessageFmt(GetLang("message/startedService", "成功启动服务，端口号为：%s"), {port});
        else
            AppendMessager(GetLang("message/failed", "失败。"));
        if (status != ServiceState::Running && SaysMarkedForDeletion(started.Lines))
            SayMarkedForDeletion(server);
        // What the user needs beyond that, each on lines of its own below the outcome.
        std::vector<int> reported;
        if (status == ServiceState::Running) {
            if (server.IsApache())
                KeepWebPortOpen(server, port);
            if (choice.takenOldPort != 0)
                ReportPortHolder(choice.takenOldPort, reported);
        } else {
            const StartFailureFinding found = ReportStartFailure(server, choice, watch, started.Lines, reported);
            outcome.cause = found.cause;
            outcome.damage = found.damage;
            outcome.mismatchedSetting = found.mismatchedSetting;
        }
    }

    outcome.running = status == ServiceState::Running;
    DebugLog(std::string("  RestartService Result: ") + TrueFalse(outcome.running));
    return outcome;
}

bool StopService(ServerRecord& server, AfterStop after)
{
    const bool removeAfterwards = after == AfterStop::Remove;
    const std::string& name = server.ServiceName;
    DebugLog("> StopService", name + "  " + (removeAfterwards ? "cleanup " : ""));
    bool result = true;
    AddMessageFmt(GetLang("message/stoppingService", "正在停止服务：%s..."), {name});

    // What the caller last knew of the service: one known to run and found stopped had ended without a stop.
    const bool believedRunning = server.Status == ServiceState::Running;
    ServiceState status = GetServiceStatus(server);
    if (status == ServiceState::Missing) {
        AppendMessager(GetLang("message/serviceNotInstalled", "服务没有安装。"));
    } else if (status == ServiceState::Stopped && believedRunning) {
        AppendMessager(
            GetLang("message/serviceAlreadyStopped", "此前已经停止：它在本程序之外被停止，或其服务器已退出。"));
    } else if (status == ServiceState::Stopped) {
        AppendMessager(GetLang("message/serviceStopped", "服务已停止。"));
    } else if (status == ServiceState::Running) {
        ExecuteCommands("net stop " + name, CommandWait::No, CommandWindow::Hidden);
        status = GetServiceStatus(server);
        if (status == ServiceState::Stopped) {
            AppendMessager(GetLang("message/serviceStopped", "服务已停止。"));
        } else {
            result = false;
            AddMessageFmt(GetLang("message/stopServiceFailed", "无法停止服务，当前状态为：%s..."),
                          {StateInWords(status)});
        }
    } else {
        result = false;
        AppendMessager(GetLang("message/cannotGetServiceStatus", "无法获取服务状态。"));
    }

    if (removeAfterwards && status == ServiceState::Stopped)
        UninstallService(server);
    DebugWrite(TrueFalse(result), NoValue, false);
    return result;
}

} // namespace qv
