// Start-up sequence, interface texts and the language menu.
#include <algorithm>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/settings.h"
#include "formfixture.h"
#include "i18n/lang.h"

namespace qv::test {
namespace {

struct StartupCase {
    const char* apache;
    const char* mysql;
    bool running;
};

// The case as test listings show it: a stable text, not the bytes of its pointers (which differ from run to run
// and would give the test another name each time it is listed).
void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.apache << "-" << c.mysql;
}

class StartupStates : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupStates, ButtonsFollowTheServicesFoundRunning)
{
    FormFixture f;
    f.apacheStatus = GetParam().apache;
    f.mysqlStatus = GetParam().mysql;
    f.Start();
    auto& w = *f.form;
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
    EXPECT_EQ(w.ButtonRun.Enabled(), !GetParam().running);
    EXPECT_EQ(w.ButtonVisit.Enabled(), GetParam().running);
    EXPECT_EQ(w.ButtonStop.Enabled(), GetParam().running);
    EXPECT_EQ(w.ButtonRun.Caption(), GetParam().running ? "正在运行" : "启动");
    EXPECT_EQ(w.ButtonStop.Caption(), GetParam().running ? "停止" : "已停止");
    EXPECT_TRUE(w.ButtonQvOffical.Enabled());
    // Found running, the panel says where.
    const auto lines = f.PanelLines();
    EXPECT_EQ(lines.back() == "两个服务已在运行：Apache 端口 80，MySQL 端口 3306。产品地址：http://127.0.0.1:80/",
              GetParam().running)
        << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Table, StartupStates,
                         ::testing::Values(StartupCase{"running", "running", true},
                                           StartupCase{"running", "stopped", false},
                                           StartupCase{"failed", "running", false},
                                           StartupCase{"unknown", "unknown", false}),
                         [](const auto& info) { return std::string(info.param.apache) + "_" + info.param.mysql; });

TEST(Startup, FirstLineMenusAndCaptionsFromTheProductSettings)
{
    FormFixture f;
    f.initConfig = [] {
        ProductSystemConfig.InitBatFile = "x";
        ProductSystemConfig.BackFile = "";
        ProductSystemConfig.Id = "Quorvel"; // the flow chart belongs to the product id "quorvel" exactly
        ProductSystemConfig.Title = "QV";
        DebugMode = 1;
    };
    f.Start();
    auto& w = *f.form;
    auto lines = f.PanelLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "控制面板 1.2.6"); // no config.ini: empty title in front
    EXPECT_TRUE(w.MenuItemInitBat.Enabled());
    EXPECT_FALSE(w.MenuItemBackup.Enabled());
    EXPECT_FALSE(w.MenuItemFlowChart.Visible());
    EXPECT_TRUE(w.MenuItemRunCommands.Visible());
    // First showing: the texts of the saved language with the title in their places.
    EXPECT_EQ(w.Caption(), "QV集成运行环境 1.2.6");
    EXPECT_EQ(w.MenuItemBackup.Caption(), "备份QV");
    EXPECT_EQ(w.ButtonQvOffical.Caption(), "QV官网");
    EXPECT_EQ(w.ButtonVisit.Caption(), "访问QV");
    EXPECT_EQ(w.ButtonRun.Caption(), "启动"); // the Run caption of the first showing carries no title
    EXPECT_EQ(w.MenuItemDatabase.Caption(), "数 据 库");
    EXPECT_EQ(w.MenuItemXampp.Caption(), "XAMPP");
    EXPECT_TRUE(w.MenuItemZhcn.Checked());
    EXPECT_FALSE(w.MenuItemEn.Checked());
}

