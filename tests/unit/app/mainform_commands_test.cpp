// Backup, script generation, links, the command entry and the default-port dialog.
#include <gtest/gtest.h>

#include "support/servers.h"
#include "formfixture.h"
#include "core/error.h"
#include "core/settings.h"
#include "exec/runner.h"

namespace qv::test {
namespace {

// ---- Backup

struct BackupCase {
    const char* name;
    const char* output;
    const char* headingTail; // what the heading line gains
    bool failureBlock;
    bool question;
};

// Parameterised over the BackupCase rows given to INSTANTIATE_TEST_SUITE_P below; each row's name
// becomes the test name.
class Backup : public ::testing::TestWithParam<BackupCase> {};

TEST_P(Backup, ReportsThePartsThatSucceeded)
{
    const auto& c = GetParam();
    FormFixture f;
    // MySQL must be running, or the backup is cut down to files only with a message box (see
    // BackupRefusals).
    f.mysqlStatus = "running";
    f.initConfig = [] { ProductSystemConfig.BackFile = OsEnvironment.Location + "quorvel\\backup.php"; };
    f.Start();
    f.sandbox.os.now = 45322.75; // 2024-01-31 18:00
    const std::string php = f.location + "php\\php.exe";
    const std::string script = f.location + "quorvel\\backup.php";
    // The expected command line is the PHP executable followed by the script path in double
    // quotes; the fake answers it with the row's output.
    f.sandbox.os.Script(php + " \"" + script + "\"", c.output);
    // The folder is scripted too, so that a yes to the question opens it; the expected name
    // follows the sandbox clock set just above.
    f.sandbox.os.Script("explorer " + f.location + "quorvel\\backup\\202401", "");
    // One yes is queued for the single question that a successful part raises.
    f.sandbox.dialogs.yesNoAnswers = {true};
    ClearMessagePanel();
    f.Click("MenuItemBackup");
    // The streamed errors[0] is evaluated only when the assertion fails, that is when the list has
    // at least one entry.
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
    auto lines = f.PanelLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], std::string("正在备份......") + c.headingTail);
    // Everything after the heading is compared whole, so an unexpected extra line fails the test.
    std::vector<std::string> rest(lines.begin() + 3, lines.end());
    std::vector<std::string> expected;
    // The failure block repeats the whole output, one "- " line for each printed line; with no
    // output only its header remains.
    if (c.failureBlock) {
        expected.push_back("Backup failed. Message: ");
        for (const auto& l : SplitLines(c.output))
            expected.push_back("- " + l);
    }
    EXPECT_EQ(rest, expected);
    // A question is expected only when at least one part succeeded; a yes makes opening the folder
    // the last command.
    if (c.question) {
        ASSERT_EQ(f.sandbox.dialogs.questions.size(), 1u);
        EXPECT_EQ(f.sandbox.dialogs.questions[0],
                  "成功备份到" + Shown(f.location + "quorvel\\backup\\202401") + "目录, 是否进入该目录查看？");
        EXPECT_EQ(f.sandbox.os.commands.back(), "explorer " + f.location + "quorvel\\backup\\202401");
    } else {
        EXPECT_TRUE(f.sandbox.dialogs.questions.empty());
        // Without a question the PHP run stays the last command, so no folder is opened.
        EXPECT_EQ(f.sandbox.os.commands.back(), php + " \"" + script + "\"");
    }
}

