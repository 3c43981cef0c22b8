// The panel's own handlers in a Windows program folder under Wine: start-up, Run, Stop and the uninstall
// command go through CreateProcessW, the pipes and the parsers of the Windows build, against the test stand-ins
// of sc, net and the servers' programs (tools/), which answer with the Windows tools' texts and keep the
// services' registrations and states.
#include "panel_folder.h"

#include <algorithm>

#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "platform/win32/folderaccess_win32.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

TEST(WineServicesFlow, RunStopAndUninstallThroughTheWindowsTools)
{
    PanelFolder p;
    p.Start();
    ASSERT_TRUE(p.sandbox.dialogs.errors.empty()) << p.sandbox.dialogs.errors[0];
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "failed");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "failed");
    Lines startUp = p.NewPanelLines();
    for (const std::string& line : {std::string("php版本：PHP 7.4.33 (cli) (built: Nov  2 2022 16:00:55) ( ZTS Visual "
                                                "C++ 2017 x64 )"),
                                    std::string("apache版本：Server version: Apache/2.4.62 (Win64)"),
                                    "mysql版本：" + p.location +
                                        "mysql\\bin\\mysqld.exe  Ver 5.7.44 for Win64 on x86_64 (MySQL Community "
                                        "Server (GPL))",
                                    "当前目录：" + p.location})
        EXPECT_NE(std::find(startUp.begin(), startUp.end(), line), startUp.end()) << line;
    EXPECT_TRUE(p.form->ButtonRun.Enabled());
    EXPECT_FALSE(p.form->ButtonStop.Enabled());

    // Run: both services are installed by the servers' own programs, then started.
    p.Click("ButtonRun");
    ASSERT_TRUE(p.sandbox.dialogs.errors.empty()) << p.sandbox.dialogs.errors[0];
    const std::string apache = std::to_string(p.apachePort), mysql = std::to_string(p.mysqlPort);
    const std::string rule = "Quorvel web port (apacheqv)";
    EXPECT_EQ(p.NewPanelLines(),
              (Lines{"", "正在启动......", "正在安装服务：apacheqv...成功安装服务。",
                     "正在启动服务：apacheqv(P" + apache + ")...端口:" + apache + "...", "成功启动服务，端口号为：" + apache,
                     "防火墙：已允许本地子网中专用网络上的计算机连接 Apache 的端口 " + apache + "（入站规则“" + rule +
                         "”）。",
                     "正在安装服务：mysqlqv...成功安装服务。", "正在启动服务：mysqlqv(P" + mysql + ")...端口:" + mysql + "...",
                     "成功启动服务，端口号为：" + mysql, "Quorvel正在运行，点击“访问”按钮来使用。",
                     // The stand-ins serve nothing: the readiness check finds nothing listening, at once (no server
                     // log to quote either).
                     "http://127.0.0.1:" + apache + "/ 没有应答：端口 " + apache + " 上没有程序在监听。",
                     "MySQL 没有应答：端口 " + mysql + " 上没有程序在监听。"}));
    // Each installed service restarts after 5 s, then 30 s, counted afresh after a day ("sc failure"), and runs as
    // its own virtual account ("sc config ... obj=").
    const std::string failure = "failure=reset= 86400 actions= restart/5000/restart/30000\n";
    EXPECT_EQ(p.Registration("apacheqv"), "name=apacheqv\nstate=RUNNING\nbinary=\"" + p.location +
                                              "apache\\bin\\httpd.exe\" -k runservice\n" + failure +
                                              "account=NT SERVICE\\apacheqv\n");
    EXPECT_EQ(p.Registration("mysqlqv"), "name=mysqlqv\nstate=RUNNING\nbinary=\"" + p.location +
                                             "mysql\\bin\\mysqld.exe\" --defaults-file=\"" + p.location +
                                             "mysql\\my.ini\" mysqlqv\n" + failure + "account=NT SERVICE\\mysqlqv\n");
    // That account may read and run where its server runs from and change only what the server writes.
    const std::string apacheAccount = " NT SERVICE\\apacheqv", mysqlAccount = " NT SERVICE\\mysqlqv";
    const std::string& at = p.location;
    EXPECT_EQ(p.grants.calls, (Lines{"grant " + at + "apache" + apacheAccount + " rx",
                                     "grant " + at + "php" + apacheAccount + " rx",
                                     "grant " + at + "phpmyadmin" + apacheAccount + " rx",
                                     "grant " + at + "quorvel" + apacheAccount + " rx",
                                     "grant " + at + "apache\\logs" + apacheAccount + " m",
                                     "grant " + at + "tmp" + apacheAccount + " m",
                                     "grant " + at + "phpmyadmin\\tmp" + apacheAccount + " m",
                                     "grant " + at + "mysql" + mysqlAccount + " rx",
                                     // no data folder in this one, and none is made
                                     "grant " + at + "tmp" + mysqlAccount + " m"}));
    // sc qc names the account the service starts as.
    const CommandResult qc = ExecuteCommands("sc qc apacheqv", CommandWait::No, CommandWindow::Hidden);
    EXPECT_NE(std::find(qc.Lines.begin(), qc.Lines.end(), "        SERVICE_START_NAME : NT SERVICE\\apacheqv"),
              qc.Lines.end())
        << JoinLinesCrLf(qc.Lines);
    // The firewall lets the local subnet reach httpd.exe at the web port, through the firewall's interface.
    EXPECT_EQ(p.firewall.calls,
              (Lines{"put " + rule + " " + p.location + "apache\\bin\\httpd.exe " + apache}));
    EXPECT_FALSE(p.form->ButtonRun.Enabled());
    EXPECT_EQ(p.form->ButtonRun.Caption(), "正在运行");
    EXPECT_TRUE(p.form->ButtonVisit.Enabled());
    EXPECT_TRUE(p.form->ButtonStop.Enabled());
    EXPECT_EQ(p.form->ButtonStop.Caption(), "停止");

    // Stop: both stopped, still registered.
    p.Click("ButtonStop");
    EXPECT_EQ(p.NewPanelLines(), (Lines{"", "正在停止......", "正在停止服务：apacheqv...服务已停止。",
                                        "正在停止服务：mysqlqv...服务已停止。"}));
    EXPECT_NE(p.Registration("apacheqv").find("state=STOPPED\n"), std::string::npos);
    EXPECT_NE(p.Registration("mysqlqv").find("state=STOPPED\n"), std::string::npos);
    EXPECT_TRUE(p.form->ButtonRun.Enabled());
    EXPECT_EQ(p.form->ButtonRun.Caption(), "启动Quorvel");
    EXPECT_FALSE(p.form->ButtonStop.Enabled());

    // Uninstall: both registrations gone.
    p.Click("MenuItemUninstallService");
    EXPECT_EQ(p.NewPanelLines(),
              (Lines{"", "正在停止服务：apacheqv...服务已停止。", "正在卸载服务：apacheqv...成功卸载。",
                     "防火墙：已删除入站规则“" + rule + "”。", "正在停止服务：mysqlqv...服务已停止。",
                     "正在卸载服务：mysqlqv...成功卸载。"}));
    EXPECT_EQ(p.firewall.calls.back(), "remove " + rule);
    EXPECT_TRUE(p.firewall.rules.empty());
    EXPECT_EQ(p.Registration("apacheqv"), "");
    EXPECT_EQ(p.Registration("mysqlqv"), "");
    // Each account's entries were taken out of every folder of its table.
    ASSERT_EQ(p.grants.calls.size(), 19u);
    const Lines revoked(p.grants.calls.begin() + 9, p.grants.calls.end());
    EXPECT_EQ(revoked, (Lines{"revoke " + at + "apache" + apacheAccount, "revoke " + at + "php" + apacheAccount,
                              "revoke " + at + "phpmyadmin" + apacheAccount, "revoke " + at + "quorvel" + apacheAccount,
                              "revoke " + at + "apache\\logs" + apacheAccount, "revoke " + at + "tmp" + apacheAccount,
                              "revoke " + at + "phpmyadmin\\tmp" + apacheAccount,
                              "revoke " + at + "mysql" + mysqlAccount, "revoke " + at + "mysql\\data" + mysqlAccount,
                              "revoke " + at + "tmp" + mysqlAccount}));
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "failed");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "failed");
    EXPECT_TRUE(p.form->ButtonRun.Enabled());
    EXPECT_TRUE(p.sandbox.dialogs.errors.empty());
    EXPECT_TRUE(p.sandbox.dialogs.questions.empty());
}

