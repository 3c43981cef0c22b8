// The watch of the services in the Windows build under Wine: the looks go through CreateProcessW and the Windows
// build's parsers to the test stand-in of sc, whose exit code tells a service that ended on its own (1067) from
// one stopped by "net stop" (0).
#include "panel_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/formdriver.h"
#include "app/statuspoll.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "support/interface_thread.h"

namespace qv::test {
namespace {

TEST(WineWatch, AServiceEndedOnItsOwnRaisesTheAlertAndComesBackWhenChosenANetStopDoesNot)
{
    PanelFolder p;
    p.Start();
    p.Click("ButtonRun");
    ASSERT_EQ(p.form->CurrentRunState(), RunState::Running) << MessagePanelText();

    ManualInterfaceThread ui;
    FormDriver driver(*p.form, ui.Seam());
    std::atomic<int> looks{0};
    const StatusPoll::Query query = StatusPoll::ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName,
                                                             OsEnvironment.Location, FolderLockFile());
    StatusPoll poll(
        *p.form, driver, ui.Seam(),
        [&] {
            ObservedServices seen = query();
            ++looks;
            return seen;
        },
        200);
    auto lookedTwice = [&] {
        const int from = looks;
        return ui.PumpUntil([&] { return looks >= from + 2 && !driver.Busy(); });
    };
    auto run = [&](const std::string& commandLine) {
        const ProcessOutput out = Os().RunProcess(commandLine, p.location, true, 30000);
        EXPECT_EQ(out.startError, 0) << commandLine;
    };
    // The stand-in's record rewritten as a service whose process ended without a stop (renamed into place, so
    // that a query at the same moment reads the old record or the new one).
    auto crash = [&](const std::string& name) {
        std::string record = ReplaceAll(p.Registration(name), "state=RUNNING\n", "state=STOPPED\n") + "exit=1067\n";
        const std::filesystem::path file = FsPath(p.state + "\\" + name + ".service");
        std::filesystem::path temporary = file;
        temporary += ".test";
        std::ofstream(temporary, std::ios::binary) << record;
        std::filesystem::rename(temporary, file);
    };
    const std::string alert = "服务 mysqlqv 意外停止（退出代码 1067）";
    ASSERT_TRUE(lookedTwice());
    p.NewPanelLines();

    // A stop asked for by "net stop" elsewhere: followed, no alert.
    run("net stop apacheqv");
    ASSERT_TRUE(ui.PumpUntil([&] { return p.form->CurrentRunState() == RunState::Stopped; }));
    run("net start apacheqv");
    ASSERT_TRUE(ui.PumpUntil([&] { return p.form->CurrentRunState() == RunState::Running; }));
    ASSERT_TRUE(lookedTwice());
    EXPECT_EQ(MessagePanelText().find("意外停止"), std::string::npos) << MessagePanelText();
    EXPECT_EQ(p.form->Balloon().serial, 0);

    // Ended on its own: the alert and the balloon.
    crash("mysqlqv");
    ASSERT_TRUE(ui.PumpUntil([&] { return MessagePanelText().find(alert) != std::string::npos; }))
        << MessagePanelText();
    EXPECT_EQ(p.form->Balloon().serial, 1);
    EXPECT_EQ(p.form->CurrentRunState(), RunState::Stopped);
    EXPECT_EQ(MessagePanelText().find("服务 mysqlqv 已不再运行"), std::string::npos) << MessagePanelText();

    // With restarts chosen, the stand-in's "net start" brings it back and the window says Running.
    UserConfiguration.RestartOnFailure = true;
    run("net start mysqlqv");
    ASSERT_TRUE(ui.PumpUntil([&] { return p.form->CurrentRunState() == RunState::Running; }));
    ASSERT_TRUE(lookedTwice());
    p.NewPanelLines();
    crash("mysqlqv");
    ASSERT_TRUE(ui.PumpUntil([&] {
        return MessagePanelText().find("服务 mysqlqv 已重新启动。") != std::string::npos && !driver.Busy();
    })) << MessagePanelText();
    EXPECT_NE(p.Registration("mysqlqv").find("state=RUNNING\n"), std::string::npos);
    EXPECT_EQ(p.form->CurrentRunState(), RunState::Running);
    EXPECT_EQ(p.form->Balloon().serial, 2);
}

} // namespace
} // namespace qv::test
