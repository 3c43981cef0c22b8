// The main window: its controls, the start-up sequence, the interface texts, the start and stop flows, the
// window states and closing. The remaining commands are in mainform_commands.cpp.
#include "app/mainformunit.h"

#include <algorithm>

#include "core/dialogs.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/patterns.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace qv {

namespace {

TControlState& MenuItem(TControlState& item, const std::string& parent, const std::string& shortcut = {})
{
    item.Parent = parent;
    item.Shortcut = shortcut;
    return item;
}

// Selects a language pack at start-up. A pack that is missing or cannot be read does not end the start-up: the
// texts stay the built-in ones (the module keeps the table it had, empty at this point), the reason goes to the
// debug log, and false tells the caller to say so in the panel.
bool SelectLanguageOrBuiltIn(const std::string& code, const std::string& folder)
{
    try {
        SetLanguage(code, folder);
        // An empty code (a damaged setting) selects nothing to read: the built-in texts, said like a missing pack.
        return !code.empty();
    } catch (const AppError& e) {
        DebugLog("  SetLanguage", e.Text());
        return false;
    }
}

} // namespace

TMainForm::TMainForm(FormActions actions)
    : TForm("MainForm", "Quorvel集成运行环境", {0, 0, 550, 314}),
      ButtonRun(*this, "ButtonRun", ControlKind::Button, "启动", {15, 11, 112, 40}),
      ButtonVisit(*this, "ButtonVisit", ControlKind::Button, "访问", {151, 11, 112, 40}),
      ButtonStop(*this, "ButtonStop", ControlKind::Button, "已停止", {287, 11, 112, 40}),
      ButtonQvOffical(*this, "ButtonQvOffical", ControlKind::Button, "官网", {423, 11, 112, 40}),
      MemoMessager(*this, "MemoMessager", ControlKind::Memo, "", {10, 64, 530, 241}),
      TrayIcon1(*this, "TrayIcon1", ControlKind::TrayIcon, ""),
      MenuItemRunCommands(*this, "MenuItemRunCommands", ControlKind::MenuItem, "执行命令"),
      MenuItemService(*this, "MenuItemService", ControlKind::MenuItem, "服务"),
      MenuItem2(*this, "MenuItem2", ControlKind::MenuItem, "配置默认端口"),
      MenuItem1(*this, "MenuItem1", ControlKind::MenuItem, "-"),
      MenuItemViewService(*this, "MenuItemViewService", ControlKind::MenuItem, "查看服务"),
      MenuItemUninstallService(*this, "MenuItemUninstallService", ControlKind::MenuItem, "卸载服务"),
      MenuItemMore(*this, "MenuItemMore", ControlKind::MenuItem, "更多"),
      MenuItemInitBat(*this, "MenuItemInitBat", ControlKind::MenuItem, "生成脚本"),
      MenuItemDatabase(*this, "MenuItemDatabase", ControlKind::MenuItem, "数据库"),
      MenuItemBackup(*this, "MenuItemBackup", ControlKind::MenuItem, "备份"),
      MenuItem11(*this, "MenuItem11", ControlKind::MenuItem, "-"),
      MenuItemLang(*this, "MenuItemLang", ControlKind::MenuItem, "语言"),
      MenuItemZhcn(*this, "MenuItemZhcn", ControlKind::MenuItem, "中文简体"),
      MenuItemZhtw(*this, "MenuItemZhtw", ControlKind::MenuItem, "中文繁体"),
      MenuItemEn(*this, "MenuItemEn", ControlKind::MenuItem, "English"),
      MenuItemHelp(*this, "MenuItemHelp", ControlKind::MenuItem, "帮助"),
      MenuItemOfficialSite(*this, "MenuItemOfficialSite", ControlKind::MenuItem, "Quorvel官网"),
      MenuItemOfficialHelp(*this, "MenuItemOfficialHelp", ControlKind::MenuItem, "帮助文档"),
      MenuItemXampp(*this, "MenuItemXampp", ControlKind::MenuItem, "XAMPP"),
      MenuItem16(*this, "MenuItem16", ControlKind::MenuItem, "-"),
      MenuItemFlowChart(*this, "MenuItemFlowChart", ControlKind::MenuItem, "流程图"),
      MenuItemFaq(*this, "MenuItemFaq", ControlKind::MenuItem, "常见问题"),
      MenuItemForum(*this, "MenuItemForum", ControlKind::MenuItem, "官方论坛"),
      MenuItemExit(*this, "MenuItemExit", ControlKind::MenuItem, "退出"), actions_(std::move(actions))
{
    BindCommands();
    // The buttons from left to right, then the message panel.
    SetTabOrder({"ButtonRun", "ButtonVisit", "ButtonStop", "ButtonQvOffical", "MemoMessager"});
    ButtonRun.KeepsFocus = true;
    ButtonStop.KeepsFocus = true;
    ButtonVisit.SetEnabled(false);
    ButtonStop.SetEnabled(false);
    MemoMessager.SetAccessibleName("消息");
    MemoMessager.Anchors = Anchor::AllEdges; // the message panel grows and shrinks with the window
    TrayIcon1.SetHint("打开Quorvel集成运行环境");
    TrayIcon1.SetVisible(false);
    MenuItemRunCommands.SetVisible(false);

    MenuItem(MenuItem2, "MenuItemService");
    MenuItem(MenuItem1, "MenuItemService");
    MenuItem(MenuItemViewService, "MenuItemService", "Ctrl+V").RightJustify = true;
    MenuItem(MenuItemUninstallService, "MenuItemService", "Ctrl+U");
    MenuItem(MenuItemInitBat, "MenuItemMore", "Ctrl+I");
    MenuItem(MenuItemDatabase, "MenuItemMore", "Ctrl+D");
    MenuItem(MenuItemBackup, "MenuItemMore", "Ctrl+B");
    MenuItem(MenuItemBackupSettings, "MenuItemMore");
    MenuItem(MenuItemRestore, "MenuItemMore");
    MenuItem(MenuItem11, "MenuItemMore");
    MenuItem(MenuItemLang, "MenuItemMore", "Ctrl+L");
    MenuItem(MenuItemZhcn, "MenuItemLang").LanguageCode = "zh_cn";
    MenuItem(MenuItemZhtw, "MenuItemLang").LanguageCode = "zh_tw";
    MenuItem(MenuItemEn, "MenuItemLang").LanguageCode = "en";
    MenuItem(MenuItemOfficialSite, "MenuItemHelp", "Ctrl+O");
    MenuItem(MenuItemOfficialHelp, "MenuItemHelp");
    MenuItem(MenuItemXampp, "MenuItemHelp");
    MenuItem(MenuItem16, "MenuItemHelp");
    MenuItem(MenuItemFlowChart, "MenuItemHelp");
    MenuItem(MenuItemFaq, "MenuItemHelp", "Ctrl+F");
    MenuItem(MenuItemForum, "MenuItemHelp", "Ctrl+T");

    // Access keys, each unique among its neighbours: the menu bar and the buttons share Alt+letter, the items
    // of one menu their letters. The letters follow the English captions.
    const std::pair<TControlState*, char> keys[] = {
        {&MenuItemRunCommands, 'C'}, {&MenuItemService, 'S'},      {&MenuItemMore, 'M'},
        {&MenuItemHelp, 'H'},        {&MenuItemExit, 'X'},         {&ButtonRun, 'R'},
        {&ButtonVisit, 'O'},         {&ButtonStop, 'T'},           {&ButtonQvOffical, 'W'},
        {&MenuItem2, 'P'},           {&MenuItemViewService, 'V'},  {&MenuItemUninstallService, 'U'},
        {&MenuItemInitBat, 'G'},     {&MenuItemDatabase, 'D'},     {&MenuItemBackup, 'B'},
        {&MenuItemLang, 'L'},        {&MenuItemZhcn, 'S'},         {&MenuItemZhtw, 'T'},
        {&MenuItemEn, 'E'},          {&MenuItemOfficialSite, 'W'}, {&MenuItemOfficialHelp, 'D'},
        {&MenuItemXampp, 'X'},       {&MenuItemFlowChart, 'C'},    {&MenuItemFaq, 'Q'},
        {&MenuItemForum, 'F'},       {&MenuItemBackupSettings, 'S'}, {&MenuItemRestore, 'R'},
    };
    for (const auto& [control, key] : keys)
        control->AccessKey = key;
}