// One unbroken token of a megabyte in the product title reaches the window only in lines it can lay out at once:
// the caption, every control and menu that carries the title and the panel's lines are cut after
// kShownLineChars characters with "…", and the debug log keeps the whole title.
TEST(Startup, HugeUnbrokenTitleIsCutForTheWindowAndKeptWholeInTheDebugLog)
{
    const std::string title(1u << 20, 'T');
    FormFixture f;
    f.initConfig = [&] {
        ProductSystemConfig.Title = title;
        DebugMode = 1;
    };
    f.Start();
    auto& w = *f.form;
    EXPECT_EQ(w.Caption(), std::string(kShownLineChars, 'T') + "\xe2\x80\xa6");
    EXPECT_EQ(w.MenuItemBackup.Caption(), "备份" + std::string(kShownLineChars - 2, 'T') + "\xe2\x80\xa6");
    auto longestLine = [](const std::string& text) {
        size_t longest = 0, column = 0;
        for (unsigned char c : text) {
            column = c == '\n' || c == '\r' ? 0 : column + ((c & 0xC0) != 0x80);
            longest = std::max(longest, column);
        }
        return longest;
    };
    for (const TControlState* control : w.Controls()) {
        EXPECT_LE(longestLine(control->Caption()), kShownLineChars + 1) << control->Name();
        EXPECT_LE(longestLine(control->Hint()), kShownLineChars + 1) << control->Name();
    }
    EXPECT_LE(longestLine(MessagePanelText()), kShownLineChars + 1);
    EXPECT_NE(f.sandbox.os.console.find(title), std::string::npos) << "the debug log keeps the whole title";
}

TEST(Startup, DefaultMenusWithoutProductSettings)
{
    FormFixture f;
    f.Start();
    auto& w = *f.form;
    EXPECT_FALSE(w.MenuItemInitBat.Enabled());
    EXPECT_FALSE(w.MenuItemBackup.Enabled());
    EXPECT_TRUE(w.MenuItemFlowChart.Visible());
    EXPECT_FALSE(w.MenuItemRunCommands.Visible());
    EXPECT_EQ(w.Caption(), "集成运行环境 1.2.6");
}

TEST(Startup, WrongLocationClosesBeforeAnythingElse)
{
    FormFixture f;
    f.location = f.folder.path + "my qv/";
    f.folder.WritePack("../../my qv/runner/languages/zh_cn", "");
    f.Start();
    ASSERT_EQ(f.sandbox.dialogs.messages.size(), 1u);
    EXPECT_NE(f.sandbox.dialogs.messages[0].find("程序所在路径必须仅包含数字"), std::string::npos);
    EXPECT_TRUE(f.form->Closed());
    EXPECT_FALSE(f.form->Visible());
    EXPECT_EQ(f.calls, std::vector<std::string>{"load"}); // no runtime check, no InitConfig
}

TEST(Startup, RuntimeQuestionNeverStopsTheStartup)
{
    for (bool yes : {false, true}) {
        FormFixture f;
        f.vcInstalled = false;
        f.sandbox.dialogs.yesNoAnswers = {yes};
        f.Start();
        ASSERT_EQ(f.sandbox.dialogs.questions.size(), 1u);
        EXPECT_NE(f.sandbox.dialogs.questions[0].find("VC2008"), std::string::npos);
        std::vector<std::string> expected{"load"};
        if (yes)
            expected.push_back("install-vc x64");
        expected.push_back("init");
        EXPECT_EQ(f.calls, expected);
    }
}

// A folder without the runtime's installer (the zip ships none): the question offers the download page and
// names the runtime that was checked; Yes opens the page and the panel keeps its address.
TEST(Startup, WithoutAnInstallerTheRuntimeQuestionOffersTheDownloadPage)
{
    for (bool yes : {false, true}) {
        FormFixture f;
        f.vcInstalled = false;
        f.runtimeInstallerHere = false;
        f.sandbox.dialogs.yesNoAnswers = {yes};
        f.Start();
        ASSERT_EQ(f.sandbox.dialogs.questions.size(), 1u);
        EXPECT_NE(f.sandbox.dialogs.questions[0].find("Visual C++ 2015-2022 (x64)"), std::string::npos)
            << f.sandbox.dialogs.questions[0];
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "install-vc x64"), 0);
        EXPECT_EQ(f.sandbox.os.opened, yes ? std::vector<std::string>{RuntimeDownloadPage} : std::vector<std::string>{});
        EXPECT_EQ(MessagePanelText().find(RuntimeDownloadPage) != std::string::npos, yes) << MessagePanelText();
        EXPECT_NE(std::find(f.calls.begin(), f.calls.end(), "init"), f.calls.end()) << "the start-up goes on";
    }
}

