// The panel started with the user's logon: the Service menu's option that registers that start (kept in the
// user's settings), the window hidden in the tray at such a start, and the one check, once the services run, of
// what came back after the system started.
#include <string>
#include <vector>

#include "app/mainformunit.h"
#include "app/statuspoll.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace qv {

namespace {

constexpr double kSecondsPerDay = 24 * 60 * 60;

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

void TMainForm::MenuItemStartWithSystemClick()
{
    const bool on = !UserConfiguration.StartWithSystem;
    if (!actions_.SetLogonStart)
        return;
    const LogonStartOutcome outcome = actions_.SetLogonStart(on);
    if (!outcome.done) {
        std::string why = Joined(outcome.toolLines);
        if (why.empty())
            why = FormatText(GetLang("message/logonStartError", "错误 %s"), {outcome.error});
        AddMessageFmt(on ? GetLang("message/logonStartNotSet", "无法设置随系统启动控制面板（%s）：%s")
                         : GetLang("message/logonStartNotRemoved", "无法取消随系统启动控制面板（%s）：%s"),
                      {DisplayPath(outcome.where), why});
        MenuItemStartWithSystem.SetChecked(UserConfiguration.StartWithSystem);
        return;
    }
    UserConfiguration.StartWithSystem = on;
    try {
        SaveConfig();
    } catch (...) {
        // Not saved: the entry goes back to what the settings hold, and so does the mark.
        UserConfiguration.StartWithSystem = !on;
        actions_.SetLogonStart(!on);
        MenuItemStartWithSystem.SetChecked(!on);
        throw;
    }
    MenuItemStartWithSystem.SetChecked(on);
    AddMessageFmt(on ? GetLang("message/logonStartSet", "控制面板将随系统启动并显示在托盘中（%s）。")
                     : GetLang("message/logonStartRemoved", "控制面板不再随系统启动。"),
                  {DisplayPath(outcome.where)});
}

TMainForm::StartOptions TMainForm::ParseStartArguments(const std::vector<std::string>& arguments)
{
    StartOptions options;
    for (const std::string& argument : arguments) {
        if (argument == "--tray")
            options.inTray = true;
        else if (argument == "--after-boot")
            options.afterLogon = true;
    }
    return options;
}

void TMainForm::SetStartOptions(StartOptions options)
{
    startOptions_ = options;
    afterLogonSince_ = Os().Now();
    afterLogonChecked_ = !options.afterLogon;
}

void TMainForm::ShowAtStart()
{
    if (startOptions_.inTray) {
        SetState(WindowState::Minimized);
        FormWindowStateChange();
    }
    SetVisible(true);
    // Hidden in the tray the window has no first showing yet: its captions take the saved language now.
    if (startOptions_.inTray)
        FormShow();
}

bool TMainForm::AfterLogonCheckDue(const ObservedServices& seen)
{
    if (afterLogonChecked_)
        return false;
    const bool bothRun = seen.apache == ServiceState::Running && seen.mysql == ServiceState::Running;
    if (!bothRun && (Os().Now() - afterLogonSince_) * kSecondsPerDay < afterLogonWaitSeconds_)
        return false;
    afterLogonChecked_ = true;
    return true;
}

void TMainForm::CheckAfterLogon()
{
    std::vector<std::string> missing;
    for (ServerRecord* server : {static_cast<ServerRecord*>(&ApacheConfig), static_cast<ServerRecord*>(&MysqlConfig)}) {
        const ServiceState state =
            actions_.GetServiceStatus ? actions_.GetServiceStatus(*server) : server->Status;
        if (state == ServiceState::Running)
            continue;
        missing.push_back(ServerTitle(*server));
        const std::string headline =
            FormatText(GetLang("message/serviceNotBack", "系统启动后服务 %s 没有运行（%s）。"),
                       {server->ServiceName, StateInWords(state)});
        if (actions_.ReportNotBack)
            actions_.ReportNotBack(*server, headline);
        else
            AddMessage(headline);
    }
    // The servers' answers are asked only of running services: a stopped one's report says why already.
    if (missing.empty() && actions_.CheckWhatAnswers) {
        const Readiness answers = actions_.CheckWhatAnswers();
        if (!answers.product)
            missing.push_back(GetLang("message/theProduct", "产品"));
        if (!answers.phpmyadmin)
            missing.push_back("phpMyAdmin");
        if (!answers.mysql)
            missing.push_back("MySQL");
    }
    if (missing.empty()) {
        AddMessage(GetLang("message/afterLogonAllWell", "系统启动后一切正常：服务在运行，产品、phpMyAdmin 和 MySQL 都已应答。"));
        return;
    }
    const std::string what = Joined(missing);
    AddMessageFmt(GetLang("message/afterLogonMissing", "系统启动后没有恢复：%s。原因见上面的几行。"), {what});
    ShowBalloon(FormatText(GetLang("message/balloonNotBack", "系统启动后没有恢复：%s。"), {what}));
}

} // namespace qv