// ---- Start-up

void TMainForm::FormCreate()
{
    if (StartUpSettings())
        StartUpCommands();
}

bool TMainForm::StartUpSettings()
{
    firstShow_ = true;
    try {
        actions_.LoadConfig();
    } catch (const UserSettingsError& e) {
        // config.ini was read: the window opens in the language the settings hold (their defaults, or the one the
        // damaged file still names), and the box and the panel say it in that language. The panel keeps what the
        // error box says: which file it is and what to do about it. The parser's own text goes to the debug log
        // (RunHandler).
        UseDefaultUserSettings();
        languageSelected_ = true;
        SelectLanguageOrBuiltIn(UserConfiguration.Language, OsEnvironment.RunnerLocation);
        ProductSystemConfig.Title = ReadValue("product/title", "");
        AddMessageFmt(
            GetLang("message/userConfigNotLoaded",
                    "无法读取用户设置文件 %s，该文件保持原样未被修改。请更正或删除该文件，然后重新启动程序。"),
            {DisplayPath(e.File)});
        throw;
    }

    // From here on the packs folder is known, so the first showing may apply the saved language. The saved
    // language is selected now, not only at the first showing: the user settings are loaded, so every start-up
    // line is written in the user's language, and only the pack in use is read.
    languageSelected_ = true;
    const bool packRead = SelectLanguageOrBuiltIn(UserConfiguration.Language, OsEnvironment.RunnerLocation);

    AddMessage(ReadValue("product/title", "") +
               FormatText(GetLang("message/quorvelControl", "控制面板 %s"), {GetVersionText("%d.%d.%d")}));
    if (!packRead)
        AddMessageFmt(GetLang("message/languagePackUnreadable", "无法读取语言包 %s，将使用内置文字。"),
                      {DisplayPath(LanguagePackPath(CurrentLanguage()))});

    if (!CheckAppLocation(OsEnvironment.Location)) {
        Ui().ShowMessage(
            GetLang("message/wrongAppLocationPath",
                    "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅包含数字、"
                    "大小写字母或下划线，请修改路径后重试。"));
        Close();
        return false;
    }
    // The product's title is known from here on (the first showing may come before the commands' part).
    ProductSystemConfig.Title = ReadValue("product/title", "");
    return true;
}

