// The scheduled backup's menu items: the settings asked in three questions (asked again until answered right,
// nothing saved on a cancel) and the restore's steps in their order, with what stops it early.
#include <gtest/gtest.h>

#include "formfixture.h"

namespace qv::test {
namespace {

// Adds scripted backup actions that log to backupCalls, so a test reads the backup and restore
// steps in their order apart from the service calls in calls.
struct BackupForm : FormFixture {
    std::vector<std::string> backupCalls;
    BackupSchedule saved;
    bool setAsideOk = true;
    RestoreLoad load;
    std::vector<BackupRecord> backups;

    BackupForm()
    {
        // The services' records follow their stops and starts, as the real service module keeps them.
        actions.StopService = [stop = actions.StopService](ServerRecord& server, AfterStop after) {
            const bool ok = stop(server, after);
            if (ok)
                server.Status = ServiceState::Stopped;
            return ok;
        };
        actions.RestartService = [restart = actions.RestartService](ServerRecord& server, IfMissing ifMissing,
                                                                    Attempt attempt) {
            StartOutcome out = restart(server, ifMissing, attempt);
            if (out.running)
                server.Status = ServiceState::Running;
            return out;
        };
        actions.ReadBackupSchedule = [] { return BackupSchedule{}; };
        actions.SaveBackupSchedule = [this](const BackupSchedule& s, int&) {
            backupCalls.push_back("save");
            saved = s;
            return true;
        };
        actions.SetBackupSchedule = [this](bool on) {
            backupCalls.push_back(on ? "schedule on" : "schedule off");
            ScheduleOutcome out;
            out.result = ScheduleOutcome::Result::Registered;
            return out;
        };
        actions.ListBackups = [this] { return backups; };
        actions.PlanRestore = [this](const std::string& which) {
            backupCalls.push_back("plan " + which);
            RestorePlan plan;
            plan.record.name = which;
            plan.setAsideFolder = "/env/mysql/data.before-restore-20261217-120000";
            return plan;
        };
        actions.SetAsideDataFolder = [this](const RestorePlan&, int& error) {
            // calls.back() is the last service call at this moment, so "set aside (stop mysqlqv)"
            // shows MySQL was stopped just before; calls is never empty here because Start has
            // already recorded "load" and "init".
            backupCalls.push_back("set aside (" + calls.back() + ")");
            error = setAsideOk ? 0 : 13;
            return setAsideOk;
        };
        actions.LoadBackupIntoServer = [this](const RestorePlan&) {
            // Likewise "load (check)" shows that the readiness check came right before the backup
            // was loaded.
            backupCalls.push_back("load (" + calls.back() + ")");
            return load;
        };
        actions.NewerInSetAside = [this](const RestorePlan&) {
            backupCalls.push_back("newer");
            return std::vector<std::string>{"quorvel/zt_task"};
        };
        actions.BindBackupItems = BindBackupMenu;
        // Made again so that the form is built with the actions set above; the fixture's form was
        // made before these replacements.
        form = std::make_unique<TMainForm>(actions);
        // load is read through this at each LoadBackupIntoServer call, so setting it after the
        // form is made still counts: by default a loaded backup that matches, and a test may
        // change it before a click.
        load.loaded = true;
        load.matches = true;
    }
    // Each text is queued as an accepted input answer, taken in order by the next input boxes.
    void Answer(std::initializer_list<const char*> inputs)
    {
        for (const char* text : inputs)
            sandbox.dialogs.inputAnswers.push_back({true, text});
    }
};

TEST(MainFormBackup, SettingsAreAskedUntilRightSavedAndRegistered)
{
    BackupForm f;
    f.Start();
    ASSERT_TRUE(f.form->MenuItemBackupSettings.Visible());
    // Traced: "25:00" is refused, " 03:15 " is taken as minute 195, "/mnt/backups" is the target,
    // "7 x" is refused, "5, 2, 6" are the daily, weekly and monthly counts; five questions, two
    // refusals said.
    f.Answer({"25:00", " 03:15 ", "/mnt/backups", "7 x", "5, 2, 6"});
    f.sandbox.dialogs.yesNoAnswers = {true};
    f.Click("MenuItemBackupSettings");
    EXPECT_EQ(f.sandbox.dialogs.inputs.size(), 5u);
    EXPECT_EQ(f.sandbox.dialogs.messages.size(), 2u) << "each wrong answer is said";
    EXPECT_EQ(f.backupCalls, (std::vector<std::string>{"save", "schedule on"}));
    EXPECT_EQ(f.saved.minuteOfDay, 3 * 60 + 15);
    EXPECT_EQ(f.saved.target, "/mnt/backups");
    EXPECT_EQ(std::vector<int>({f.saved.keepDaily, f.saved.keepWeekly, f.saved.keepMonthly}),
              std::vector<int>({5, 2, 6}));

    // A cancel on any question saves nothing.
    f.backupCalls.clear();
    f.Answer({"04:00"});
    // A refused box cancels the second question, after the first was answered.
    f.sandbox.dialogs.inputAnswers.push_back({false, ""});
    f.Click("MenuItemBackupSettings");
    EXPECT_TRUE(f.backupCalls.empty());
}

TEST(MainFormBackup, RestoreStopsSetsAsideStartsLoadsAndNamesWhatIsNewer)
{
    BackupForm f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Start();
    BackupRecord failed, verified;
    failed.name = "20261217-023000";
    verified.name = "20261216-023000";
    verified.state = BackupState::Verified;
    f.backups = {failed, verified};
    f.restartAnswers = {true, true};
    f.sandbox.dialogs.inputAnswers.push_back({true, ""});
    f.sandbox.dialogs.yesNoAnswers = {true};
    // The newest verified one is offered; the answer is taken as given.
    f.sandbox.dialogs.inputAnswers.front().second = "20261216-023000";
    f.Click("MenuItemRestore");
    ASSERT_EQ(f.sandbox.dialogs.inputs.size(), 1u);
    // The offered list shows the verified backup on its own indented line.
    EXPECT_NE(f.sandbox.dialogs.inputs[0].find("\n    20261216-023000"), std::string::npos);
    EXPECT_EQ(f.sandbox.dialogs.inputs[0].find("20261217-023000"), std::string::npos) << "a failed run is no choice";
    EXPECT_EQ(f.backupCalls, (std::vector<std::string>{"plan 20261216-023000", "set aside (stop mysqlqv)",
                                                        "load (check)", "newer"}));
    // Both services are stopped, Apache first, then each is started once again after the load.
    EXPECT_EQ(f.Restarts(), (std::vector<std::string>{"stop apacheqv", "stop mysqlqv", "restart apacheqv 1",
                                                       "restart mysqlqv 1"}));
    const std::string panel = MessagePanelText();
    EXPECT_NE(panel.find("quorvel/zt_task"), std::string::npos) << panel;
}

TEST(MainFormBackup, RestoreEndsEarlyAndSaysWhy)
{
    struct Case {
        const char* name;
        bool yes;
        bool mysqlStops;
        bool setAsideOk;
        RestoreOutcome::Result result;
        std::vector<std::string> backupCalls;
    } cases[] = {
        {"declined", false, true, true, RestoreOutcome::Result::Declined, {"plan b"}},
        {"MySQL keeps running", true, false, true, RestoreOutcome::Result::NotStopped, {"plan b"}},
        {"data folder cannot be renamed", true, true, false, RestoreOutcome::Result::SetAsideFailed,
         {"plan b", "set aside (stop mysqlqv)"}},
    };
    // Each case gets a fresh fixture, so no answers or records carry over between cases.
    for (const Case& c : cases) {
        BackupForm f;
        f.apacheStatus = f.mysqlStatus = "running";
        f.Start();
        f.setAsideOk = c.setAsideOk;
        f.sandbox.dialogs.yesNoAnswers = {c.yes};
        if (!c.mysqlStops) {
            // Stops are asked Apache first, so the first answer lets Apache stop and the second
            // keeps MySQL running.
            f.stopAnswers = {true, false};
        }
        RestoreOutcome out;
        RunHandler([&] { out = f.form->RestoreBackup("b"); });
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(f.backupCalls, c.backupCalls) << c.name;
        // In every case the restore ends before starting MySQL again.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "restart mysqlqv 1"), 0) << c.name;
    }
}

TEST(MainFormBackup, WithoutTheActionsTheItemsAreNotThere)
{
    // A plain FormFixture sets neither the backup actions nor BindBackupItems, so both menu items
    // stay hidden.
    FormFixture f;
    f.Start();
    EXPECT_FALSE(f.form->MenuItemBackupSettings.Visible());
    EXPECT_FALSE(f.form->MenuItemRestore.Visible());
}

} // namespace
} // namespace qv::test
