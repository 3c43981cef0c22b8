// Long work on the worker: the same lines as the handlers run in place, the interface thread free meanwhile,
// events during the work queued in order, questions asked on the interface thread, a close that waits for the
// work.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/formdriver.h"
#include "support/interface_thread.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/settings.h"
#include "formfixture.h"
#include "platform/files.h"
#include "platform/folderlock.h"

namespace qv::test {
namespace {

// With the shipped packs and config.ini and the real settings store, like the program.
struct DriverFixture : FormFixture {
    ManualInterfaceThread ui;
    std::unique_ptr<FormDriver> driver;

    DriverFixture()
    {
        namespace fs = std::filesystem;
        fs::copy(QV_SOURCE_DIR "/runner/languages", folder.path + "runner/languages",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        fs::copy_file(QV_SOURCE_DIR "/runner/config.ini", folder.path + "runner/config.ini");
        folder.Write("runner/config.user.json", "{ \"language\" : \"zh_cn\" }");
        sandbox.os.exePath = folder.path + "quorvel-panel";
        loadConfig = [] { LoadConfig(); };
    }

    void Open()
    {
        Start();
        driver = std::make_unique<FormDriver>(*form, ui.Seam());
    }
    void WaitForWorkEnd() { ASSERT_TRUE(ui.PumpUntil([&] { return !driver->Busy(); })) << "the work did not end"; }
};

struct Flow {
    const char* name;
    std::deque<bool> restarts;
    const char* apacheStatus;
    const char* control;
};

void PrintTo(const Flow& flow, std::ostream* out)
{
    *out << flow.name;
}

class WorkerLines : public ::testing::TestWithParam<Flow> {};

// The lines of each flow, run through the worker, are those of the handler run in place, in order and text.
TEST_P(WorkerLines, AreTheLinesOfTheHandlerRunInPlace)
{
    const Flow& flow = GetParam();
    std::vector<std::string> inPlace;
    // Each run has a program folder of its own, which a failed start's report line names.
    auto lines = [](const DriverFixture& f) {
        // As the panel shows it (on Windows with "\\" and the system's spelling) and as the records keep it.
        const std::string text = ReplaceAll(MessagePanelText(), DisplayPath(f.folder.path), "<folder>/");
        return SplitLines(ReplaceAll(text, f.folder.path, "<folder>/"));
    };
    {
        DriverFixture f;
        f.apacheStatus = f.mysqlStatus = flow.apacheStatus;
        f.Start();
        f.restartAnswers = flow.restarts;
        f.Click(flow.control);
        inPlace = lines(f);
    }
    DriverFixture f;
    f.apacheStatus = f.mysqlStatus = flow.apacheStatus;
    f.Open();
    f.restartAnswers = flow.restarts;
    ASSERT_TRUE(f.driver->Choose(flow.control));
    EXPECT_TRUE(f.driver->Busy());
    f.WaitForWorkEnd();
    EXPECT_EQ(lines(f), inPlace);
}

INSTANTIATE_TEST_SUITE_P(Flows, WorkerLines,
                         ::testing::Values(Flow{"Run", {true, true}, "stopped", "ButtonRun"},
                                           Flow{"FailedRun", {true, false, false}, "stopped", "ButtonRun"},
                                           Flow{"Stop", {}, "running", "ButtonStop"}),
                         [](const ::testing::TestParamInfo<Flow>& row) { return std::string(row.param.name); });

// Another program (quorvelctl) holding the program folder's lock: a Run waits its bound, then says so and does not
// run; once the lock is free the next Run runs.
TEST(FormDriver, RunWhileAnotherProgramHoldsTheFolderSaysSoAndDoesNotRun)
{
    DriverFixture f;
    f.apacheStatus = f.mysqlStatus = "stopped";
    f.Open();
    f.driver->clickLockWaitMs = 300;
    f.calls.clear();
    {
        FolderLock other;
        ASSERT_EQ(other.Acquire(f.folder.path + "runner/quorvel.lock", 0), FolderLock::Outcome::Held);
        ASSERT_TRUE(f.driver->Choose("ButtonRun"));
        f.WaitForWorkEnd();
        EXPECT_TRUE(f.calls.empty());
        const std::vector<std::string> lines = f.PanelLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "另一个程序（控制面板或 quorvelctl）正在操作此程序目录，本次操作没有执行，请稍后重试。");
        EXPECT_TRUE(f.form->ButtonRun.Enabled());
    }
    f.restartAnswers = {true, true};
    ASSERT_TRUE(f.driver->Choose("ButtonRun"));
    f.WaitForWorkEnd();
    EXPECT_FALSE(f.calls.empty());
    EXPECT_FALSE(f.form->ButtonRun.Enabled());
}

// The wait is a wait: a lock that its holder lets go while a Run waits for it is taken, and the Run runs.
TEST(FormDriver, RunTakesALockReleasedWhileItWaits)
{
    DriverFixture f;
    f.apacheStatus = f.mysqlStatus = "stopped";
    f.Open();
    f.calls.clear();
    FolderLock other;
    ASSERT_EQ(other.Acquire(f.folder.path + "runner/quorvel.lock", 0), FolderLock::Outcome::Held);
    f.restartAnswers = {true, true};
    ASSERT_TRUE(f.driver->Choose("ButtonRun"));
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // well inside the panel's wait
        other.Release();
    });
    f.WaitForWorkEnd();
    holder.join();
    EXPECT_FALSE(f.calls.empty());
    EXPECT_FALSE(f.form->ButtonRun.Enabled());
}