void TMainForm::StartUpCommands()
{
    // The folders first: nothing of theirs has run yet.
    if (folderCheck_.others)
        CheckProgramFolders(folderCheck_);

    // The commands from here to the end of InitConfig do not depend on each other: they start together and
    // their results are taken in the usual order. Whatever is left is waited for when start-up ends, however.
    struct PrefetchEnd {
        ~PrefetchEnd() { EndPrefetch(); }
    } prefetchEnd;
    if (actions_.PrefetchStartUp)
        actions_.PrefetchStartUp();

    const RuntimeCheck runtime = actions_.CheckRuntime();
    if (!runtime.missing.empty()) {
        // The answer may take a while, the installer longer: what was started ahead may be out of date by then.
        EndPrefetch();
        // The runtime named as the detector checks it: its versions and the servers' architecture.
        const std::string name = "Visual C++ 2015-2022 (" + runtime.missing + ")";
        if (runtime.installerHere) {
            if (Ui().AskYesNo(FormatText(
                    GetLang("UI/isInstallVC", "检查到没有安装VC2008运行环境，将无法正常使用所有功能。是否立即安装？"),
                    {name})))
                actions_.InstallVC(runtime.missing);
        } else if (Ui().AskYesNo(FormatText(GetLang("UI/openRuntimePage",
                                                    "检查到没有安装服务器所需的 %s 运行库（或版本过旧），将无法正常使用"
                                                    "所有功能。本目录中没有它的安装程序。是否打开其下载页面？"),
                                            {name}))) {
            // Said in the panel too: the page may not open (no browser), and the panel must be started again.
            Os().OpenAddress(RuntimeDownloadPage);
            AddMessage(FormatText(GetLang("message/runtimePage", "请从 %s 下载并安装 %s 运行库，然后重新启动本程序。"),
                                  {RuntimeDownloadPage, name}));
        }
    }

    actions_.InitConfig();

    // Data folders set aside by a recovery or a restore take room until the user deletes them: said at each start.
    if (actions_.ListSetAsideData)
        for (const SetAsideData& aside : actions_.ListSetAsideData())
            AddMessageFmt(GetLang("message/dataSetAside",
                                  "MySQL 之前的数据文件夹 %s（%s MB）保留在一旁；本程序不会删除它，"
                                  "不再需要时请自行删除。"),
                          {DisplayPath(aside.path), std::to_string((aside.bytes + 512 * 1024) / (1024 * 1024))});

    MenuItemInitBat.SetEnabled(!ProductSystemConfig.InitBatFile.empty());
    MenuItemBackup.SetEnabled(!ProductSystemConfig.BackFile.empty());
    MenuItemFlowChart.SetVisible(ProductSystemConfig.Id == "quorvel");
    if (DebugMode > 0)
        MenuItemRunCommands.SetVisible(true);
    if (actions_.BackupHealthLines)
        for (const std::string& line : actions_.BackupHealthLines())
            AddMessage(line);

    if (ApacheConfig.Status == ServiceState::Running && MysqlConfig.Status == ServiceState::Running) {
        // Found running (since the last session, or started by quorvelctl): where they are, as a Run says it.
        AddMessage("");
        AddMessageFmt(
            GetLang("message/runningAtStartUp", "两个服务已在运行：Apache 端口 %s，MySQL 端口 %s。产品地址：%s"),
            {ApacheConfig.Port, MysqlConfig.Port, ProductAddress()});
        EnterRunning();
    }
}