TEST(Startup, ErrorCutsTheSequenceShortAndLaterHandlersStaySafe)
{
    FormFixture f;
    f.loadConfig = [] { throw AppError("\"x\" is an invalid integer"); };
    f.Start();
    auto& d = f.sandbox.dialogs;
    ASSERT_EQ(d.errors, std::vector<std::string>{"\"x\" is an invalid integer"});
    EXPECT_FALSE(f.form->Closed());
    EXPECT_EQ(f.form->Caption(), "Quorvel集成运行环境"); // design caption, no second error at the first showing

    // Run, Stop and uninstall refuse with an error instead of acting on empty service names.
    f.Click("ButtonRun");
    f.Click("MenuItemUninstallService");
    EXPECT_EQ(d.errors.size(), 3u);
    EXPECT_TRUE(f.Restarts().empty());
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
    EXPECT_EQ(f.form->Cursor(), CursorShape::Normal);

    // Links still work with their defaults; the port dialog refuses to save settings that were never loaded.
    f.Click("MenuItemForum");
    EXPECT_EQ(f.sandbox.os.opened, std::vector<std::string>{MakerHomePage});
    f.Click("MenuItem2");
    RunHandler([&] { f.form->ConfigPortDialog.Button1Click(); });
    EXPECT_EQ(d.errors.size(), 4u);
    EXPECT_EQ(UserConfiguration.ApachePort, 0);

    // The close goes through without a settings store.
    f.Click("MenuItemExit");
    EXPECT_TRUE(f.form->Closed());
}

// A settings file that does not load: the error box and the panel name the file and say what to do, the parser's
// text goes to the debug log, and the file is never replaced, not even by the close-time save.
TEST(Startup, SettingsFileThatFailsToLoadIsNamedAndLeftAlone)
{
    struct Case {
        const char* what;
        std::string content;
        std::string error; // in the debug log
    };
    for (const Case& c : {Case{"not JSON", "{ \"language\" : ", "parse error"},
                          Case{"not an object", "[1, 2]", "is not a valid JSON configuration file."}}) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.sandbox.os.exePath = f.folder.path + "panel";
        f.folder.Write("runner/config.ini", "[debug]\nmode = 1\n");
        f.folder.Write("runner/config.user.json", c.content);
        f.loadConfig = [] { LoadConfig(); };
        f.Start();
        const std::string file = f.folder.path + "runner/config.user.json";
        const std::string said =
            "无法读取用户设置文件 " + Shown(file) + "，该文件保持原样未被修改。请更正或删除该文件，然后重新启动程序。";
        EXPECT_EQ(f.sandbox.dialogs.errors, std::vector<std::string>{said});
        EXPECT_EQ(f.PanelLines().back(), said);
        EXPECT_NE(f.sandbox.os.console.find(c.error), std::string::npos) << f.sandbox.os.console;
        f.Click("MenuItemExit");
        EXPECT_TRUE(f.form->Closed());
        EXPECT_EQ(ReadFileText(file), c.content);
    }
}

TEST(Startup, ErrorInInitConfigKeepsTheStateReached)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.initConfig = [] { throw AppError("Unable to open file \"x\""); };
    f.Start();
    EXPECT_EQ(f.sandbox.dialogs.errors.size(), 1u);
    EXPECT_TRUE(f.form->ButtonRun.Enabled()); // the Running state of the last step was never reached
    EXPECT_TRUE(f.form->MenuItemFlowChart.Visible());
    EXPECT_EQ(f.form->Caption(), "集成运行环境 1.2.6"); // the language was selected before the error
}

