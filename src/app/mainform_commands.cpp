// The main window's commands besides the start and stop flows: backup, script generation, the links, the
// services console, the command entry, the default-port dialog, and the click table the front end calls.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/patterns.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/address.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qv {

namespace {

// Opens the address with the desktop's browser; when none can be reached, the user is told instead of the click
// doing nothing. Only web addresses are opened: an address of config.ini that names a program or a file would
// otherwise be started by the panel, which runs as administrator.
void OpenIfAny(const std::string& address)
{
    if (address.empty())
        return;
    if (!IsWebAddress(address)) {
        Ui().ShowMessage(FormatText(GetLang("message/notWebAddress",
                                            "未打开 %s：这不是网址。只打开 config.ini 中以 http:// 或 https:// 开头的地址。"),
                                    {address}));
        return;
    }
    if (!Os().OpenAddress(address))
        Ui().ShowMessage(FormatText(GetLang("message/noBrowser", "无法打开 %s：没有可用的浏览器。"), {address}));
}

} // namespace

// ---- Backup

BackupOutcome TMainForm::RunBackup()
{
    if (ProductSystemConfig.BackFile.empty())
        return {};
    AddMessage("");
    AddMessage(GetLang("message/bakuping", "正在备份......"));
    WarnLowDiskSpace();
    const BackupOutcome backup = actions_.RunBackup();
    // The parts saved follow the heading, one space between them and none after the last.
    if (backup.databaseSaved)
        AppendMessager("Database " + GetLang("message/bakupSuccess", "备份成功。"));
    if (backup.filesSaved)
        AppendMessager(std::string(backup.databaseSaved ? " " : "") + "Files " +
                       GetLang("message/bakupSuccess", "备份成功。"));
    // The parts it reported stand on the heading line; that the bound ended it comes right after.
    if (backup.timedOut)
        AddMessageFmt(GetLang("message/backupTimedOut", "备份超过了%s秒的时限，已被终止。"), {backup.boundSeconds});
    if (!(backup.databaseSaved && backup.filesSaved)) {
        AddMessage("Backup failed. Message: ");
        for (const auto& line : backup.lines)
            AddMessage("- " + line);
    }
    return backup;
}

BackupOutcome TMainForm::MenuItemBackupClick()
{
    if (ProductSystemConfig.BackFile.empty()) {
        Ui().ShowMessage(GetLang("message/nobackupfile", "备份功能此版本不可用"));
        return {};
    }
    if (MysqlConfig.Status != ServiceState::Running)
        Ui().ShowMessage(GetLang("message/mysqlNotRunning", "未启动mysql，只备份文件数据。"));
    const BackupOutcome backup = RunBackup();
    if (backup.folder.empty())
        return backup;
    if (Ui().AskYesNo(FormatText(GetLang("message/backupCompleteTip", "成功备份到%s目录, 是否进入该目录查看？"),
                                 {DisplayPath(backup.folder)})))
        ExecuteCommands("explorer " + backup.folder, CommandWait::No, CommandWindow::Shown);
    return backup;
}

// ---- Script generation

void TMainForm::MenuItemInitBatClick()
{
    if (ProductSystemConfig.InitBatFile.empty())
        return;
    // Like the backup, the generation leaves its line in the panel: a heading, then its outcome.
    AddMessage("");
    AddMessage(GetLang("message/generatingScripts", "正在生成脚本......"));
    const bool generated = actions_.GenerateScripts();
    AppendMessager(generated ? GetLang("message/scriptsGenerated", "成功生成脚本。")
                             : GetLang("message/failed", "失败。"));
    if (generated) {
        if (Ui().AskYesNo(FormatText(GetLang("message/initBatSuccessfully", "成功生成批处理文件，是否到%s目录下查看？"),
                                     {DisplayPath(ProductSystemConfig.BinDir)})))
            ExecuteCommands("explorer " + ProductSystemConfig.BinDir, CommandWait::No, CommandWindow::Shown);
    } else {
        Ui().ShowMessage(GetLang("message/runFailed", "执行失败。"));
    }
}