// ---- Interface texts

void TMainForm::FormShow()
{
    if (!firstShow_)
        return;
    firstShow_ = false;
    // A start-up that ended before the first language pack was selected knows neither the packs folder nor
    // the saved language: the window keeps its design captions instead of reporting a second error.
    if (!languageSelected_)
        return;
    ApplyLanguage(UserConfiguration.Language);
}

void TMainForm::ApplyLanguage(const std::string& code)
{
    SetLanguage(code, "");
    const std::string& title = ProductSystemConfig.Title;

    SetCaption(title + GetLang("ui/title", "集成运行环境") + " " + GetVersionText("%d.%d.%d"));
    // The tray icon's tip names the product as the design's does when config.ini names none.
    TrayIcon1.SetHint(FormatText(GetLang("ui/trayHint", "打开%s"), {ProductTitle() +
                                                                    GetLang("ui/title", "集成运行环境")}));
    MenuItemService.SetCaption(GetLang("menu/service", "服务"));
    MenuItem2.SetCaption(GetLang("menu/configPort", "配置默认端口"));
    MenuItemViewService.SetCaption(GetLang("menu/viewService", "查看服务"));
    MenuItemUninstallService.SetCaption(GetLang("menu/uninstallService", "卸载服务"));
    MenuItemMore.SetCaption(GetLang("menu/more", "更多"));
    MenuItemInitBat.SetCaption(GetLang("menu/initBat", "生成脚本"));
    MenuItemDatabase.SetCaption(GetLang("menu/database", "数 据 库"));
    MenuItemBackup.SetCaption(GetLang("menu/backup", "备份") + title);
    MenuItemBackupSettings.SetCaption(GetLang("menu/backupSettings", "定时备份设置"));
    MenuItemRestore.SetCaption(GetLang("menu/restore", "从备份恢复"));
    MenuItemLang.SetCaption(GetLang("menu/lang", "语言"));
    MenuItemZhcn.SetCaption(GetLang("menu/zhcn", "中文简体"));
    MenuItemZhtw.SetCaption(GetLang("menu/zhtw", "中文繁体"));
    MenuItemEn.SetCaption(GetLang("menu/en", "English"));
    MenuItemHelp.SetCaption(GetLang("menu/help", "帮助"));
    MenuItemOfficialSite.SetCaption(title + GetLang("menu/officialSite", "官网"));
    MenuItemOfficialHelp.SetCaption(GetLang("menu/officialHelp", "帮助文档"));
    MenuItemFlowChart.SetCaption(GetLang("menu/flowChart", "流 程 图"));
    MenuItemFaq.SetCaption(GetLang("menu/faq", "常见问题"));
    MenuItemForum.SetCaption(GetLang("menu/forum", "官方论坛"));
    MenuItemExit.SetCaption(GetLang("menu/exit", "退出"));
    MenuItemRunCommands.SetCaption(GetLang("menu/runCommands", "执行命令"));
    ButtonVisit.SetCaption(GetLang("UI/visitQuorvel", "访问") + title);
    ButtonQvOffical.SetCaption(title + GetLang("UI/quorvelOfficial", "官网"));
    // The run state's captions, each kept as it is when the pack lacks its key.
    ButtonStop.SetCaption(runState_ == RunState::Running    ? GetLang("UI/stop", ButtonStop.Caption())
                          : runState_ == RunState::Stopping ? GetLang("UI/stopping", ButtonStop.Caption())
                                                            : GetLang("UI/stopped", ButtonStop.Caption()));
    ButtonRun.SetCaption(runState_ == RunState::Stopped    ? GetLang("UI/startQuorvel", ButtonRun.Caption())
                         : runState_ == RunState::Starting ? GetLang("UI/starting", ButtonRun.Caption())
                                                           : GetLang("UI/running", ButtonRun.Caption()));

    MemoMessager.SetAccessibleName(GetLang("UI/messagePanel", "消息"));
    ApplyLogsMenuTexts();
    ApplyWatchMenuTexts();

    MenuItemZhcn.SetChecked(false);
    MenuItemEn.SetChecked(false);
    MenuItemZhtw.SetChecked(false);
    for (TControlState* item : {&MenuItemZhcn, &MenuItemEn, &MenuItemZhtw})
        if (item->LanguageCode == CurrentLanguage())
            item->SetChecked(true);
}

