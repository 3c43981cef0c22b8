// Installing and removing the two services, and the VC 2008 runtime they need.
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "platform/files.h"
#include "core/dialogs.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "services/runtime.h"
#include "services/services.h"

namespace qv {

namespace {

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

enum class InstallOutcome { Installed, WithoutVC, Failed };

} // namespace

bool InstallService(ServerRecord& server)
{
    DebugLog("> InstallService", server.ServiceName);
    AddMessageFmt(GetLang("message/installingSerivce", "正在安装服务：%s..."), {server.ServiceName});

    // An existing service is left as it is (false: this call installed nothing).
    bool result = false;
    if (GetServiceStatus(server) != ServiceState::Missing) {
        AppendMessager(GetLang("message/serviceExistTip", "服务已存在。如果需要重新安装，请先卸载。"));
        DebugLog(std::string("  InstallService Result: ") + TrueFalse(result));
        return result;
    }

    InstallOutcome outcome = InstallOutcome::Failed;
    for (const auto& line : ExecuteCommands(server.InstallCommand, CommandWait::No, CommandWindow::Hidden).Lines) {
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
    if (outcome == InstallOutcome::Failed && GetServiceStatus(server) != ServiceState::Missing)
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
        if (server.IsApache())
            AppendMessager(GetLang("message/needVC", "检测当前系统缺少VC运行环境，请先安装VC运行环境。"));
        break;
    }
    DebugLog(std::string("  InstallService Result: ") + TrueFalse(result));
    return result;
}

bool UninstallService(ServerRecord& server)
{
    StopService(server, AfterStop::KeepService);
    bool result = false;
    AddMessageFmt(GetLang("message/uninstallingService", "正在卸载服务：%s..."), {server.ServiceName});
    if (GetServiceStatus(server) != ServiceState::Missing) {
        ExecuteCommands("sc delete " + server.ServiceName, CommandWait::No, CommandWindow::Hidden);
        GetServiceStatus(server);
    }
    if (server.Status == ServiceState::Missing) {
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
    const bool apache = UninstallService(ApacheConfig) || UninstallService(ApacheConfig);
    const bool mysql = UninstallService(MysqlConfig) || UninstallService(MysqlConfig);
    return apache && mysql;
}

bool IsVCInstalled()
{
    return CheckRuntime().missing.empty();
}

void InstallVC(const std::string& architecture)
{
    const std::string installer = RuntimeInstallerPath(architecture);
    if (!FileExists(installer)) {
        // Not shipped in this folder: the user learns where to get it, and the start-up goes on.
        Ui().ShowMessage(FormatText(GetLang("message/runtimeInstallerMissing",
                                            "找不到运行库安装程序 %s。请从 %s 下载 Visual C++ 运行库（x86）并安装，"
                                            "然后重新启动本程序。"),
                                    {DisplayPath(installer), RuntimeDownloadPage}));
        return;
    }
    // Shown, so the user can follow the installer, and given all the time it takes (the user may read its
    // pages): the usual limit of a command does not apply. Returns when its output ends.
    ExecuteCommands(installer, CommandWait::No, CommandWindow::Shown, NoTimeLimitMs);
}

} // namespace qv
