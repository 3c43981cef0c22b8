// The panel started with the system: the Service menu's option registers (or removes) the start at logon and keeps
// the choice; started with "--tray --after-boot" the window hides in the tray and, once the services run or the
// wait has passed, says once what did not come back after the system started and why, in a line and a balloon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/statuspoll.h"
#include "core/text.h"
#include "platform/files.h"
#include "formfixture.h"

namespace qv::test::afterlogon {
namespace {

constexpr ServiceState kUp = ServiceState::Running, kDown = ServiceState::Stopped;
constexpr double kSecond = 1.0 / (24 * 60 * 60);

bool HasLine(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (Contains(line, part))
            return true;
    return false;
}

TEST(StartWithSystem, TheMenuItemRegistersOrRemovesTheStartAndShowsTheChoice)
{
    FormFixture f;
    std::vector<bool> asked;
    bool succeeds = true;
    f.actions.SetLogonStart = [&](bool on) {
        asked.push_back(on);
        LogonStartOutcome out;
        out.done = succeeds;
        out.where = "/home/u/.config/autostart/quorvel-panel-0123abcd.desktop";
        if (!succeeds)
            out.toolLines = {"ERROR: Access is denied."};
        return out;
    };
    f.form = std::make_unique<TMainForm>(f.actions);
    f.Start();
    EXPECT_EQ(f.form->MenuItemStartWithSystem.Parent, "MenuItemService");
    EXPECT_TRUE(f.form->MenuItemStartWithSystem.Visible());
    EXPECT_FALSE(f.form->MenuItemStartWithSystem.Checked());

    f.Click("MenuItemStartWithSystem");
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(UserConfiguration.StartWithSystem);
    EXPECT_TRUE(f.form->MenuItemStartWithSystem.Checked());
    EXPECT_TRUE(HasLine(f.PanelLines(),
                        "控制面板将随系统启动并显示在托盘中（" + DisplayPath("/home/u/.config/autostart/")));

    // A refusal leaves the choice as it was and says the tool's words.
    succeeds = false;
    f.Click("MenuItemStartWithSystem");
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(UserConfiguration.StartWithSystem);
    EXPECT_TRUE(f.form->MenuItemStartWithSystem.Checked());
    EXPECT_TRUE(HasLine(f.PanelLines(), "ERROR: Access is denied."));

    succeeds = true;
    f.Click("MenuItemStartWithSystem");
    EXPECT_FALSE(UserConfiguration.StartWithSystem);
    EXPECT_FALSE(f.form->MenuItemStartWithSystem.Checked());

    // A program without the registration has no such item.
    FormFixture without;
    without.Start();
    EXPECT_FALSE(without.form->MenuItemStartWithSystem.Visible());
}

TEST(StartWithSystem, StartedWithTheArgumentsTheWindowStartsInTheTray)
{
    const struct {
        std::vector<std::string> arguments;
        bool inTray, afterLogon;
    } cases[] = {
        {{}, false, false},
        {{"--tray"}, true, false},
        {{"--tray", "--after-boot"}, true, true},
        {{"--after-boot"}, false, true},
        {{"--traylike", "tray"}, false, false},
    };
    for (const auto& c : cases) {
        const TMainForm::StartOptions options = TMainForm::ParseStartArguments(c.arguments);
        EXPECT_EQ(options.inTray, c.inTray);
        EXPECT_EQ(options.afterLogon, c.afterLogon);
    }

    for (bool inTray : {false, true}) {
        SCOPED_TRACE(inTray);
        FormFixture f;
        f.form->SetStartOptions({inTray, inTray});
        RunHandler([&] { f.form->FormCreate(); });
        f.form->ShowAtStart();
        EXPECT_EQ(f.form->Presents(true), inTray ? Presentation::InTray : Presentation::Normal);
        // Without a notification area the window stays findable on the taskbar.
        EXPECT_EQ(f.form->Presents(false), inTray ? Presentation::Minimized : Presentation::Normal);
        EXPECT_EQ(f.form->TrayIcon1.Visible(), inTray);
        // The captions are in the saved language although the window has not shown.
        EXPECT_EQ(f.form->MenuItemStartWithSystem.Caption(), "随系统启动控制面板（在托盘中）");
        // From the tray the window comes back as usual.
        f.form->TrayIcon1Click();
        EXPECT_EQ(f.form->Presents(true), Presentation::Normal);
    }
}

TEST(AfterLogon, TheCheckWaitsForBothServicesOrTheBoundAndRunsOnce)
{
    const struct {
        const char* what;
        TMainForm::StartOptions options;
        ObservedServices seen;
        double after; // seconds since the start
        bool due;
    } cases[] = {
        {"both run", {true, true}, {kUp, kUp}, 1, true},
        {"MySQL not yet, within the wait", {true, true}, {kUp, kDown}, 119, false},
        {"MySQL not yet, past the wait", {true, true}, {kUp, kDown}, 121, true},
        {"not started at logon", {true, false}, {kUp, kUp}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.form->SetStartOptions(c.options);
        f.sandbox.os.now += c.after * kSecond;
        EXPECT_EQ(f.form->AfterLogonCheckDue(c.seen), c.due);
        // Once only.
        EXPECT_FALSE(f.form->AfterLogonCheckDue(c.seen));
    }
    // A form whose start options were never set (quorvelctl, a front end started by the user) never checks.
    FormFixture plain;
    plain.sandbox.os.now += 3600 * kSecond;
    EXPECT_FALSE(plain.form->AfterLogonCheckDue({kUp, kUp}));
    EXPECT_FALSE(plain.form->AfterLogonCheckDue({kUp, kDown}));
}

TEST(AfterLogon, SaysWhatDidNotComeBackAndWhyAllWellIsOneLine)
{
    const struct {
        const char* what;
        const char* apache;
        const char* mysql;
        Readiness answers;
        std::vector<std::string> reported; // services whose failure report was given
        const char* missing;               // the summary's list; empty: all well
    } cases[] = {
        {"all well", "running", "running", {true, true, true}, {}, ""},
        {"MySQL did not start", "running", "stopped", {true, true, true}, {"mysqlqv"}, "MySQL (mysqlqv)"},
        {"both down", "stopped", "stopped", {}, {"apacheqv", "mysqlqv"}, "Apache (apacheqv), MySQL (mysqlqv)"},
        {"running, but the product fails", "running", "running", {false, false, true}, {}, "产品, phpMyAdmin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        std::vector<std::string> reported;
        int checks = 0;
        f.actions.ReportNotBack = [&](const ServerRecord& server, const std::string& headline) {
            reported.push_back(server.ServiceName);
            AddMessage(headline);
        };
        f.actions.CheckWhatAnswers = [&] {
            ++checks;
            return c.answers;
        };
        f.form = std::make_unique<TMainForm>(f.actions);
        f.Start();
        f.apacheStatus = c.apache;
        f.mysqlStatus = c.mysql;
        ClearMessagePanel();
        f.form->CheckAfterLogon();
        std::vector<std::string> lines;
        for (const std::string& line : f.PanelLines())
            if (!line.empty())
                lines.push_back(line);
        EXPECT_EQ(reported, c.reported);
        // The servers are asked only when both services run.
        EXPECT_EQ(checks, c.reported.empty() ? 1 : 0);
        if (std::string(c.missing).empty()) {
            EXPECT_EQ(lines.size(), 1u) << MessagePanelText();
            EXPECT_TRUE(HasLine(lines, "系统启动后一切正常")) << MessagePanelText();
            EXPECT_EQ(f.form->Balloon().serial, 0);
        } else {
            for (const std::string& service : c.reported)
                EXPECT_TRUE(HasLine(lines, "系统启动后服务 " + service + " 没有运行")) << MessagePanelText();
            EXPECT_EQ(lines.back(), std::string("系统启动后没有恢复：") + c.missing + "。原因见上面的几行。");
            EXPECT_EQ(f.form->Balloon().serial, 1);
            EXPECT_EQ(f.form->Balloon().text, std::string("系统启动后没有恢复：") + c.missing + "。");
        }
    }
}

} // namespace
} // namespace qv::test::afterlogon