void TMainForm::ChangeLangMenuItemClick(TControlState& sender)
{
    std::string code = sender.LanguageCode;
    ApplyLanguage(code);
    UserConfiguration.Language = code;
    // Saved now, not only at exit: quorvelctl, started meanwhile, speaks the language the window speaks.
    if (UserSettingsStore() != nullptr)
        SaveConfig();
    Ui().ShowMessage(GetLang("message/applyLangTip", "重启程序来应用所有语言更改。"));
}

// ---- Start and stop flows

void TMainForm::RequireServiceNames() const
{
    // Before the records were filled the service routines would run on empty service names.
    if (ApacheConfig.ServiceName.empty() || MysqlConfig.ServiceName.empty())
        throw AppError(GetLang("message/startupIncomplete",
                               "启动过程没有完成，无法确定服务。请更正启动时报告的错误，然后重新启动程序。"));
}

void TMainForm::SetRunState(RunState state)
{
    runState_ = state;
    switch (state) {
    case RunState::Stopped:
        ButtonVisit.SetEnabled(false);
        ButtonStop.SetEnabled(false);
        ButtonStop.SetCaption(GetLang("UI/stopped", "已停止"));
        ButtonRun.SetEnabled(true);
        ButtonRun.SetCaption(GetLang("UI/startQuorvel", "启动") + ProductSystemConfig.Title);
        break;
    case RunState::Starting: // from Stopped: only Run changes
        ButtonVisit.SetEnabled(false);
        ButtonStop.SetEnabled(false);
        ButtonRun.SetEnabled(false);
        ButtonRun.SetCaption(GetLang("UI/starting", "正在启动"));
        break;
    case RunState::Running:
        ButtonVisit.SetEnabled(true);
        ButtonStop.SetEnabled(true);
        ButtonStop.SetCaption(GetLang("UI/stop", "停止"));
        ButtonRun.SetEnabled(false);
        ButtonRun.SetCaption(GetLang("UI/running", "正在运行"));
        break;
    case RunState::Stopping: // from Running: only Stop changes
        ButtonStop.SetEnabled(false);
        ButtonStop.SetCaption(GetLang("UI/stopping", "正在停止"));
        ButtonRun.SetEnabled(false);
        break;
    }
}

void TMainForm::ServicesObserved(ServiceState apache, ServiceState mysql)
{
    ServicesObserved(apache, mysql, {});
}

void TMainForm::ServicesObserved(ServiceState apache, ServiceState mysql,
                                 const std::vector<const ServerRecord*>& saidAlready)
{
    if (runState_ == RunState::Starting || runState_ == RunState::Stopping)
        return;
    if (apache == ServiceState::Unknown || mysql == ServiceState::Unknown)
        return;
    ApacheConfig.Status = apache;
    MysqlConfig.Status = mysql;
    const bool both = apache == ServiceState::Running && mysql == ServiceState::Running;
    if (runState_ == RunState::Running && !both) {
        if (saidAlready.empty())
            AddMessage("");
        for (const ServerRecord* server : std::initializer_list<const ServerRecord*>{&ApacheConfig, &MysqlConfig})
            if (server->Status != ServiceState::Running &&
                std::find(saidAlready.begin(), saidAlready.end(), server) == saidAlready.end())
                AddMessageFmt(
                    GetLang("message/serviceEnded", "服务 %s 已不再运行：它在本程序之外被停止，或其服务器已退出。"),
                    {server->ServiceName});
        EnterStopped();
    } else if (runState_ == RunState::Stopped && both) {
        AddMessage("");
        AddMessage(GetLang("message/servicesRunningOutside", "两个服务都在运行；它们是在本程序之外启动的。"));
        EnterRunning();
    }
}