// ---- Links

void TMainForm::ButtonVisitClick()
{
    OpenIfAny(ProductAddress());
}

void TMainForm::MenuItemDatabaseClick()
{
    if (ApacheConfig.Status != ServiceState::Running || MysqlConfig.Status != ServiceState::Running) {
        Ui().ShowMessage(GetLang("message/stopSuccessfully", "服务已经停止，点击“启动”按钮来启动服务。"));
        return;
    }
    OpenIfAny(PhpmyadminAddress());
    SaySignInHint();
}

void TMainForm::SaySignInHint()
{
    if (signInHintSaid_)
        return;
    signInHintSaid_ = true;
    // The product's account is the file config.ini names for the backup's dump (an option file with the user and
    // password); only its name is shown, never what it holds.
    const std::string account = ReadValue("backup/account", "");
    const std::string file = account.empty() || IsAbsolutePath(account) ? account : OsEnvironment.Location + account;
    AddMessage("");
    if (!file.empty() && FileExists(file))
        AddMessageFmt(GetLang("message/phpmyadminSignIn",
                              "登录 phpMyAdmin 请使用 root 以外的 MySQL 账户（phpMyAdmin 不允许 root 登录）：产品的账户"
                              "（用户名和密码）在 %s 中。"),
                      {DisplayPath(file)});
    else
        AddMessage(GetLang("message/phpmyadminSignInNoAccount",
                           "登录 phpMyAdmin 请使用 root 以外的 MySQL 账户（phpMyAdmin 不允许 root 登录）。本环境没有产品的"
                           "账户文件（config.ini 的设置 backup/account）：请用 MySQL 客户端（mysql\\bin\\mysql.exe -u root -p）"
                           "为 'localhost' 创建一个账户并授予产品数据库的权限，再用它登录。"));
}

void TMainForm::ButtonQvOfficalClick() { OpenIfAny(ReadValue("product/official", MakerHomePage)); }
void TMainForm::MenuItemOfficialHelpClick() { OpenIfAny(ReadValue("product/helpdocument", MakerHomePage)); }
void TMainForm::MenuItemFaqClick() { OpenIfAny(ReadValue("product/feedback", MakerHomePage)); }
void TMainForm::MenuItemForumClick() { OpenIfAny(ReadValue("product/forum", MakerHomePage)); }
void TMainForm::MenuItemFlowChartClick() { OpenIfAny(ReadValue("product/flowchart", FlowChartPage)); }
void TMainForm::MenuItemXamppClick() { OpenIfAny(ReadValue("product/xampp", XamppPage)); }

// ---- Services console, command entry, default-port dialog

void TMainForm::MenuItemViewServiceClick()
{
    // The list opens in a window of its own. When it cannot (on Linux: no terminal to show it in, and the
    // services' state is printed instead), the panel says so and shows what was printed.
    CommandResult result = ExecuteShellCommand("start services.msc");
    if (result.ExitStatus == 0)
        return;
    AddMessage("");
    AddMessage(GetLang("message/cannotViewServices", "无法打开服务列表窗口。"));
    for (const auto& line : result.Lines)
        if (!TrimControl(line).empty())
            AddMessage("    " + line);
}

void TMainForm::MenuItemRunCommandsClick()
{
    std::string command;
    if (!Ui().InputQuery(GetLang("message/runCommands", "执行命令"),
                         GetLang("message/inputCommandTip",
                                 "请输入要执行的命令(不支持IO重定向)，例如：cmd.exe /c \"echo Hello world!\""),
                         command))
        return;
    AddMessage("");
    AddMessage("> " + GetLang("message/startRunCommands", "开始执行命令："));
    CommandResult result;
    try {
        result = ExecuteCommands(command, CommandWait::No, CommandWindow::Hidden);
    } catch (const CommandStartError& e) {
        // A program that cannot be started is the user's typing, not a fault of the panel: the running line is
        // closed with the program's name and the reason, and the raw error goes to the debug log.
        DebugLog("  RunCommands", e.Text());
        AddMessage("* " + StartErrorText(e));
        return;
    }
    for (const auto& line : result.Lines)
        AddMessage(line);
    AddMessage("* " + GetLang("message/commandComplete", "命令执行完毕。"));
}

