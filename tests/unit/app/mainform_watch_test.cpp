// The watch's alert: a service that ran at the last look and now reads stopped with a failure's exit code was not
// stopped by anybody's Stop; the panel says so with its report, the tray icon gets a balloon, and the service is
// started again when the user chose that. Planned changes (work of the panel between the looks, a Stop, another
// program holding the folder) raise nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/statuspoll.h"
#include "core/text.h"
#include "formfixture.h"

namespace qv::test {
namespace {

constexpr ServiceState kUp = ServiceState::Running, kDown = ServiceState::Stopped, kPending = ServiceState::Unknown;
constexpr int kCrashed = ServiceProcessAborted;

ObservedServices WatchLook(ServiceState apache, ServiceState mysql, int mysqlExit = 0, bool planned = false)
{
    ObservedServices seen{apache, mysql};
    seen.mysqlExit = mysqlExit;
    seen.plannedElsewhere = planned;
    return seen;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (Contains(line, part))
            return true;
    return false;
}

TEST(ServicesWatched, OnlyAStopWithoutAStopRaisesTheAlert)
{
    struct Step {
        ObservedServices seen;
        bool continuous;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool alert;
    };
    const Case cases[] = {
        {"MySQL killed between two looks",
         {{WatchLook(kUp, kUp), true}, {WatchLook(kUp, kDown, kCrashed), true}},
         true},
        {"through a pending look",
         {{WatchLook(kUp, kUp), true}, {WatchLook(kUp, kPending), true}, {WatchLook(kUp, kDown, kCrashed), true}},
         true},
        {"stopped as asked (exit code 0)", {{WatchLook(kUp, kUp), true}, {WatchLook(kUp, kDown, 0), true}}, false},
        {"the panel's work came between the looks",
         {{WatchLook(kUp, kUp), true}, {WatchLook(kUp, kDown, kCrashed), false}},
         false},
        {"quorvelctl held the folder",
         {{WatchLook(kUp, kUp), true}, {WatchLook(kUp, kDown, kCrashed, true), true}},
         false},
        {"it was not running before",
         {{WatchLook(kUp, kDown, 0), true}, {WatchLook(kUp, kDown, kCrashed), true}},
         false},
        {"the first look of the watch", {{WatchLook(kUp, kDown, kCrashed), true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.Start();
        f.form->SetRunState(RunState::Running);
        ClearMessagePanel();
        std::vector<ServerKind> restart;
        for (const Step& step : c.steps)
            restart = f.form->ServicesWatched(step.seen, step.continuous);
        const std::vector<std::string> lines = f.PanelLines();
        EXPECT_EQ(HasLine(lines, "服务 mysqlqv 意外停止（退出代码 1067）"), c.alert);
        EXPECT_EQ(f.form->Balloon().serial, c.alert ? 1 : 0);
        EXPECT_TRUE(restart.empty()); // the user did not choose restarts
        // A stopped service is followed either way; the alert replaces the general line, never both.
        EXPECT_EQ(HasLine(lines, "服务 mysqlqv 已不再运行"), !c.alert);
    }
}

TEST(ServicesWatched, TheChosenRestartIsAskedAtMostThreeTimesAnHourAndStartsOnlyAStoppedService)
{
    FormFixture f;
    f.Start();
    UserConfiguration.RestartOnFailure = true;
    f.form->SetRunState(RunState::Running);
    std::vector<std::vector<ServerKind>> asked;
    for (int crash = 0; crash < TMainForm::kRestartsPerHour + 1; ++crash) {
        f.form->ServicesWatched(WatchLook(kUp, kUp), true);
        asked.push_back(f.form->ServicesWatched(WatchLook(kUp, kDown, kCrashed), true));
        if (crash == 0) {
            EXPECT_TRUE(Contains(f.form->Balloon().text, "正在重新启动它"));
        }
    }
    for (int i = 0; i < TMainForm::kRestartsPerHour; ++i)
        EXPECT_EQ(asked[i], std::vector<ServerKind>{ServerKind::Mysql}) << i;
    EXPECT_TRUE(asked.back().empty());
    EXPECT_TRUE(HasLine(f.PanelLines(), "这次不再重启"));
    EXPECT_FALSE(Contains(f.form->Balloon().text, "正在重新启动它"));

    // The restart itself: MySQL still stopped, Apache running; the start succeeds and the window says Running.
    f.apacheStatus = "running";
    f.mysqlStatus = "stopped";
    ApacheConfig.Status = kUp;
    f.restartAnswers = {true};
    f.calls.clear();
    f.form->RestartAfterUnexpectedStop(ServerKind::Mysql);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"status mysqlqv", "restart mysqlqv noinstall 1"}));
    EXPECT_EQ(f.form->CurrentRunState(), RunState::Running);
    EXPECT_TRUE(HasLine(f.PanelLines(), "服务 mysqlqv 已重新启动。"));

    // Started meanwhile by somebody else: nothing is started twice.
    f.mysqlStatus = "running";
    f.calls.clear();
    f.form->RestartAfterUnexpectedStop(ServerKind::Mysql);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"status mysqlqv"}));

    // A restart that fails says so in a balloon too.
    f.mysqlStatus = "stopped";
    f.restartAnswers = {false};
    const int balloons = f.form->Balloon().serial;
    f.form->RestartAfterUnexpectedStop(ServerKind::Mysql);
    EXPECT_EQ(f.form->Balloon().serial, balloons + 1);
    EXPECT_TRUE(HasLine(f.PanelLines(), "服务 mysqlqv 没能重新启动"));
}

TEST(ServicesWatched, TheMenuItemTogglesTheChoiceAndShowsIt)
{
    FormFixture f;
    f.Start();
    ASSERT_FALSE(UserConfiguration.RestartOnFailure);
    EXPECT_EQ(f.form->MenuItemRestartOnFailure.Parent, "MenuItemService");
    EXPECT_FALSE(f.form->MenuItemRestartOnFailure.Checked());
    f.Click("MenuItemRestartOnFailure");
    EXPECT_TRUE(UserConfiguration.RestartOnFailure);
    EXPECT_TRUE(f.form->MenuItemRestartOnFailure.Checked());
    f.Click("MenuItemRestartOnFailure");
    EXPECT_FALSE(UserConfiguration.RestartOnFailure);
    EXPECT_FALSE(f.form->MenuItemRestartOnFailure.Checked());
}

} // namespace
} // namespace qv::test