void TMainForm::ButtonRunClick()
{
    RequireServiceNames();
    BusyCursor busy(*this);
    SetRunState(RunState::Starting);
    bool ok = false;
    try {
        ok = StartAllServices();
    } catch (...) {
        // An error ends the flow: what this start brought up goes down again, and the window is left where a
        // click can act, not stuck in Starting.
        if (RollBackStart())
            EnterRunning();
        else
            EnterStopped();
        throw;
    }
    // A failed start that could not stop what it started keeps Stop available: the window never says Stopped
    // while a service of this start still runs.
    if (ok || startLeftRunning_)
        EnterRunning();
    else
        EnterStopped();
    // Running is shown; now whether the servers answer what the user came for. A failed start has its report
    // already and is not checked.
    if (ok && actions_.CheckReadiness)
        actions_.CheckReadiness();
}

bool TMainForm::StartAllServices()
{
    const std::size_t linesFrom = MessagePanelText().size();
    AddMessage("");
    AddMessage(GetLang("message/starting", "正在启动......"));
    // Equal ports (a settings file edited by hand) cannot work: the second server would find its port held by
    // the first. Refused before anything starts.
    if (ApacheConfig.Port == MysqlConfig.Port) {
        AddMessage(
            FormatText(GetLang("message/equalPortsRefused",
                               "Apache 和 MySQL 都设置为端口 %s，没有启动任何服务。请在“服务 > 配置默认端口”中为它们"
                               "设置不同的端口。"),
                       {std::to_string(ApacheConfig.Port)}));
        return false;
    }
    WarnLowDiskSpace();
    // Every Run starts the servers with the templates as they are now: a template edited (or restored) since
    // start-up takes effect here, not only after the panel restarts. Files that would not change are not
    // touched.
    if (actions_.RegenerateConfigFiles)
        actions_.RegenerateConfigFiles();
    apacheStarted_ = false;
    startLeftRunning_ = false;
    // After a wait for the folder that another program held, what that program started stays as it runs.
    const bool keepApache = LooksRunning(ApacheConfig);
    const bool keepMysql = LooksRunning(MysqlConfig);
    if (keepApache && keepMysql)
        AddMessage(GetLang("message/startedMeanwhile", "两个服务在等待期间已经启动，正在运行；无需再做什么。"));
    else
        for (const ServerRecord* kept : std::initializer_list<const ServerRecord*>{keepApache ? &ApacheConfig : nullptr,
                                                                                   keepMysql ? &MysqlConfig : nullptr})
            if (kept)
                AddMessageFmt(GetLang("message/keptRunning", "服务 %s 已在运行，保持不变。"), {kept->ServiceName});
    // The second attempt (which may move the service to another port) is made only when the port may be the
    // cause: a start that failed for a reason known not to be the port would fail the same way again.
    StartOutcome apache = keepApache ? KeptRunning(ApacheConfig) : StartServer(ApacheConfig, Attempt::First);
    if (apache.AnotherPortMayHelp())
        apache = StartServer(ApacheConfig, Attempt::Second);
    bool ok = apache.running;
    StartOutcome failed = apache; // the outcome that ended the start, when it failed
    if (ok) {
        apacheStarted_ = true;
        // A data folder that the last snapshot no longer covers well is copied while it is known to be whole.
        snapshotThisRun_.clear();
        if (MysqlConfig.Status != ServiceState::Running)
            SnapshotMysql(SnapshotMoment::BeforeStart);
        StartOutcome mysql = keepMysql ? KeptRunning(MysqlConfig) : StartServer(MysqlConfig, Attempt::First);
        if (mysql.AnotherPortMayHelp())
            mysql = StartServer(MysqlConfig, Attempt::Second);
        ok = mysql.running;
        failed = mysql;
        if (!ok && mysql.damage.damage != DataDamage::None)
            ok = RecoverMysql(mysql.damage);
    }
    if (ok) {
        AddMessage(FormatText(GetLang("message/isRunning", "%s正在运行，点击“访问”按钮来使用。"),
                              {ProductSystemConfig.Title}));
    } else {
        startLeftRunning_ = RollBackStart();
        SayWayOut(failed);
        // The failed start's lines, kept for quorvelctl's report.
        std::vector<std::string> lines = SplitLines(MessagePanelText().substr(linesFrom));
        lines.erase(lines.begin(),
                    std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return !line.empty(); }));
        // What the network could reach, from the written files alone: the services may not run now.
        if (actions_.ExposureSummaryLine)
            lines.push_back(actions_.ExposureSummaryLine());
        SaveStartFailureReport(lines);
    }
    return ok;
}