void TMainForm::MenuItem2Click()
{
    ConfigPortDialog.ShowModal();
}

// ---- The click table

void TMainForm::BindCommands()
{
    using Handler = void (TMainForm::*)();
    const std::pair<TControlState*, Handler> commands[] = {
        {&ButtonRun, &TMainForm::ButtonRunClick},
        {&ButtonVisit, &TMainForm::ButtonVisitClick},
        {&ButtonStop, &TMainForm::ButtonStopClick},
        {&ButtonQvOffical, &TMainForm::ButtonQvOfficalClick},
        {&TrayIcon1, &TMainForm::TrayIcon1Click},
        {&MenuItemRunCommands, &TMainForm::MenuItemRunCommandsClick},
        {&MenuItem2, &TMainForm::MenuItem2Click},
        {&MenuItemViewService, &TMainForm::MenuItemViewServiceClick},
        {&MenuItemUninstallService, &TMainForm::MenuItemUninstallServiceClick},
        {&MenuItemInitBat, &TMainForm::MenuItemInitBatClick},
        {&MenuItemDatabase, &TMainForm::MenuItemDatabaseClick},
        {&MenuItemOfficialSite, &TMainForm::ButtonQvOfficalClick},
        {&MenuItemOfficialHelp, &TMainForm::MenuItemOfficialHelpClick},
        {&MenuItemXampp, &TMainForm::MenuItemXamppClick},
        {&MenuItemFlowChart, &TMainForm::MenuItemFlowChartClick},
        {&MenuItemFaq, &TMainForm::MenuItemFaqClick},
        {&MenuItemForum, &TMainForm::MenuItemForumClick},
        {&MenuItemExit, &TMainForm::MenuItemExitClick},
    };
    for (const auto& [control, handler] : commands)
        control->OnClick = [this, handler = handler] { (this->*handler)(); };
    MenuItemBackup.OnClick = [this] { MenuItemBackupClick(); }; // its outcome is for quorvelctl
    for (TControlState* item : {&MenuItemZhcn, &MenuItemZhtw, &MenuItemEn})
        item->OnClick = [this, item] { ChangeLangMenuItemClick(*item); };
    for (TControlState* control : {&ButtonRun, &ButtonStop, &MenuItemUninstallService, &MenuItemInitBat,
                                   &MenuItemBackup, &MenuItemRunCommands, &MenuItemBackupSettings, &MenuItemRestore})
        control->LongWork = true;
    // Without the scheduled backup's actions (the Windows panel) the items are not there.
    MenuItemBackupSettings.SetVisible(false);
    MenuItemRestore.SetVisible(false);
    if (actions_.BindBackupItems)
        actions_.BindBackupItems(*this);
    for (TControlState* control : {&ButtonVisit, &ButtonQvOffical, &MenuItemOfficialSite, &MenuItemOfficialHelp,
                                   &MenuItemXampp, &MenuItemFlowChart, &MenuItemFaq, &MenuItemForum, &MenuItemDatabase})
        control->CallsOut = true;
    BindLogsMenu();
    BindWatchMenu();
}

namespace {

bool RunCommand(const TControlState* control)
{
    if (!control || !control->OnClick)
        return false;
    control->OnClick();
    return true;
}

} // namespace

bool TMainForm::Click(const std::string& controlName)
{
    return RunCommand(FindControl(controlName));
}

bool TMainForm::Choose(const std::string& controlName)
{
    const TControlState* control = FindControl(controlName);
    return control && control->Enabled() && control->Visible() && RunCommand(control);
}

} // namespace qv