// The start-up: the window shows after the settings part, before the commands, which run on the worker; the
// lines and the captions are those of the start-up run in place.
TEST(FormDriver, StartUpShowsTheWindowThenRunsItsCommandsOnTheWorker)
{
    std::vector<std::string> inPlace;
    std::string captionInPlace;
    {
        DriverFixture f;
        f.Start();
        inPlace = f.PanelLines();
        captionInPlace = f.form->Caption();
    }
    DriverFixture f;
    f.driver = std::make_unique<FormDriver>(*f.form, f.ui.Seam());
    std::vector<std::string> linesAtShowing;
    std::vector<std::string> callsAtShowing;
    ASSERT_TRUE(f.driver->StartUp([&] {
        linesAtShowing = f.PanelLines();
        callsAtShowing = f.calls;
        f.form->SetVisible(true);
        RunHandler([&] { f.form->FormShow(); });
    }));
    EXPECT_TRUE(f.driver->Busy());
    f.WaitForWorkEnd();
    ASSERT_FALSE(linesAtShowing.empty()); // the title line
    EXPECT_EQ(callsAtShowing, std::vector<std::string>{"load"});
    EXPECT_EQ(f.calls, (std::vector<std::string>{"load", "init"}));
    EXPECT_EQ(f.PanelLines(), inPlace);
    EXPECT_EQ(f.form->Caption(), captionInPlace);
}

// Holds the work at a point until the test lets it go on: the worker calls Hold, which notes what it sees
// there at its first pass only (later passes go straight on); the test waits until it is reached, then
// releases it. Every wait is bounded.
class Gate {
public:
    void Hold(const std::function<void()>& note)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (reached_)
            return;
        note();
        reached_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::minutes(2), [&] { return release_; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::minutes(2), [&] { return reached_; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            release_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool release_ = false;
};

TEST(FormDriver, WhileWorkRunsTheInterfaceThreadIsFreeAndEventsWaitTheirTurn)
{
    DriverFixture f;
    f.Open();
    const std::thread::id interfaceThread = std::this_thread::get_id();

    // The work holds at its first service call until the test lets it go on.
    Gate gate;
    std::thread::id workThread;
    f.duringRestart = [&] { gate.Hold([&] { workThread = std::this_thread::get_id(); }); };
    f.restartAnswers = {true, true};
    ASSERT_TRUE(f.driver->Choose("ButtonRun"));
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_NE(workThread, interfaceThread);
    // Meanwhile: the started Run's button is disabled and refused; a language change waits for the work; so
    // does the close, and the panel says so at once.
    EXPECT_TRUE(f.driver->Busy());
    EXPECT_FALSE(f.driver->Choose("ButtonRun"));
    EXPECT_TRUE(f.driver->Choose("MenuItemEn"));
    f.driver->RequestClose();
    EXPECT_EQ(f.PanelLines().back(), "当前操作结束后窗口将关闭。");
    EXPECT_FALSE(f.form->Closed());
    EXPECT_EQ(f.form->ButtonRun.Caption(), "正在启动");
    gate.Release();
    f.WaitForWorkEnd();

    // Then, in order: the Run ended running, the language changed, the window closed with the settings saved.
    EXPECT_EQ(f.form->ButtonRun.Caption(), "Running");
    EXPECT_TRUE(f.form->Closed());
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("\"en\""), std::string::npos);
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("LastRunTime"), std::string::npos);
}

// The readiness check of a Run runs on the worker, in the same piece of work, once the window shows Running; the
// interface thread stays free meanwhile and the Run's lines, the check's included, are those run in place.
TEST(FormDriver, ReadinessIsCheckedOnTheWorkerOnceTheWindowShowsRunning)
{
    DriverFixture f;
    f.Open();
    Gate gate;
    bool onWorker = false;
    std::string caption;
    const std::thread::id interfaceThread = std::this_thread::get_id();
    f.readiness = [&] {
        gate.Hold([&] {
            onWorker = f.driver->OnWorkerThread() && std::this_thread::get_id() != interfaceThread;
            caption = f.form->ButtonRun.Caption() + (f.form->ButtonStop.Enabled() ? " stop" : "");
        });
    };
    f.restartAnswers = {true, true};
    ASSERT_TRUE(f.driver->Choose("ButtonRun"));
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(caption, "正在运行 stop");
    EXPECT_TRUE(f.driver->Busy());
    EXPECT_FALSE(f.driver->Choose("ButtonRun")); // the window is live: a click is answered (refused) at once
    gate.Release();
    f.WaitForWorkEnd();
    const std::vector<std::string> lines = f.PanelLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "check");
}

