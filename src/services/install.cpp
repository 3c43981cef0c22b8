// Installing and removing the two services, and the VC 2008 runtime they need.
#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "platform/files.h"
#include "core/dialogs.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "services/runtime.h"
#include "services/firewallrule.h"
#include "services/serviceaccount.h"
#include "services/services.h"

namespace qv {

namespace {

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

enum class InstallOutcome { Installed, WithoutVC, Failed };

} // namespace

// A server that ends without a stop is started again by the service manager: after 5 s, after 30 s at the second
// failure and every one after it, counted afresh after a day without one. The panel's watch says so when it sees
// the stop; a service that keeps failing is left stopped by the watch's own bound, not by these actions. A
// service manager that refuses it leaves the service as installed (the debug log says so).
void SetFailureActions(const ServerRecord& server)
{
    const CommandResult set = ExecuteCommands("sc failure " + server.ServiceName + " " + kFailureActions,
                                              CommandWait::No, CommandWindow::Hidden);
    if (set.ExitStatus != 0)
        DebugLog("  SetFailureActions refused", server.ServiceName);
}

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
    const CommandResult installed = ExecuteCommands(server.InstallCommand, CommandWait::No, CommandWindow::Hidden);
    for (const auto& line : installed.Lines) {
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
        // What the server's install option said (its errors included), for the user and the report.
        for (const std::string& line : installed.Lines)
            if (!TrimControl(line).empty())
                AddMessage("    " + line);
        if (SaysMarkedForDeletion(installed.Lines))
            SayMarkedForDeletion(server);
        break;
    case InstallOutcome::Installed:
        AppendMessager(GetLang("message/installSuccess", "成功安装服务。"));
        SetFailureActions(server);
        RunAsOwnAccount(server);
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

UninstallOutcome RemoveService(ServerRecord& server)
{
    StopService(server, AfterStop::KeepService);
    // Not there: the stop has said "not installed", and nothing else happened.
    if (GetServiceStatus(server) == ServiceState::Missing)
        return UninstallOutcome::WasMissing;
    RevokeServiceFolders(server);
    AddMessageFmt(GetLang("message/uninstallingService", "正在卸载服务：%s..."), {server.ServiceName});
    const CommandResult deleted =
        ExecuteCommands("sc delete " + server.ServiceName, CommandWait::No, CommandWindow::Hidden);
    if (GetServiceStatus(server) == ServiceState::Missing) {
        AppendMessager(GetLang("message/uninstallSuccess", "成功卸载。"));
        return UninstallOutcome::Removed;
    }
    // Windows removes a deleted service only when the last program that has it open lets go of it (the Services
    // window above all): "DeleteService SUCCESS" with the service still there, or "FAILED 1072" the next time.
    if (SaysMarkedForDeletion(deleted.Lines) ||
        std::any_of(deleted.Lines.begin(), deleted.Lines.end(),
                    [](const std::string& line) { return Contains(line, "DeleteService SUCCESS"); })) {
        SayMarkedForDeletion(server);
        return UninstallOutcome::MarkedForDeletion;
    }
    AppendMessager(GetLang("message/uninstallFailed", "无法卸载服务，请重试。"));
    // Still there and still running as its account: it gets back what it may touch.
    GrantServiceFolders(server);
    return UninstallOutcome::Failed;
}

bool UninstallService(ServerRecord& server)
{
    const UninstallOutcome outcome = RemoveService(server);
    return outcome == UninstallOutcome::Removed || outcome == UninstallOutcome::WasMissing;
}

bool UninstallAllServices()
{
    // One retry each, and only where a retry can help: a service marked for deletion stays until the program
    // that holds it lets go. The Apache outcome does not decide whether MySQL is removed.
    auto remove = [](ServerRecord& server) {
        UninstallOutcome outcome = RemoveService(server);
        if (outcome == UninstallOutcome::Failed)
            outcome = RemoveService(server);
        return outcome == UninstallOutcome::Removed || outcome == UninstallOutcome::WasMissing;
    };
    const bool apache = remove(ApacheConfig);
    if (apache)
        CloseWebPort(ApacheConfig);
    const bool mysql = remove(MysqlConfig);
    return apache && mysql;
}

bool SaysMarkedForDeletion(const std::vector<std::string>& lines)
{
    // "[SC] DeleteService FAILED 1072:", "System error 1072 has occurred.", "(OS 1072)...": the number alone,
    // which stays the same in every language of Windows.
    for (const std::string& line : lines)
        for (std::size_t at = line.find("1072"); at != std::string::npos; at = line.find("1072", at + 1)) {
            const bool digitBefore = at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9';
            const bool digitAfter = at + 4 < line.size() && line[at + 4] >= '0' && line[at + 4] <= '9';
            if (!digitBefore && !digitAfter)
                return true;
        }
    return false;
}

void SayMarkedForDeletion(const ServerRecord& server)
{
    AddMessage(FormatText(GetLang("message/serviceMarkedForDeletion",
                                  "服务 %s 已标记为删除，但还有程序打开着它（通常是“服务”窗口）。请关闭“服务”窗口，"
                                  "或重新启动 Windows，然后再试；现在重试不会有结果。"),
                          {server.ServiceName}));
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