// "Both" uses CRLF line ends and extra words around the markers; "FilesOnly" gives a failure block
// although files succeeded; "None" shows that a lowercase "backuping" does not count; "NoOutput"
// fails both parts.
INSTANTIATE_TEST_SUITE_P(
    Table, Backup,
    ::testing::Values(
        BackupCase{"Both", "x Backuping database, successfully saved to a\r\nBackuping files, successfully saved y\r\n",
                   "Database 备份成功。 Files 备份成功。", false, true},
        BackupCase{"FilesOnly", "dump error\nBackuping files, successfully saved\n", "Files 备份成功。", true, true},
        BackupCase{"None", "backuping database, successfully saved\nnothing\n", "", true, false},
        BackupCase{"NoOutput", "", "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupRefusals, NoScriptAndMysqlStopped)
{
    // No BackFile is configured here, so the menu item only shows an unavailable message and
    // starts nothing.
    FormFixture f;
    f.Start();
    f.Click("MenuItemBackup");
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"备份功能此版本不可用"});
    EXPECT_TRUE(f.sandbox.os.commands.empty());

    FormFixture g;
    // A relative script name is passed through unchanged into the quoted argument of the PHP
    // command line.
    g.initConfig = [] { ProductSystemConfig.BackFile = "b.php"; };
    g.Start();
    // MySQL keeps its default status here, so the run is still expected but only its file part is
    // announced.
    g.sandbox.os.Script(g.location + "php\\php.exe \"b.php\"", "Backuping files, successfully saved\n");
    g.Click("MenuItemBackup");
    EXPECT_EQ(g.sandbox.dialogs.messages, std::vector<std::string>{"未启动mysql，只备份文件数据。"});
    EXPECT_EQ(g.sandbox.dialogs.questions.size(), 1u); // the file part went on all the same
}

// The backup runs with a bound of its own from config.ini, not the runner's limit, and says when it ended it.
TEST(BackupBound, OwnBoundFromTheProductSettings)
{
    // Each case pairs a product setting with the bound in milliseconds the run must be given and
    // whether the fake reports that the bound was reached.
    struct Case {
        const char* what;
        const char* setting;
        int boundMs;
        bool timedOut;
    } cases[] = {
        {"default one hour", "", 3600 * 1000, false},
        {"set in config.ini, and reached", "backuptimeout = 7200\n", 7200 * 1000, true},
        {"0 takes the default", "backuptimeout = 0\n", 3600 * 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.sandbox.os.exePath = f.folder.path + "panel";
        f.folder.Write("runner/config.ini", std::string("[product]\n") + c.setting);
        f.loadConfig = [] { LoadConfig(); };
        f.mysqlStatus = "running";
        f.initConfig = [] { ProductSystemConfig.BackFile = OsEnvironment.Location + "quorvel\\backup.php"; };
        f.Start();
        const std::string line = f.location + "php\\php.exe \"" + f.location + "quorvel\\backup.php\"";
        // The Answer's third field marks the run as timed out; the output still reports the
        // database part as saved.
        f.sandbox.os.Script(line, {FakePlatform::Answer{"Backuping database, successfully saved\n", 0, c.timedOut}});
        ClearMessagePanel();
        f.Click("MenuItemBackup");
        ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
        EXPECT_EQ(f.sandbox.os.commands.back(), line);
        // The fake records the bound of each command; the last one belongs to the backup.
        EXPECT_EQ(f.sandbox.os.timeouts.back(), c.boundMs);
        auto lines = f.PanelLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[2], "正在备份......Database 备份成功。");
        // Only the database part succeeded, so without a timeout the failure block header follows;
        // with one, the timeout line, which names the 7200 seconds of the only case that reaches
        // it, takes its place.
        EXPECT_EQ(lines[3], c.timedOut ? "备份超过了7200秒的时限，已被终止。" : "Backup failed. Message: ");
    }
}

// A bound that is no number: the box names config.ini, the setting and the value; nothing is run.
TEST(BackupBound, NotANumberIsNamedInTheBox)
{
    FormFixture f;
    f.sandbox.os.exePath = f.folder.path + "panel";
    // "soon" cannot be read as an integer, so the backup must stop before it runs anything.
    f.folder.Write("runner/config.ini", "[product]\nbackuptimeout = soon\n");
    f.loadConfig = [] { LoadConfig(); };
    f.mysqlStatus = "running";
    f.initConfig = [] { ProductSystemConfig.BackFile = OsEnvironment.Location + "quorvel\\backup.php"; };
    f.Start();
    // Commands from Start are dropped so that the check below sees only what the click would run.
    f.sandbox.os.commands.clear();
    f.Click("MenuItemBackup");
    // The error box shows the config path in its displayed form, the section/key name and the
    // rejected value.
    EXPECT_EQ(f.sandbox.dialogs.errors,
              std::vector<std::string>{Shown(f.folder.path + "runner/config.ini") +
                                       " 中的设置 product/backuptimeout 的值“soon”不是整数。"});
    EXPECT_TRUE(f.sandbox.os.commands.empty());
}

// A command typed by the user is bounded by CommandTimeoutMs, unlike the backup's own bound.
TEST(CommandEntry, KeepsTheRunnersBound)
{
    FormFixture f;
    f.Start();
    f.sandbox.os.Script("cat", "");
    // The input dialog answers OK with "cat", which the fake answers with no output.
    f.sandbox.dialogs.inputAnswers = {{true, "cat"}};
    f.Click("MenuItemRunCommands");
    EXPECT_EQ(f.sandbox.os.timeouts.back(), CommandTimeoutMs);
}

// ---- Script generation

struct InitBatCase {
    // Each row gives ipconfig's output, the init script's exit status and the address expected in
    // the URL handed to the script.
    const char* name;
    const char* ipconfig;
    int exitStatus;
    const char* address;
};

class InitBatTable : public ::testing::TestWithParam<InitBatCase> {};

TEST_P(InitBatTable, CommandLineAndOutcome)
{
    const auto& c = GetParam();
    FormFixture f;
    // The script path and port 8080 are set before Start; the port appears in the URL argument.
    f.initConfig = [] {
        ProductSystemConfig.InitBatFile = OsEnvironment.Location + "quorvel\\init.bat";
        ApacheConfig.Port = 8080;
    };
    f.Start();
    f.sandbox.os.Script("ipconfig", c.ipconfig);
    // The script receives two arguments: the PHP executable and the product URL built from the
    // address and the Apache port.
    const std::string line = f.location + "quorvel\\init.bat " + f.location + "php\\php.exe http://" + c.address +
                             ":8080/quorvel/";
    f.sandbox.os.Script(line, "whatever", c.exitStatus);
    f.sandbox.os.Script("explorer " + f.location + "quorvel\\bin\\", "");
    // The question is answered no, so the explorer line is never run and the command list stays at
    // two.
    f.sandbox.dialogs.yesNoAnswers = {false};
    ClearMessagePanel();
    f.Click("MenuItemInitBat");
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    // ipconfig must run before the script, because the script's argument depends on the address
    // found.
    EXPECT_EQ(f.sandbox.os.commands, (std::vector<std::string>{"ipconfig", line}));
    // Like the backup, a heading line with the outcome.
    EXPECT_EQ(MessagePanelText(),
              std::string("\r\n\r\n正在生成脚本......") + (c.exitStatus == 0 ? "成功生成脚本。" : "失败。"));
    // Exit status 0 leads to the folder question; any other status leads to a failure message box
    // and no question.
    if (c.exitStatus == 0) {
        EXPECT_EQ(f.sandbox.dialogs.questions,
                  std::vector<std::string>{"成功生成批处理文件，是否到" + Shown(f.location + "quorvel\\bin\\") +
                                           "目录下查看？"});
        EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
    } else {
        EXPECT_TRUE(f.sandbox.dialogs.questions.empty());
        EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"执行失败。"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InitBatTable,
    ::testing::Values(InitBatCase{"SecondAdapter",
                                  "Windows IP Configuration\r\n\r\nEthernet adapter A:\r\n   Media State . . . : "
                                  "Media disconnected\r\nEthernet adapter B:\r\n   IPv4 Address. . . . : 10.0.0.7\r\n"
                                  "   Subnet Mask . . . : 255.255.255.0\r\n   Default Gateway . : 10.0.0.1\r\n",
                                  0, "10.0.0.7"},
                      InitBatCase{"NoAddress", "no adapters\n", 0, "127.0.0.1"},
                      InitBatCase{"ScriptFails", "   IPv4 Address. . . : 192.168.1.20\n", 1, "192.168.1.20"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitBatRefusal, NoScriptDoesNothing)
{
    // Without InitBatFile the menu item runs nothing and says nothing.
    FormFixture f;
    f.Start();
    f.Click("MenuItemInitBat");
    EXPECT_TRUE(f.sandbox.os.commands.empty());
    EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
}

// Every command of these menu items is traced as not waited for; only the folder openings show a window.
TEST(CommandTrace, NoWaitAndWindowOnlyForExplorer)
{
    FormFixture f;
    f.mysqlStatus = "running";
    // DebugMode is set to 1 here, and the console trace is checked below.
    f.initConfig = [] {
        ProductSystemConfig.BackFile = "b.php";
        ProductSystemConfig.InitBatFile = "i.bat";
        DebugMode = 1;
    };
    f.Start();
    const std::string php = f.location + "php\\php.exe";
    f.sandbox.os.Script(php + " \"b.php\"", "Backuping files, successfully saved\n");
    f.sandbox.os.Script("ipconfig", "");
    // ApacheConfig.Port is not set here, so the URL carries port 80.
    f.sandbox.os.Script("i.bat " + php + " http://127.0.0.1:80/quorvel/", "");
    // Any unscripted line (the two folder openings and the typed "echo x") goes to this fallback:
    // explorer lines print nothing and all others print "x".
    f.sandbox.os.fallback = [](const std::string& line) {
        return FakePlatform::Answer{line.rfind("explorer ", 0) == 0 ? "" : "x", 0};
    };
    // Two yes answers: one for the backup folder question and one for the script folder question.
    f.sandbox.dialogs.yesNoAnswers = {true, true};
    f.sandbox.dialogs.inputAnswers = {{true, "echo x"}};
    // Records from Start are cleared so that the six clicks' commands can be counted alone.
    f.sandbox.os.commands.clear();
    f.sandbox.os.lastHideWindow.clear();
    f.sandbox.os.console.clear();
    for (const char* item : {"MenuItemBackup", "MenuItemInitBat", "MenuItemRunCommands"})
        f.Click(item);
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    // Six commands: backup, its folder, ipconfig, the init script, its folder and the typed
    // command.
    ASSERT_EQ(f.sandbox.os.commands.size(), 6u);
    // The false entries sit at the two explorer positions, so only the folder openings show a
    // window.
    EXPECT_EQ(f.sandbox.os.lastHideWindow, (std::vector<bool>{true, false, true, true, false, true}));
    const std::string& console = f.sandbox.os.console;
    // No command may be traced as waited for, and each one must appear with "(wait? false)" after
    // the "> Excute Commands: " prefix exactly as spelled.
    EXPECT_EQ(console.find("(wait? true)"), std::string::npos) << console;
    for (const auto& command : f.sandbox.os.commands)
        EXPECT_NE(console.find("> Excute Commands: " + command + " (wait? false)"), std::string::npos) << command;
}

// ---- Links

TEST(Links, AddressesFromRecordsAndDefaults)
{
    FormFixture f;
    // Both services run, so the database link is not refused (see DatabaseRefusesUnlessBothRun).
    f.apacheStatus = f.mysqlStatus = "running";
    f.initConfig = [] { ApacheConfig.Port = 8080; };
    f.Start();
    // The click order fixes the order of the opened list compared below.
    for (const char* item : {"ButtonVisit", "MenuItemDatabase", "ButtonQvOffical", "MenuItemOfficialSite",
                             "MenuItemOfficialHelp", "MenuItemFaq", "MenuItemForum", "MenuItemFlowChart",
                             "MenuItemXampp"})
        f.Click(item);
    std::vector<std::string> expected{"http://127.0.0.1:8080/", "http://127.0.0.1:8080/phpmyadmin",
                                      MakerHomePage,           MakerHomePage,
                                      MakerHomePage,           MakerHomePage,
                                      MakerHomePage,           FlowChartPage,
                                      XamppPage};
    EXPECT_EQ(f.sandbox.os.opened, expected);
}

// Values from config.ini are opened as they stand, read at the moment of the click.
TEST(Links, ProductSettingsAtTheClick)
{
    FormFixture f;
    f.sandbox.os.exePath = f.folder.path + "panel";
    // "main" is relative and gets appended to the local base address; "forum" is a complete
    // address and is opened as written.
    f.folder.Write("runner/config.ini", "[product]\nmain = quorvel/\nforum = https://forum.example/x?a=1\n");
    f.loadConfig = [] { LoadConfig(); };
    f.initConfig = [] { ApacheConfig.Port = 8080; };
    f.Start();
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    f.Click("ButtonVisit");
    f.Click("MenuItemForum");
    // FAQ has no setting in this file, so it falls back to MakerHomePage.
    f.Click("MenuItemFaq");
    EXPECT_EQ(f.sandbox.os.opened, (std::vector<std::string>{"http://127.0.0.1:8080/quorvel/",
                                                             "https://forum.example/x?a=1", MakerHomePage}));
}

// A program or file named in config.ini is never started: the panel runs as administrator.
TEST(Links, AnAddressOfTheSettingsThatIsNoWebAddressIsRefused)
{
    FormFixture f;
    f.sandbox.os.exePath = f.folder.path + "panel";
    f.folder.Write("runner/config.ini", "[product]\nforum = C:\\Windows\\System32\\cmd.exe\n"
                                        "feedback = file:///C:/tools/x.exe\nofficial = HTTPS://www.example.com/\n");
    f.loadConfig = [] { LoadConfig(); };
    f.Start();
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    f.Click("MenuItemForum");
    f.Click("MenuItemFaq");
    f.Click("ButtonQvOffical");
    // Only the accepted address reaches the opened list, and it keeps its original spelling.
    EXPECT_EQ(f.sandbox.os.opened, std::vector<std::string>{"HTTPS://www.example.com/"});
    // Each refusal is a message box naming the value as it stands in config.ini.
    EXPECT_EQ(f.sandbox.dialogs.messages,
              (std::vector<std::string>{
                  "未打开 C:\\Windows\\System32\\cmd.exe：这不是网址。只打开 config.ini 中以 http:// 或 https:// 开头的地址。",
                  "未打开 file:///C:/tools/x.exe：这不是网址。只打开 config.ini 中以 http:// 或 https:// 开头的地址。"}));
}

TEST(Links, NoBrowserIsSaid)
{
    FormFixture f;
    f.Start();
    // Set after Start, so only the click runs without a browser; this leads to a message, not an
    // error box.
    f.sandbox.os.noBrowser = true;
    f.Click("MenuItemForum");
    EXPECT_EQ(f.sandbox.dialogs.messages,
              std::vector<std::string>{"无法打开 " + std::string(MakerHomePage) + "：没有可用的浏览器。"});
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
}

// Apache running alone is not enough: with MySQL stopped nothing is opened and the panel asks for
// a start.
TEST(Links, DatabaseRefusesUnlessBothRun)
{
    FormFixture f;
    f.apacheStatus = "running";
    f.mysqlStatus = "stopped";
    f.Start();
    f.Click("MenuItemDatabase");
    EXPECT_TRUE(f.sandbox.os.opened.empty());
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"服务已经停止，点击“启动”按钮来启动服务。"});
}

// Opening phpMyAdmin says once how to sign in: the file that holds the product's account when config.ini names
// one that exists (its name only, never what it holds), otherwise how to make an account.
TEST(Links, DatabaseSaysOnceHowToSignIn)
{
    // The expected hint holds {folder} placeholders that are replaced with the sandbox folder's
    // displayed path for each run.
    struct Case {
        const char* what;
        const char* configIni;
        bool accountFileExists;
        std::string expected; // the hint's line; the file's path joined to the folder where {folder} stands
    } cases[] = {
        {"account file named and present", "[backup]\naccount = mysql\\demo-account.cnf\n", true,
         "登录 phpMyAdmin 请使用 root 以外的 MySQL 账户（phpMyAdmin 不允许 root 登录）：产品的账户（用户名和密码）在 "
         "{folder}mysql/demo-account.cnf 中。"},
        {"account file named but missing", "[backup]\naccount = mysql\\demo-account.cnf\n", false,
         "登录 phpMyAdmin 请使用 root 以外的 MySQL 账户（phpMyAdmin 不允许 root 登录）。本环境没有产品的账户文件（config.ini 的设置 "
         "backup/account）：请用 MySQL 客户端（mysql\\bin\\mysql.exe -u root -p）为 'localhost' 创建一个账户并授予产品数据库的"
         "权限，再用它登录。"},
        {"none named", "", false,
         "登录 phpMyAdmin 请使用 root 以外的 MySQL 账户（phpMyAdmin 不允许 root 登录）。本环境没有产品的账户文件（config.ini 的设置 "
         "backup/account）：请用 MySQL 客户端（mysql\\bin\\mysql.exe -u root -p）为 'localhost' 创建一个账户并授予产品数据库的"
         "权限，再用它登录。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.sandbox.os.exePath = f.folder.path + "panel";
        f.folder.Write("runner/config.ini", c.configIni);
        // The account file holds a password; the test checks below that it never reaches the
        // panel.
        const std::string secret = "[client]\nuser=quorvel\npassword=NoeXbdAgaVnbwy377\n";
        if (c.accountFileExists)
            f.folder.Write("mysql/demo-account.cnf", secret);
        f.loadConfig = [] { LoadConfig(); };
        f.apacheStatus = f.mysqlStatus = "running";
        f.Start();
        ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
        // Two clicks open the page twice, but the hint must be written only once.
        f.Click("MenuItemDatabase");
        f.Click("MenuItemDatabase");
        EXPECT_EQ(f.sandbox.os.opened.size(), 2u);
        const std::string panel = MessagePanelText();
        const std::string expected =
            ReplaceAll(ReplaceAll(c.expected, "{folder}mysql/demo-account.cnf",
                                  Shown(f.folder.path + "mysql/demo-account.cnf")),
                       "{folder}", Shown(f.folder.path));
        // The hint must be the last panel line after both clicks.
        EXPECT_EQ(SplitLines(panel).back(), expected) << panel;
        // If find and rfind give the same position, the hint text appears once at most.
        EXPECT_EQ(panel.find(expected), panel.rfind(expected)) << "said twice: " << panel;
        EXPECT_EQ(panel.find("NoeXbdAgaVnbwy377"), std::string::npos) << panel;
    }
}

// ---- Command entry

TEST(CommandEntry, CancelLeavesThePanelAndTwoLinesAreListed)
{
    // No input answer is queued, so the first click is a cancel and the panel must stay as it was.
    FormFixture f;
    f.Start();
    std::string before = MessagePanelText();
    f.Click("MenuItemRunCommands");
    EXPECT_EQ(MessagePanelText(), before);
    ASSERT_EQ(f.sandbox.dialogs.inputs.size(), 1u);
    // The dialog is recorded as title and prompt joined by "|".
    EXPECT_EQ(f.sandbox.dialogs.inputs[0],
              "执行命令|请输入要执行的命令(不支持IO重定向)，例如：cmd.exe /c \"echo Hello world!\"");

    // The "&" is inside the quoted argument of cmd.exe, so the panel shows two output lines, a and
    // b.
    f.sandbox.os.Script("cmd.exe /c \"echo a & echo b\"", "a\r\nb\r\n");
    f.sandbox.dialogs.inputAnswers = {{true, "cmd.exe /c \"echo a & echo b\""}};
    f.Click("MenuItemRunCommands");
    // A run adds a blank line, a start line, the output lines with CRLF ends and a closing line.
    EXPECT_EQ(MessagePanelText(), before + "\r\n\r\n> 开始执行命令：\r\na\r\nb\r\n* 命令执行完毕。");
}

// A program that cannot be started: no error box; a line names the program as typed and the reason, and closes
// what the start line opened.
TEST(CommandEntry, ProgramThatCannotStartIsNamedWithTheReason)
{
#ifdef _WIN32
    // Platform error numbers for access denied and not-a-program; code 2 means not found on both.
    constexpr int accessDenied = 5, notAProgram = 193;
#else
    constexpr int accessDenied = 13, notAProgram = 8;
#endif
    struct Case {
        const char* command;
        int error;
        std::string line;
    } cases[] = {
        {"nosuchprogram -x", 2, "* 无法执行 nosuchprogram：找不到该程序。"},
        {"\"C:\\my tools\\run.exe\" /c", accessDenied, "* 无法执行 C:\\my tools\\run.exe：拒绝访问。"},
        {"junk.txt", notAProgram, "* 无法执行 junk.txt：系统错误 " + std::to_string(notAProgram) + "。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        FormFixture f;
        f.Start();
        // The Answer's fourth field makes the start fail with that error code instead of giving
        // output.
        f.sandbox.os.Script(c.command, {FakePlatform::Answer{"", 0, false, c.error}});
        f.sandbox.dialogs.inputAnswers = {{true, c.command}};
        f.Click("MenuItemRunCommands");
        EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
        const auto lines = f.PanelLines();
        ASSERT_GE(lines.size(), 2u);
        // The start line stays second to last, so the failure line closes what it opened.
        EXPECT_EQ(lines[lines.size() - 2], "> 开始执行命令：");
        EXPECT_EQ(lines.back(), c.line);
    }
}

// The services list cannot be opened in a window: the panel says so and shows what was printed instead.
TEST(ViewServices, NoWindowIsSaidInThePanel)
{
    FormFixture f;
    f.Start();
    const std::string before = MessagePanelText();
    // With no output and exit status 0 the panel stays unchanged.
    f.sandbox.os.Script(ShellCommandLine("start services.msc"), "");
    f.Click("MenuItemViewService");
    EXPECT_EQ(MessagePanelText(), before);
    // Exit status 2 counts as failure: the printed lines follow the notice with four-space
    // indents, and the blank line is dropped.
    f.sandbox.os.Script(ShellCommandLine("start services.msc"), "Services\n\nSTATE : 4  RUNNING\n", 2);
    f.Click("MenuItemViewService");
    EXPECT_EQ(MessagePanelText(), before + "\r\n\r\n无法打开服务列表窗口。\r\n    Services\r\n    STATE : 4  RUNNING");
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
}

// ---- Default-port dialog

// A start with the real settings store on the sandbox's program folder.
struct PortDialogFixture : FormFixture {
    // The pack and the user settings file are written only when given, so a default
    // PortDialogFixture starts from the built-in ports 80 and 3306.
    explicit PortDialogFixture(const std::string& userJson = {}, const std::string& englishPack = {})
    {
        sandbox.os.exePath = folder.path + "panel";
        if (!userJson.empty())
            folder.Write("runner/config.user.json", userJson);
        if (!englishPack.empty())
            folder.WritePack("en", englishPack);
        loadConfig = [] { LoadConfig(); };
        Start();
    }
};

TEST(PortDialog, ShowsTheSavedValuesAndDefaultTexts)
{
    // The saved ports 81 and 3308 and the checked AutoChangePort must appear in the dialog's
    // fields when it opens.
    PortDialogFixture f(R"({ "apache" : { "port" : 81 }, "mysql" : { "port" : 3308 }, "AutoChangePort" : true })");
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    auto& d = f.form->ConfigPortDialog;
    // The dialog stays hidden until MenuItem2 is clicked.
    EXPECT_FALSE(d.Visible());
    f.Click("MenuItem2");
    EXPECT_TRUE(d.Visible());
    EXPECT_EQ(d.Edit1.Text(), "81");
    EXPECT_EQ(d.Edit2.Text(), "3308");
    EXPECT_TRUE(d.CheckBox1.Checked());
    EXPECT_EQ(d.Caption(), "配置默认服务");
    EXPECT_EQ(d.Label1.Caption(), "Apache 端口");
    EXPECT_EQ(d.Label2.Caption(), "MySQL 端口");
    EXPECT_EQ(d.Button1.Caption(), "确定");
}

// Each row gives the raw text of both port fields and the message box expected; an empty refusal
// means the ports are accepted.
struct ConfirmCase {
    const char* name;
    const char* apache;
    const char* mysql;
    const char* refusal; // the information box; empty: accepted
};

class PortConfirm : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(PortConfirm, ConfirmTakesPortsOnly)
{
    const auto& c = GetParam();
    PortDialogFixture f;
    ASSERT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    auto& d = f.form->ConfigPortDialog;
    f.Click("MenuItem2");
    // The raw text goes in unchanged, blanks included, to test how Button1Click parses it.
    d.Edit1.SetText(c.apache);
    d.Edit2.SetText(c.mysql);
    d.CheckBox1.SetChecked(true);
    // RunHandler runs the click handler on its own, without going through the form's click path.
    RunHandler([&] { d.Button1Click(); });
    std::string file = ReadFileText(f.folder.path + "runner/config.user.json");
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
    // When accepted, the runtime config, the user configuration and the saved JSON must all hold
    // the parsed ports, and the dialog closes.
    if (std::string(c.refusal).empty()) {
        // std::stoi ignores the leading blanks, so the rows with blanks compare as plain numbers.
        const int apache = std::stoi(c.apache);
        const int mysql = std::stoi(c.mysql);
        EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
        EXPECT_FALSE(d.Visible());
        EXPECT_EQ(ApacheConfig.Port, apache);
        EXPECT_EQ(UserConfiguration.ApachePort, apache);
        EXPECT_EQ(MysqlConfig.Port, mysql);
        EXPECT_TRUE(UserConfiguration.AutoChangePort);
        EXPECT_NE(file.find("\"apache\" : { \"port\" : " + std::to_string(apache) + " }"), std::string::npos) << file;
        EXPECT_NE(file.find("\"mysql\" : { \"port\" : " + std::to_string(mysql) + " }"), std::string::npos) << file;
        // Both ports changed: the next start of each service writes it into the configuration files.
        EXPECT_TRUE(ApacheConfig.PortPending);
        EXPECT_TRUE(MysqlConfig.PortPending);
    } else {
        // On refusal the dialog stays open, and the settings file reads as empty.
        EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{c.refusal});
        EXPECT_TRUE(d.Visible());
        EXPECT_EQ(file, ""); // nothing written
        EXPECT_EQ(ApacheConfig.Port, 80);
        // Nothing was assigned either: closing the dialog and then the program saves the ports as they were.
        EXPECT_EQ(UserConfiguration.ApachePort, 80);
        EXPECT_EQ(UserConfiguration.MysqlPort, 3306);
        EXPECT_FALSE(UserConfiguration.AutoChangePort);
        EXPECT_FALSE(ApacheConfig.PortPending);
        EXPECT_FALSE(MysqlConfig.PortPending);
        // Closing the dialog and the form writes the unchanged defaults, which shows that the
        // refused input was not stored anywhere.
        d.Close();
        f.form->Close();
        file = ReadFileText(f.folder.path + "runner/config.user.json");
        EXPECT_NE(file.find("\"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }"), std::string::npos)
            << file;
    }
}

constexpr const char* kApacheRefused = "Apache 端口必须是1到65535之间的整数。";
constexpr const char* kMysqlRefused = "MySQL 端口必须是1到65535之间的整数。";
// The equal-port message names the shared port, so it fits only the EqualPorts row.
constexpr const char* kEqualRefused = "Apache 和 MySQL 不能使用同一个端口（8080）。请为其中一个换一个端口。";

// Accepted values run from 1 to 65535 inclusive, with spaces and tabs trimmed; 99999999999 is
// beyond 32 bits yet refused with the ordinary range message, and " 8080" equals "8080" once
// trimmed.
INSTANTIATE_TEST_SUITE_P(Table, PortConfirm,
                         ::testing::Values(ConfirmCase{"Accepted", "8080", "3307", ""},
                                           ConfirmCase{"LowestAndHighest", "1", "65535", ""},
                                           ConfirmCase{"BlanksAroundTheNumber", " 8081 ", "3310\t", ""},
                                           ConfirmCase{"ApacheZero", "0", "3306", kApacheRefused},
                                           ConfirmCase{"ApacheNegative", "-1", "3306", kApacheRefused},
                                           ConfirmCase{"ApacheEmpty", "", "3306", kApacheRefused},
                                           ConfirmCase{"MysqlAboveTheRange", "8080", "70000", kMysqlRefused},
                                           ConfirmCase{"MysqlNotANumber", "8080", "abc", kMysqlRefused},
                                           ConfirmCase{"MysqlBeyond32Bits", "8080", "99999999999", kMysqlRefused},
                                           ConfirmCase{"EqualPorts", "8080", " 8080", kEqualRefused}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortDialog, RefusalAndNoticeSpeakTheUsersLanguage)
{
    // The pack text "port" from [UI] is joined to the service name and put in place of %s, giving
    // "Apache port".
    PortDialogFixture f(R"({ "language" : "en" })",
                        "[UI]\nport = port\n[message]\ninvalidPort = The %s must be a port.\n"
                        "portsApplyAtNextRun = Applies at the next Start.\n");
    auto& d = f.form->ConfigPortDialog;
    f.Click("MenuItem2");
    // "x80" is not a number, so the English refusal appears and the dialog stays open.
    d.Edit1.SetText("x80");
    RunHandler([&] { d.Button1Click(); });
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"The Apache port must be a port."});
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());

    // A port of a running service that changed: said once the dialog has closed. An unchanged port, or a
    // changed one of a stopped service, says nothing.
    f.sandbox.dialogs.messages.clear();
    // Apache is marked running and MySQL stopped, so that only an Apache change can raise the
    // notice.
    ApacheConfig.Status = StateOf("running");
    MysqlConfig.Status = StateOf("stopped");
    // Apache stays at 80 while the stopped MySQL changes to 3307, so no notice appears.
    d.Edit1.SetText("80");
    d.Edit2.SetText("3307");
    RunHandler([&] { d.Button1Click(); });
    EXPECT_FALSE(d.Visible());
    EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
    // The reopened dialog refills Edit2 with the saved 3307, so only Apache changes, and it is
    // running: the notice appears once.
    f.Click("MenuItem2");
    d.Edit1.SetText("8080");
    RunHandler([&] { d.Button1Click(); });
    EXPECT_FALSE(d.Visible());
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"Applies at the next Start."});
}

