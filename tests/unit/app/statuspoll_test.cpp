// The window following the services between clicks: what a look at them changes in the form, and the watch that
// takes the looks beside the window and drops one that work came between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/formdriver.h"
#include "app/statuspoll.h"
#include "formfixture.h"
#include "support/interface_thread.h"

namespace qv::test {
namespace {

constexpr ServiceState kRun = ServiceState::Running, kStop = ServiceState::Stopped, kUnknown = ServiceState::Unknown,
                       kMissing = ServiceState::Missing;

TEST(ServicesObserved, TheWindowFollowsWhatWasSeenWhileNoWorkRuns)
{
    struct Case {
        const char* what;
        RunState before;
        ServiceState apache, mysql;
        RunState after;
        std::vector<std::string> lines; // what the panel gained, the empty line before included
    };
    const Case cases[] = {
        {"MySQL died",
         RunState::Running,
         kRun,
         kStop,
         RunState::Stopped,
         {"", "服务 mysqlqv 已不再运行：它在本程序之外被停止，或其服务器已退出。"}},
        {"both stopped elsewhere",
         RunState::Running,
         kStop,
         kMissing,
         RunState::Stopped,
         {"", "服务 apacheqv 已不再运行：它在本程序之外被停止，或其服务器已退出。",
          "服务 mysqlqv 已不再运行：它在本程序之外被停止，或其服务器已退出。"}},
        {"both started elsewhere",
         RunState::Stopped,
         kRun,
         kRun,
         RunState::Running,
         {"", "两个服务都在运行；它们是在本程序之外启动的。"}},
        {"still running", RunState::Running, kRun, kRun, RunState::Running, {}},
        {"one started elsewhere", RunState::Stopped, kRun, kStop, RunState::Stopped, {}},
        {"a service pending", RunState::Running, kRun, kUnknown, RunState::Running, {}},
        {"a start in progress", RunState::Starting, kStop, kStop, RunState::Starting, {}},
        {"a stop in progress", RunState::Stopping, kRun, kRun, RunState::Stopping, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.Start();
        f.form->SetRunState(c.before);
        ClearMessagePanel();
        f.form->ServicesObserved(c.apache, c.mysql);
        EXPECT_EQ(f.form->CurrentRunState(), c.after);
        // Each message starts a new line: what the cleared panel gained begins with that break.
        std::vector<std::string> gained = f.PanelLines();
        if (!gained.empty())
            gained.erase(gained.begin());
        EXPECT_EQ(gained, c.lines);
        // The buttons are drawn from the state: Run is offered exactly when the window says Stopped.
        EXPECT_EQ(f.form->ButtonRun.Enabled(), c.after == RunState::Stopped);
    }
}

// A query the test answers and counts, on the watch's thread.
struct ScriptedQuery {
    std::mutex mutex;
    ObservedServices answer{kRun, kRun};
    std::atomic<int> asked{0};
    StatusPoll::Query Seam()
    {
        return [this] {
            ++asked;
            std::lock_guard<std::mutex> lock(mutex);
            return answer;
        };
    }
    void Answer(ServiceState apache, ServiceState mysql)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = {apache, mysql};
    }
};

TEST(StatusPoll, ALookReachesTheWindowAndOneTakenAcrossWorkIsDropped)
{
    FormFixture f;
    f.Start();
    f.form->SetRunState(RunState::Running);
    ManualInterfaceThread ui;
    FormDriver driver(*f.form, ui.Seam());
    ScriptedQuery query;
    query.Answer(kRun, kStop);
    {
        StatusPoll poll(*f.form, driver, ui.Seam(), query.Seam(), 5);
        ASSERT_TRUE(ui.PumpUntil([&] { return f.form->CurrentRunState() == RunState::Stopped; }));

        // Work that runs while the services are looked at: no look is applied during it, and the state the work
        // leaves stands although the looks said otherwise before it.
        query.Answer(kRun, kRun);
        std::atomic<bool> release{false};
        f.duringRestart = [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        f.restartAnswers = {false, false};
        ASSERT_TRUE(driver.Choose("ButtonRun"));
        const int askedBefore = query.asked;
        // The watch keeps its pace while the work runs, but asks nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(query.asked, askedBefore);
        release = true;
        ASSERT_TRUE(ui.PumpUntil([&] { return !driver.Busy(); }));
        EXPECT_EQ(f.form->CurrentRunState(), RunState::Stopped); // the failed start said so itself
        // After the work, a new look applies: the services run (started elsewhere).
        ASSERT_TRUE(ui.PumpUntil([&] { return f.form->CurrentRunState() == RunState::Running; }));
    }
    // The watch is gone: looks still queued are dropped, nothing changes any more.
    query.Answer(kStop, kStop);
    ui.PumpUntil([] { return false; }, nullptr, 10, std::chrono::milliseconds(50));
    EXPECT_EQ(f.form->CurrentRunState(), RunState::Running);
}

} // namespace
} // namespace qv::test