void TMainForm::SayWayOut(const StartOutcome& failed)
{
    // A held port and damaged data stay as they are however long one waits: the last line says what helps.
    if (failed.cause == StartFailureCause::Port) {
        AddMessage(GetLang("message/failedPortWayOut",
                           "启动失败：端口被另一个程序占用，等待不会有帮助。请在“服务 > 配置默认端口”中换用其他端口，"
                           "或在其中勾选“自动更改端口号”，然后再次点击启动。"));
    } else if (failed.cause == StartFailureCause::LeftoverServer) {
        AddMessage(GetLang("message/failedLeftoverWayOut",
                           "启动失败：同一服务器的另一个进程仍占用其数据或端口。请再次点击启动并回答“是”以结束它"
                           "（quorvelctl start --yes），或自行结束它。"));
    } else if (failed.cause == StartFailureCause::ConfigMismatch) {
        // The data is whole: the setting is what to change, in the template my.ini is written from at every Run.
        AddMessageFmt(GetLang("message/failedConfigMismatchWayOut",
                              "启动失败：MySQL 的数据文件夹与 my.ini 的设置 %s 不符，等待或换用快照都不会有帮助。"
                              "请在模板 %s 中把 %s 设为数据文件夹创建时的值（见上面错误日志中的行；每次启动时 "
                              "my.ini 都由该模板写出），然后再次点击启动。"),
                      {failed.mismatchedSetting, DisplayPath(MysqlConfig.ConfigTemplate), failed.mismatchedSetting});
    } else if (failed.damage.damage != DataDamage::None) {
        AddMessage(
            GetLang("message/failedDataWayOut",
                    "启动失败：MySQL 的数据已损坏，等待不会有帮助。请再次点击启动，并接受它提供的数据恢复（在副本上"
                    "修复，或换用最近的快照）；损坏的数据文件夹会原样保留。"));
    } else {
        AddMessage(GetLang("message/failedAndTry", "启动失败，请稍后重试。"));
    }
    const std::string report = StartFailureReportFile();
    if (!report.empty())
        AddMessageFmt(GetLang("message/failureReportFile", "本次启动的报告保存在 %s（quorvelctl report 可再次显示）。"),
                      {DisplayPath(report)});
}

StartOutcome TMainForm::StartServer(ServerRecord& server, Attempt attempt)
{
    StartOutcome outcome = actions_.RestartService(server, IfMissing::Install, attempt);
    if (outcome.running && outcome.port != 0) {
        int& saved = server.IsApache() ? UserConfiguration.ApachePort : UserConfiguration.MysqlPort;
        // The generated scripts carry the product's address, and so Apache's port as it was when they were made.
        if (server.IsApache() && outcome.port != saved && !ProductSystemConfig.InitBatFile.empty())
            AddMessageFmt(
                GetLang("message/scriptsNameOldPort",
                        "Apache 换到了端口 %s：之前生成的脚本仍使用端口 %s，请重新生成脚本（更多 > 生成脚本）。"),
                {outcome.port, saved});
        saved = outcome.port;
    }
    return outcome;
}

bool TMainForm::RollBackStart()
{
    // The product needs both servers: when MySQL does not come up, the Apache service this start brought up is
    // stopped again (its own progress line says so), so that a window showing Stopped has nothing running
    // behind it. True when it is still running.
    if (!apacheStarted_)
        return false;
    apacheStarted_ = false;
    try {
        return !actions_.StopService(ApacheConfig, AfterStop::KeepService);
    } catch (...) {
        return true; // the error that ended the start is the one the user sees
    }
}