TEST(PortDialog, OnlyAChangedPortIsMarkedForTheFiles)
{
    PortDialogFixture f;
    auto& d = f.form->ConfigPortDialog;
    f.Click("MenuItem2");
    // 80 equals the current Apache port, so only MySQL is marked pending.
    d.Edit1.SetText("80");
    d.Edit2.SetText("3310");
    RunHandler([&] { d.Button1Click(); });
    EXPECT_FALSE(ApacheConfig.PortPending);
    EXPECT_TRUE(MysqlConfig.PortPending);
}

TEST(PortDialog, TitleBarCloseChangesNothingAndNextShowingRefills)
{
    PortDialogFixture f;
    auto& d = f.form->ConfigPortDialog;
    f.Click("MenuItem2");
    // The edit is discarded by the title bar close, and the next showing reads the saved 80 again.
    d.Edit1.SetText("9999");
    d.Close();
    EXPECT_EQ(UserConfiguration.ApachePort, 80);
    f.Click("MenuItem2");
    EXPECT_EQ(d.Edit1.Text(), "80");
}

TEST(PortDialog, SpinnersStepOverThePortRange)
{
    // The dialog is built on its own, without a form, because only the spinner handler is tested
    // here.
    TConfigPortDialog d;
    struct Step {
        // References tie each step to one of the dialog's spinners and fields, so copying a Step
        // in the loop still acts on the dialog.
        TControlState& upDown;
        TControlState& edit;
        const char* typed;
        bool up;
        const char* after;
    };
    // The typed text, not the spinner's position, is the starting value, and the result stays
    // within 1 to 65535: 0 down gives 1, 70000 down gives 65535 minus 1, and "abc" up falls back
    // to position 80 and gives 81.
    for (Step s : {Step{d.UpDown1, d.Edit1, "8080", true, "8081"}, Step{d.UpDown1, d.Edit1, "100", true, "101"},
                   Step{d.UpDown1, d.Edit1, "65535", true, "65535"}, Step{d.UpDown1, d.Edit1, "1", false, "1"},
                   Step{d.UpDown1, d.Edit1, "0", false, "1"}, Step{d.UpDown1, d.Edit1, "70000", false, "65534"},
                   Step{d.UpDown1, d.Edit1, "abc", true, "81"}, Step{d.UpDown2, d.Edit2, "9999", true, "10000"},
                   Step{d.UpDown2, d.Edit2, "65535", true, "65535"}}) {
        // The position is reset to 80 before each step, so the fallback for unreadable text is
        // known.
        s.upDown.Position = 80;
        s.edit.SetText(s.typed);
        d.UpDownClick(s.upDown, s.up);
        EXPECT_EQ(s.edit.Text(), s.after) << s.edit.Name() << " " << s.typed;
    }
}

} // namespace
} // namespace qv::test