// A language pack that is missing or cannot be read: the start-up goes on to its end with the built-in texts and
// one line says which pack could not be read; no error box.
TEST(Startup, UnreadablePackLeavesTheBuiltInTextsAndStartsOn)
{
    for (bool folderInItsPlace : {false, true}) {
        SCOPED_TRACE(folderInItsPlace ? "a folder in its place" : "missing");
        FormFixture f;
        const std::string pack = f.folder.path + "runner/languages/zh_cn.ini";
        std::filesystem::remove(FsPath(pack));
        if (folderInItsPlace)
            std::filesystem::create_directory(FsPath(pack));
        f.apacheStatus = f.mysqlStatus = "running";
        f.Start();
        EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
        EXPECT_EQ(f.calls, (std::vector<std::string>{"load", "init"}));
        const auto lines = f.PanelLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "控制面板 1.2.6");
        EXPECT_EQ(lines[2], "无法读取语言包 " + Shown(pack) + "，将使用内置文字。");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[2]), 1);
        EXPECT_FALSE(f.form->ButtonRun.Enabled()); // the last step of the start-up ran
        EXPECT_EQ(f.form->Caption(), "集成运行环境 1.2.6");
        EXPECT_EQ(f.form->ButtonRun.Caption(), "正在运行");
    }
}

// The saved language speaks from the first start-up line on; only its pack is read.
TEST(Startup, SpeaksTheSavedLanguageFromTheFirstLine)
{
    struct Case {
        const char* saved;
        bool englishPack;
        std::string firstLine;
        std::string packLine; // empty: no such line
    };
    for (const Case& c : {Case{"en", true, "Control Panel 1.2.6", ""}, Case{"en", false, "控制面板 1.2.6", "/en.ini"},
                          Case{"", true, "控制面板 1.2.6", "/.ini"}}) {
        SCOPED_TRACE(std::string("saved '") + c.saved + "'");
        FormFixture f;
        std::filesystem::remove(FsPath(f.folder.path + "runner/languages/zh_cn.ini"));
        if (c.englishPack)
            f.folder.WritePack("en", "[message]\nquorvelControl = Control Panel %s\nlanguagePackUnreadable = x %s\n"
                                     "[menu]\nexit = Exit\n");
        f.loadConfig = [&f, &c] {
            OsEnvironment.Location = f.folder.path;
            OsEnvironment.RunnerLocation = f.folder.path + "runner/";
            UserConfiguration.Language = c.saved;
        };
        f.Start();
        EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
        const auto lines = f.PanelLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.firstLine);
        if (c.packLine.empty()) {
            EXPECT_EQ(lines.size(), 2u);
            EXPECT_EQ(f.form->MenuItemExit.Caption(), "Exit");
            EXPECT_TRUE(f.form->MenuItemEn.Checked());
        } else {
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[2], "无法读取语言包 " + Shown(f.folder.path + "runner/languages" + c.packLine) +
                                    "，将使用内置文字。");
            EXPECT_EQ(f.form->MenuItemExit.Caption(), "退出");
        }
    }
}

// ---- Language menu

constexpr const char* EnPack = "[menu]\nexit = Exit\nbackup = Backup \nlang=Language\n[UI]\ntitle = Web Environment\n"
                               "startQuorvel = Start\nstopped = Stopped\n[message]\napplyLangTip = Restart to apply.\n";

TEST(Language, SwitchingToEnglishChangesEveryTextAndIsSaved)
{
    FormFixture f;
    f.folder.WritePack("en", EnPack);
    f.Start();
    auto& w = *f.form;
    f.Click("MenuItemEn");
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
    EXPECT_EQ(w.Caption(), "Web Environment 1.2.6");
    EXPECT_EQ(w.MenuItemExit.Caption(), "Exit");
    EXPECT_EQ(w.MenuItemLang.Caption(), "Language");
    EXPECT_EQ(w.ButtonRun.Caption(), "Start");
    EXPECT_EQ(w.ButtonStop.Caption(), "Stopped");
    EXPECT_EQ(w.MenuItemHelp.Caption(), "帮助"); // not in the pack: the default
    EXPECT_TRUE(w.MenuItemEn.Checked());
    EXPECT_FALSE(w.MenuItemZhcn.Checked());
    EXPECT_EQ(UserConfiguration.Language, "en");
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"Restart to apply."});
}