void TMainForm::ButtonStopClick()
{
    RequireServiceNames();
    BusyCursor busy(*this);
    SetRunState(RunState::Stopping);
    bool ok = false;
    try {
        ok = StopAllServices();
    } catch (...) {
        // Back to Running, where Stop can be clicked again, instead of a window stuck in Stopping.
        EnterRunning();
        throw;
    }
    if (ok)
        EnterStopped();
    else
        EnterRunning();
}

bool TMainForm::LooksRunning(ServerRecord& server)
{
    return lookAgain_ && actions_.GetServiceStatus && actions_.GetServiceStatus(server) == ServiceState::Running;
}

StartOutcome TMainForm::KeptRunning(const ServerRecord& server)
{
    StartOutcome outcome;
    outcome.running = true;
    outcome.port = server.Port;
    return outcome;
}

bool TMainForm::StopAllServices()
{
    AddMessage("");
    AddMessage(GetLang("message/stoping", "正在停止......"));
    // After a wait for the folder that another program held: when that program stopped both, nothing is left.
    if (lookAgain_ && actions_.GetServiceStatus && !LooksRunning(ApacheConfig) && !LooksRunning(MysqlConfig)) {
        AddMessage(GetLang("message/stoppedMeanwhile", "两个服务在等待期间已经停止；无需再做什么。"));
        return true;
    }
    bool ok = actions_.StopService(ApacheConfig, AfterStop::KeepService);
    if (ok)
        ok = actions_.StopService(MysqlConfig, AfterStop::KeepService);
    if (ok)
        SnapshotMysql(SnapshotMoment::AfterStop);
    return ok;
}

void TMainForm::MenuItemUninstallServiceClick()
{
    RequireServiceNames();
    bool removed = false;
    {
        BusyCursor busy(*this);
        AddMessage("");
        removed = actions_.UninstallAllServices();
    }
    // Stopped only when both services are gone. After a failed removal the window keeps its state, and a
    // service that still runs keeps Stop available.
    if (removed)
        EnterStopped();
    else if (ApacheConfig.Status == ServiceState::Running || MysqlConfig.Status == ServiceState::Running)
        EnterRunning();
}

// ---- Window states and closing

void TMainForm::FormWindowStateChange()
{
    if (State() == WindowState::Minimized) {
        SetShowInTaskBar(TaskBarPresence::Never);
        TrayIcon1.SetVisible(true);
        if (SaysWhereTheTrayIconIs && !UserConfiguration.TrayNoticeShown) {
            UserConfiguration.TrayNoticeShown = true;
            ShowBalloon(ProductTitle(),
                        GetLang("message/balloonInTray", "控制面板在通知区域中继续运行。如果看不到它的图标，请点击时钟旁的箭头，Windows 可能把新图标放在隐藏的图标中。"),
                        false);
            try {
                SaveConfig();
            } catch (const AppError& e) {
                DebugLog("TrayNoticeShown", e.Text()); // kept in the record: the close saves it
            }
        }
    } else {
        SetShowInTaskBar(TaskBarPresence::Default);
        TrayIcon1.SetVisible(false);
    }
}

void TMainForm::TrayIcon1Click()
{
    if (State() != WindowState::Minimized)
        return;
    SetVisible(true);
    BringToFront();
    SetState(WindowState::Normal);
    SetShowInTaskBar(TaskBarPresence::Always);
}

bool TMainForm::FormCloseQuery()
{
    // Saves the user settings and releases the store and the reader; safe when a start-up cut short never
    // created them. An error here ends the close and the window stays open.
    CloseTimeSave();
    if (runState_ != RunState::Stopped)
        Ui().ShowMessage(
            GetLang("message/exitAppTip", "退出后服务会在后台继续运行，要停止服务请重新打开此程序进行操作。"));
    return true;
}

void TMainForm::Close()
{
    if (closed_)
        return;
    FormCloseQuery(); // never refuses; an error in it ends the close here
    closed_ = true;
    SetVisible(false);
}

void TMainForm::SessionEnding()
{
    CloseTimeSave();
}

void TMainForm::MenuItemExitClick()
{
    Close();
}

} // namespace qv
