// Bringing one service up (stop, install or repair, choose the port, start, verify) and down.
#include <string>

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/services.h"

namespace qv {

namespace {

// The service manager needs a moment after each stop, installation, removal and start before the next query
// reflects it.
constexpr int kSettlePauseMs = 1000;

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

} // namespace

bool RestartService(const std::string& serviceName, bool installIfMissing, bool secondAttempt)
{
    DebugLog("> RestartService", serviceName + ":" + (installIfMissing ? "force " : ""));
    const bool apache = serviceName == ApacheConfig.ServiceName;
    const int configuredPort = apache ? ApacheConfig.Port : MysqlConfig.Port;
    bool& failedNotPort = apache ? ApacheConfig.StartFailedNotPort : MysqlConfig.StartFailedNotPort;
    failedNotPort = false;

    std::string status = GetServiceStatus(serviceName);
    if (status == "running") {
        StopService(serviceName, false);
        Os().SleepMs(kSettlePauseMs);
        status = GetServiceStatus(serviceName);
    } else if (status == "failed" && installIfMissing) {
        InstallService(serviceName);
        Os().SleepMs(kSettlePauseMs);
        status = GetServiceStatus(serviceName);
    }

    // A service registered for another installation's executable is only replaced when the user agrees.
    if (!checkSevicePath(serviceName)) {
        AddMessage(GetLang("message/wrongService", "服务安装路径不正确。"));
        if (!Ui().AskYesNo(GetLang("message/wrongServiceTip", "服务安装路径不正确。是否重新安装？")))
            return false;
        UninstallService(serviceName);
        Os().SleepMs(kSettlePauseMs);
        InstallService(serviceName);
        Os().SleepMs(kSettlePauseMs);
        status = GetServiceStatus(serviceName);
    }

    if (status == "stopped") {
        if (secondAttempt)
            AddMessageFmt(GetLang("message/startingServiceAgain", "再次尝试启动服务：%s(P%s)..."),
                          {serviceName, configuredPort});
        else
            AddMessageFmt(GetLang("message/startingService", "正在启动服务：%s(P%s)..."), {serviceName, configuredPort});
        const int port = ChooseServicePort(serviceName, secondAttempt);
        const StartWatch watch = WatchStart(serviceName);
        const CommandResult started = ExecuteCommands("net start " + serviceName, false, true);
        Os().SleepMs(kSettlePauseMs);
        status = GetServiceStatus(serviceName);
        if (status == "running")
            AddMessageFmt(GetLang("message/startedService", "成功启动服务，端口号为：%s"), {port});
        else
            AppendMessager(GetLang("message/failed", "失败。"));
        // What the user needs beyond that, each on lines of its own below the outcome.
        std::vector<int> reported;
        if (status == "running") {
            ReportTakenPorts(reported);
            // A port the search moved the service to becomes the user's default only now that the service
            // runs on it; a start that failed there leaves the user's port as it was.
            (apache ? UserConfiguration.ApachePort : UserConfiguration.MysqlPort) = port;
        } else {
            failedNotPort =
                ReportStartFailure(serviceName, port, watch, started.Lines, reported) == StartFailureCause::NotPort;
        }
    }

    const bool result = status == "running";
    DebugLog(std::string("  RestartService Result: ") + TrueFalse(result));
    return result;
}

bool StopService(const std::string& serviceName, bool removeAfterwards)
{
    DebugLog("> StopService", serviceName + "  " + (removeAfterwards ? "cleanup " : ""));
    bool result = true;
    AddMessageFmt(GetLang("message/stoppingService", "正在停止服务：%s..."), {serviceName});

    std::string status = GetServiceStatus(serviceName);
    if (status == "failed") {
        AppendMessager(GetLang("message/serviceNotInstalled", "服务没有安装。"));
    } else if (status == "stopped") {
        AppendMessager(GetLang("message/serviceStopped", "服务已停止。"));
    } else if (status == "running") {
        ExecuteCommands("net stop " + serviceName, false, true);
        status = GetServiceStatus(serviceName);
        if (status == "stopped") {
            AppendMessager(GetLang("message/serviceStopped", "服务已停止。"));
        } else {
            result = false;
            AddMessageFmt(GetLang("message/stopServiceFailed", "无法停止服务，当前状态为：%s..."), {status});
        }
    } else {
        result = false;
        AppendMessager(GetLang("message/cannotGetServiceStatus", "无法获取服务状态。"));
    }

    if (removeAfterwards && status == "stopped")
        UninstallService(serviceName);
    DebugWrite(TrueFalse(result), NoValue, false);
    return result;
}

} // namespace qv