// The folders' check runs in the start-up before the first program it starts (sc, the runtime detector, the
// servers' version commands). Wine keeps no access list that is set and reads every folder back as its user's,
// so the real reading names the account that runs the tests as the program folder's owner; the panel's check
// then takes a double that says the same of an ordinary account.
TEST(WineServicesFlow, FolderCheckRunsBeforeTheFirstProgramAndCountsTheOwner)
{
    PanelFolder p;
    wchar_t user[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    const std::string owner = win32::FolderWritersBesidesAdministrators(p.location).owner;
    const std::string name = win32::Narrow(user);
    EXPECT_TRUE(owner.size() >= name.size() && owner.compare(owner.size() - name.size(), name.size(), name) == 0)
        << owner;

    std::size_t commandsAtFirstLook = 99;
    p.form->SetFolderCheck({[&](const std::string& folder) {
                                if (commandsAtFirstLook == 99)
                                    commandsAtFirstLook = p.os.commands.size();
                                TMainForm::FolderOthers others;
                                if (folder == p.location)
                                    others.owner = "HOST\\bob";
                                return others;
                            },
                            nullptr});
    p.Start();
    EXPECT_EQ(commandsAtFirstLook, 0u);
    EXPECT_FALSE(p.os.commands.empty());
    const Lines lines = p.NewPanelLines();
    // Without a way to set the safe form (no fixer given), one line names the folder and the report that says who.
    const std::string report = p.location + "runner\\folder-rights.txt";
    const auto warning = std::find(lines.begin(), lines.end(),
                                   "警告：除管理员和 SYSTEM 外，其他账户也可以修改文件夹 " + DisplayPath(p.location) +
                                       "；详情和处理方法见 " + DisplayPath(report) + "。");
    EXPECT_NE(warning, lines.end()) << MessagePanelText();
    std::string text;
    EXPECT_TRUE(ReadWholeFile(report, text));
    EXPECT_NE(text.find("HOST\\bob（所有者） 也可以修改文件夹 " + DisplayPath(p.location)), std::string::npos) << text;
    EXPECT_LT(warning - lines.begin(), std::find(lines.begin(), lines.end(), "当前目录：" + p.location) - lines.begin());
}

// A start that the service manager refuses: net prints why on its standard error, and the report below the
// failed start shows it.
TEST(WineServicesFlow, ServiceManagersRefusalIsShown)
{
    PanelFolder p;
    p.Start();
    p.Click("ButtonRun");
    p.Click("ButtonStop");
    ASSERT_NE(p.Registration("apacheqv").find("state=STOPPED\n"), std::string::npos);
    // Removed while a program still held it open: Windows keeps it, marked for deletion, and starts it no more.
    p.dir.Write("services/apacheqv.service", p.Registration("apacheqv") + "delete=pending\n");
    p.NewPanelLines();

    p.Click("ButtonRun");
    const Lines lines = p.NewPanelLines();
    const Lines report{"服务管理程序的报告：", "    System error 1072 has occurred.",
                       "    The specified service has been marked for deletion."};
    EXPECT_NE(std::search(lines.begin(), lines.end(), report.begin(), report.end()), lines.end()) << MessagePanelText();
}

// The Services window holds the service while the user uninstalls: sc delete only marks it. The panel says what
// holds it, once, and does not retry; a second uninstall meets sc's refusal 1072 on its standard error and says
// the same.
TEST(WineServicesFlow, AServiceMarkedForDeletionNamesTheServicesWindow)
{
    PanelFolder p;
    p.Start();
    p.Click("ButtonRun");
    p.Click("ButtonStop");
    ASSERT_NE(p.Registration("apacheqv").find("state=STOPPED\n"), std::string::npos);
    p.dir.Write("services/apacheqv.service", p.Registration("apacheqv") + "held=yes\n");
    p.NewPanelLines();
    const std::string marked = "服务 apacheqv 已标记为删除，但还有程序打开着它（通常是“服务”窗口）。请关闭“服务”窗口，"
                               "或重新启动 Windows，然后再试；现在重试不会有结果。";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.Click("MenuItemUninstallService");
        const Lines lines = p.NewPanelLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), marked), 1) << MessagePanelText();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "正在卸载服务：apacheqv..."), 1) << "no blind retry";
        EXPECT_NE(p.Registration("apacheqv").find("delete=pending\n"), std::string::npos);
        EXPECT_EQ(p.Registration("mysqlqv"), "");
    }
}

// The script generation's address lookup reads ipconfig's Windows layout, taking the first IPv4 address (not the
// mask or the gateway after it).
TEST(WineScriptGeneration, LocalAddressFromIpconfig)
{
    PanelFolder p;
    EXPECT_EQ(GetLocalIP(), "192.168.1.20");
    EXPECT_EQ(p.os.commands, Lines{"ipconfig"});
}

} // namespace
} // namespace qv::test