// The choice reaches config.user.json when it is made, not at exit: quorvelctl started meanwhile reads it.
TEST(Language, ChoiceIsWrittenWhenMade)
{
    FormFixture f;
    std::filesystem::copy(FsPath(QV_SOURCE_DIR "/runner/languages"), FsPath(f.folder.path + "runner/languages"),
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(FsPath(QV_SOURCE_DIR "/runner/config.ini"), FsPath(f.folder.path + "runner/config.ini"));
    f.folder.Write("runner/config.user.json", "{ \"language\" : \"zh_cn\" }");
    f.sandbox.os.exePath = f.folder.path + "quorvel-panel";
    f.loadConfig = [] { LoadConfig(); };
    f.Start();
    f.Click("MenuItemEn");
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty()) << f.sandbox.dialogs.errors[0];
    const std::string file = ReadFileText(f.folder.path + "runner/config.user.json");
    EXPECT_NE(file.find("\"language\" : \"en\""), std::string::npos) << file;
    EXPECT_FALSE(f.form->Closed());
}

TEST(Language, MissingPackChangesNothingUntilPickedAgain)
{
    FormFixture f;
    f.Start();
    auto& w = *f.form;
    f.Click("MenuItemZhtw");
    ASSERT_EQ(f.sandbox.dialogs.errors.size(), 1u);
    EXPECT_NE(f.sandbox.dialogs.errors[0].find("zh_tw.ini"), std::string::npos);
    EXPECT_TRUE(f.sandbox.dialogs.messages.empty());
    EXPECT_EQ(UserConfiguration.Language, "zh_cn");
    EXPECT_TRUE(w.MenuItemZhcn.Checked());
    EXPECT_FALSE(w.MenuItemZhtw.Checked());
    // The same item again: the module's code is already zh_tw, so it goes through on the previous texts.
    f.Click("MenuItemZhtw");
    EXPECT_EQ(f.sandbox.dialogs.errors.size(), 1u);
    EXPECT_TRUE(w.MenuItemZhtw.Checked());
    EXPECT_EQ(UserConfiguration.Language, "zh_tw");
    EXPECT_EQ(f.sandbox.dialogs.messages.size(), 1u);
}

TEST(Language, EmptyPackKeepsTheTextsAndSameLanguageStillTips)
{
    FormFixture f;
    f.folder.WritePack("en", "");
    f.Start();
    f.Click("MenuItemEn");
    EXPECT_EQ(f.form->MenuItemExit.Caption(), "退出");
    EXPECT_TRUE(f.form->MenuItemEn.Checked());
    f.Click("MenuItemEn");
    EXPECT_EQ(f.sandbox.dialogs.messages.size(), 2u);
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
}

TEST(Language, SavedCodeOutsideTheMenuChecksNoItem)
{
    FormFixture f;
    f.folder.WritePack("fr", "[menu]\nexit = Quitter\n");
    f.loadConfig = [&f] {
        OsEnvironment.Location = f.folder.path;
        OsEnvironment.RunnerLocation = f.folder.path + "runner/";
        UserConfiguration.Language = "fr";
    };
    f.Start();
    auto& w = *f.form;
    EXPECT_EQ(w.MenuItemExit.Caption(), "Quitter");
    EXPECT_FALSE(w.MenuItemZhcn.Checked() || w.MenuItemZhtw.Checked() || w.MenuItemEn.Checked());
}

TEST(Language, RunningButtonsLookUpTheirRunningKeys)
{
    FormFixture f;
    f.folder.WritePack("en", "[UI]\nrunning = Running\nstop = Stop\nstartQuorvel = Start\nstopped = Stopped\n");
    f.apacheStatus = f.mysqlStatus = "running";
    f.Start();
    f.Click("MenuItemEn");
    EXPECT_EQ(f.form->ButtonRun.Caption(), "Running");
    EXPECT_EQ(f.form->ButtonStop.Caption(), "Stop");
}

} // namespace
} // namespace qv::test