// The user's session ends while a Run holds on the worker: the settings are saved as they stood when the work
// began, and nothing the worker reads is released under it (run under the sanitizer build, a use of the released
// reader is an error there).
TEST(FormDriver, SessionEndDuringWorkSavesAndLeavesTheWorkersSettingsInPlace)
{
    DriverFixture f;
    f.Open();
    Gate gate;
    TIniFile* readerInUse = nullptr;
    std::string readAfter;
    f.duringRestart = [&] {
        gate.Hold([&] {
            readerInUse = ProductSettings();
            UserConfiguration.ApachePort = 8081; // the work moves the port; not final before it ends
        });
        if (readerInUse)
            readAfter = readerInUse->ReadValue("product/id", "none");
    };
    f.restartAnswers = {true, true};
    const std::string userFile = f.folder.path + "runner/config.user.json";
    ASSERT_EQ(ReadFileText(userFile).find("LastRunTime"), std::string::npos);
    ASSERT_TRUE(f.driver->Choose("ButtonRun"));
    ASSERT_TRUE(gate.WaitReached());
    ASSERT_NE(readerInUse, nullptr);

    f.driver->EndSession();
    const std::string saved = ReadFileText(userFile);
    EXPECT_NE(saved.find("LastRunTime"), std::string::npos);
    EXPECT_NE(saved.find("\"apache\" : { \"port\" : 80 }"), std::string::npos) << saved;
    EXPECT_EQ(ProductSettings(), readerInUse);
    EXPECT_NE(UserSettingsStore(), nullptr);

    gate.Release();
    f.WaitForWorkEnd();
    EXPECT_EQ(readAfter, "quorvel");
    EXPECT_EQ(f.form->ButtonRun.Caption(), "正在运行");
}

// A command whose output has tens of thousands of lines, drawn through a window whose queue takes only so many
// posts: every line arrives, in order, and the work's end arrives even when no post gets through at all.
TEST(FormDriver, EveryLineAndTheEndArriveWhateverTheQueueTakes)
{
    const struct {
        const char* what;
        std::size_t postLimit;
    } cases[] = {{"queue without limit", SIZE_MAX}, {"one post at a time", 1}, {"no post gets through", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.Open();
        std::string drawn = MessagePanelText();
        SetMessageListener([&](const std::string& piece) { f.driver->Draw([&drawn, piece] { drawn += piece; }); });
        f.ui.LimitPosts(c.postLimit);
        constexpr int kLines = 30000;
        f.duringRestart = [&] {
            if (f.calls.size() > 1 && f.calls.back().find("apacheqv") != std::string::npos)
                for (int i = 0; i < kLines; ++i)
                    AddMessage("line " + std::to_string(i));
        };
        f.restartAnswers = {true, true};
        ASSERT_TRUE(f.driver->Choose("ButtonRun"));
        f.WaitForWorkEnd();
        SetMessageListener(nullptr);
        EXPECT_EQ(drawn, MessagePanelText());
        EXPECT_NE(drawn.find("line " + std::to_string(kLines - 1)), std::string::npos);
        EXPECT_EQ(f.form->ButtonRun.Caption(), "正在运行");
        EXPECT_LE(f.ui.MostPostsWaiting(), 1u); // one pending post drains them all
    }
}

// Answers every box and records the thread it was asked on.
struct ThreadRecordingDialogs final : Dialogs {
    std::vector<std::thread::id> askedOn;
    void ShowMessage(const std::string&) override { askedOn.push_back(std::this_thread::get_id()); }
    bool AskYesNo(const std::string&) override
    {
        askedOn.push_back(std::this_thread::get_id());
        return false;
    }
    bool InputQuery(const std::string&, const std::string&, std::string& value) override
    {
        askedOn.push_back(std::this_thread::get_id());
        value = "echo hello";
        return true;
    }
    void ShowError(const std::string&) override { askedOn.push_back(std::this_thread::get_id()); }
};

TEST(FormDriver, QuestionsOfTheWorkAreAskedOnTheInterfaceThread)
{
    ThreadRecordingDialogs dialogs;
    DriverFixture f;
    f.Start();
    SetDialogs(&dialogs);
    f.driver = std::make_unique<FormDriver>(*f.form, f.ui.Seam());
    ASSERT_TRUE(f.form->MenuItemRunCommands.LongWork);
    f.form->MenuItemRunCommands.SetVisible(true);
    ASSERT_TRUE(f.driver->Choose("MenuItemRunCommands"));
    f.WaitForWorkEnd();
    ASSERT_FALSE(dialogs.askedOn.empty());
    for (std::thread::id id : dialogs.askedOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

} // namespace
} // namespace qv::test
