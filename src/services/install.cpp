// Installing and removing the two services, and the VC 2008 runtime they need.
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "services/services.h"

namespace qv {

namespace {

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// The servers install themselves as services; the MySQL one is told where its configuration file lies.
std::string InstallCommand(const std::string& serviceName)
{
    if (serviceName == ApacheConfig.ServiceName)
        return OsEnvironment.Location + "apache\\bin\\httpd.exe -k install -n " + ApacheConfig.ServiceName;
    return OsEnvironment.Location + "mysql\\bin\\mysqld.exe --install " + MysqlConfig.ServiceName +
           " --defaults-file=\"" + MysqlConfig.ConfigFile + "\"";
}

enum class InstallOutcome { Installed, WithoutVC, Failed };

} // namespace

bool InstallService(const std::string& serviceName)
{
    DebugLog("> InstallService", serviceName);
    const std::string command = InstallCommand(serviceName);
    AddMessageFmt(GetLang("message/installingSerivce", "正在安装服务：%s..."), {serviceName});

    // An existing service is left as it is (false: this call installed nothing).
    bool result = false;
    if (GetServiceStatus(serviceName) != "failed") {
        AppendMessager(GetLang("message/serviceExistTip", "服务已存在。如果需要重新安装，请先卸载。"));
        DebugLog(std::string("  InstallService Result: ") + TrueFalse(result));
        return result;
    }

    InstallOutcome outcome = InstallOutcome::Failed;
    for (const auto& line : ExecuteCommands(command, false, true).Lines) {
        if (Contains(line, "sxstrace")) {
            outcome = InstallOutcome::WithoutVC;
            break;
        }
        if (Contains(line, "installed")) {
            outcome = InstallOutcome::Installed;
            break;
        }
    }
    // Whatever the output said, a service that exists now was installed.
    if (outcome == InstallOutcome::Failed && GetServiceStatus(serviceName) != "failed")
        outcome = InstallOutcome::Installed;

    switch (outcome) {
    case InstallOutcome::Failed:
        AppendMessager(GetLang("message/installFailed", "安装失败。"));
        break;
    case InstallOutcome::Installed:
        AppendMessager(GetLang("message/installSuccess", "成功安装服务。"));
        result = true;
        break;
    case InstallOutcome::WithoutVC:
        if (serviceName == ApacheConfig.ServiceName)
            AppendMessager(GetLang("message/needVC", "检测当前系统缺少VC运行环境，请先安装VC运行环境。"));
        break;
    }
    DebugLog(std::string("  InstallService Result: ") + TrueFalse(result));
    return result;
}

bool UninstallService(const std::string& serviceName)
{
    StopService(serviceName, false);
    bool result = false;
    AddMessageFmt(GetLang("message/uninstallingService", "正在卸载服务：%s..."), {serviceName});
    std::string status = GetServiceStatus(serviceName);
    if (status != "failed") {
        ExecuteCommands("sc delete " + serviceName, false, true);
        status = GetServiceStatus(serviceName);
    }
    if (status == "failed") {
        AppendMessager(GetLang("message/uninstallSuccess", "成功卸载。"));
        result = true;
    } else {
        AppendMessager(GetLang("message/uninstallFailed", "无法卸载服务，请重试。"));
    }
    return result;
}

bool UninstallAllServices()
{
    // One retry each; the Apache outcome does not decide whether MySQL is removed.
    const bool apache = UninstallService(ApacheConfig.ServiceName) || UninstallService(ApacheConfig.ServiceName);
    const bool mysql = UninstallService(MysqlConfig.ServiceName) || UninstallService(MysqlConfig.ServiceName);
    return apache && mysql;
}

std::string VCDetectorCommandLine()
{
    return OsEnvironment.RunnerLocation + "vc2008_detector.bat";
}

bool IsVCInstalled()
{
    for (const auto& line : ExecuteCommands(VCDetectorCommandLine(), false, true).Lines)
        if (Contains(line, "INSTALLED"))
            return true;
    return false;
}

void InstallVC()
{
    // Shown, so the user can follow the installer; returns when its output ends.
    ExecuteCommands(OsEnvironment.RunnerLocation + "vcredist_x86.exe", false, false);
}

} // namespace qv
