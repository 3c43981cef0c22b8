// The main window's part in the watch of the services (StatusPoll): a service that stops without a stop is said
// in the panel with its failure report and in a balloon of the notification-area icon, and started again when
// the user chose that (the Service menu's check item, kept in the user's settings).
#include <algorithm>
#include <string>
#include <vector>

#include "app/mainformunit.h"
#include "app/statuspoll.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/platform.h"

namespace qv {

namespace {

// Gives a server kind's slot in watchSawRunning_ and restartedAt_: Apache is 0 and every other
// kind is 1.
int Index(ServerKind kind)
{
    return kind == ServerKind::Apache ? 0 : 1;
}

// Apache gives ApacheConfig and any other kind gives MysqlConfig; the reference is to the shared
// record itself.
ServerRecord& ServerOf(ServerKind kind)
{
    if (kind == ServerKind::Apache)
        return ApacheConfig;
    return MysqlConfig;
}

} // namespace

// Both items hang under the Service menu as check items. The start-with-system item is shown only
// when a SetLogonStart action is set, matching its click handler, which returns at once without
// one.
void TMainForm::BindWatchMenu()
{
    MenuItemRestartOnFailure.Parent = "MenuItemService";
    MenuItemRestartOnFailure.Checkable = true;
    MenuItemRestartOnFailure.AccessKey = 'A';
    MenuItemRestartOnFailure.OnClick = [this] { MenuItemRestartOnFailureClick(); };
    // Writes a file or runs schtasks: off the interface thread.
    MenuItemStartWithSystem.Parent = "MenuItemService";
    MenuItemStartWithSystem.Checkable = true;
    MenuItemStartWithSystem.AccessKey = 'S';
    MenuItemStartWithSystem.CallsOut = true;
    MenuItemStartWithSystem.OnClick = [this] { MenuItemStartWithSystemClick(); };
    MenuItemStartWithSystem.SetVisible(static_cast<bool>(actions_.SetLogonStart));
}

void TMainForm::ApplyWatchMenuTexts()
{
    MenuItemRestartOnFailure.SetCaption(GetLang("menu/restartOnFailure", "意外停止时自动重启服务"));
    // Check marks are set from the user's settings, so they follow whatever was last loaded or
    // saved.
    MenuItemRestartOnFailure.SetChecked(UserConfiguration.RestartOnFailure);
    MenuItemStartWithSystem.SetCaption(GetLang("menu/startWithSystem", "随系统启动控制面板（在托盘中）"));
    MenuItemStartWithSystem.SetChecked(UserConfiguration.StartWithSystem);
}

void TMainForm::MenuItemRestartOnFailureClick()
{
    // Flips the setting and saves it. On a failed save the old value and mark are restored before
    // the exception goes on, so the mark does not show an unsaved choice.
    const bool before = UserConfiguration.RestartOnFailure;
    UserConfiguration.RestartOnFailure = !before;
    try {
        SaveConfig();
    } catch (...) {
        UserConfiguration.RestartOnFailure = before; // not saved: the mark stays what the settings hold
        MenuItemRestartOnFailure.SetChecked(before);
        throw;
    }
    MenuItemRestartOnFailure.SetChecked(UserConfiguration.RestartOnFailure);
    // The start-with-system caption and mark are set again too, from the settings.
    MenuItemStartWithSystem.SetCaption(GetLang("menu/startWithSystem", "随系统启动控制面板（在托盘中）"));
    MenuItemStartWithSystem.SetChecked(UserConfiguration.StartWithSystem);
}

std::string TMainForm::ServerTitle(const ServerRecord& server)
{
    return (server.IsApache() ? std::string("Apache") : std::string("MySQL")) + " (" + server.ServiceName + ")";
}

void TMainForm::ShowBalloon(const std::string& text)
{
    ShowBalloon(ProductTitle(), text);
}

// Takes the copy under the same lock that ShowBalloon writes under, so title, text, warning flag
// and serial are read as one set.
TMainForm::TrayBalloon TMainForm::Balloon() const
{
    auto lock = Lock();
    return balloon_;
}

void TMainForm::ShowBalloon(const std::string& title, const std::string& text, bool warning)
{
    {
        auto lock = Lock();
        balloon_.title = title;
        balloon_.text = text;
        balloon_.warning = warning;
        // The serial grows with each balloon, so a reader can tell a new balloon from the last one
        // even when its text repeats. The tray icon is notified after the lock is released.
        ++balloon_.serial;
    }
    Notify(TrayIcon1.Name());
}

std::vector<ServerKind> TMainForm::ServicesWatched(const ObservedServices& seen, bool continuous)
{
    struct Look {
        ServerKind kind;
        ServiceState state;
        int exitCode;
    };
    const Look looks[] = {{ServerKind::Apache, seen.apache, seen.apacheExit},
                          {ServerKind::Mysql, seen.mysql, seen.mysqlExit}};
    std::vector<const ServerRecord*> alerted;
    std::vector<ServerKind> restart;
    for (const Look& look : looks) {
        bool& sawRunning = watchSawRunning_[Index(look.kind)];
        // An alert needs all of these: continuous watching, no stop planned elsewhere, a running
        // state seen before, and now Stopped with a nonzero exit code. For example, Apache seen
        // Running and then Stopped with exit 1 is alerted; Stopped with exit 0 is not alerted, yet
        // it still clears the running mark.
        const bool unexpected = continuous && !seen.plannedElsewhere && sawRunning &&
                                look.state == ServiceState::Stopped && look.exitCode != 0;
        // A pending or unreadable look keeps what was seen before: a crash may pass through a pending state.
        if (look.state != ServiceState::Unknown)
            sawRunning = look.state == ServiceState::Running;
        if (!unexpected)
            continue;
        const ServerRecord& server = ServerOf(look.kind);
        alerted.push_back(&server);
        // A blank line sets the first alert of this look apart from earlier lines; later alerts in
        // the same look follow directly.
        if (alerted.size() == 1)
            AddMessage("");
        if (actions_.ReportUnexpectedStop)
            actions_.ReportUnexpectedStop(server, look.exitCode);
        else
            AddMessageFmt(
                GetLang("message/serviceStoppedUnexpectedly", "服务 %s 意外停止（退出代码 %s），它没有收到停止命令。"),
                {server.ServiceName, std::to_string(look.exitCode)});

        std::string balloon = FormatText(GetLang("message/balloonStopped", "%s 意外停止了。"), {ServerTitle(server)});
        if (UserConfiguration.RestartOnFailure) {
            // The restarts of the last hour: beyond the bound the server is left stopped.
            std::vector<double>& times = restartedAt_[Index(look.kind)];
            // Os().Now() counts in days, so 1.0 / 24 is one hour, and restarts older than that are
            // dropped. With a bound of 3 and three restarts in the last hour, the service stays
            // stopped and the give-up line is written.
            const double now = Os().Now();
            times.erase(std::remove_if(times.begin(), times.end(), [now](double t) { return now - t > 1.0 / 24; }),
                        times.end());
            if (static_cast<int>(times.size()) < kRestartsPerHour) {
                times.push_back(now);
                restart.push_back(look.kind);
                balloon += " " + GetLang("message/balloonRestarting", "正在重新启动它。");
            } else {
                AddMessageFmt(GetLang("message/restartGivenUp",
                                      "服务 %s 在一小时内已自动重启 %d 次，这次不再重启；请查看上面的报告。"),
                              {server.ServiceName, kRestartsPerHour});
            }
        }
        // The balloon is shown whether or not the setting asks for a restart.
        ShowBalloon(balloon);
    }
    // The watch is told the states and the alerted servers after the loop. The returned kinds are
    // only those that passed the hourly bound; RestartAfterUnexpectedStop starts one of them.
    ServicesObserved(seen.apache, seen.mysql, alerted);
    return restart;
}

void TMainForm::RestartAfterUnexpectedStop(ServerKind kind)
{
    ServerRecord& server = ServerOf(kind);
    // No restart happens while a start or stop of the whole run is under way.
    if (runState_ == RunState::Starting || runState_ == RunState::Stopping)
        return;
    // Between the alert and now the user (or quorvelctl) may have acted: only a service still stopped is started.
    if (actions_.GetServiceStatus && actions_.GetServiceStatus(server) != ServiceState::Stopped)
        return;
    AddMessageFmt(GetLang("message/restartingService", "正在重新启动服务 %s……"), {server.ServiceName});
    const StartOutcome outcome = actions_.RestartService(server, IfMissing::Leave, Attempt::First);
    if (outcome.running) {
        // A successful restart marks the service as seen running, so a later crash is alerted
        // again. The run counts as running only once the other server's recorded Status is Running
        // too.
        watchSawRunning_[Index(kind)] = true;
        AddMessageFmt(GetLang("message/serviceRestarted", "服务 %s 已重新启动。"), {server.ServiceName});
        const ServerRecord& other = kind == ServerKind::Apache ? static_cast<const ServerRecord&>(MysqlConfig)
                                                               : static_cast<const ServerRecord&>(ApacheConfig);
        if (other.Status == ServiceState::Running)
            EnterRunning();
    } else {
        AddMessageFmt(GetLang("message/serviceNotRestarted", "服务 %s 没能重新启动，原因见上面的报告。"),
                      {server.ServiceName});
        ShowBalloon(FormatText(GetLang("message/balloonNotRestarted", "%s 没能重新启动。"), {ServerTitle(server)}));
    }
}

} // namespace qv
