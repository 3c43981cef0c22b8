// A click while another program (quorvelctl) holds the program folder: the panel names the holder and waits, and
// after the wait looks at the services again and does only what the other program left undone. The holder is a
// process of its own that takes the real lock and describes itself as quorvelctl does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/formdriver.h"
#include "core/messages.h"
#include "platform/folderlock.h"
#include "support/interface_thread.h"
#include "unit/app/formfixture.h"

namespace qv::test {
namespace {

// A process that holds the folder's lock, described as holder, until Release.
class LockHolder {
public:
    LockHolder(const std::string& lockFile, const std::string& holder)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            FolderLock lock;
            const bool held = lock.Acquire(lockFile, 0) == FolderLock::Outcome::Held;
            if (held)
                lock.Describe(holder);
            const char answer = held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char c;
            (void)!read(release[0], &c, 1); // until the test lets go (or ends: the pipe closes)
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char answer = 'n';
        held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~LockHolder() { Release(); }
    bool held() const { return held_; }
    int pid() const { return pid_; }
    void Release()
    {
        if (release_ >= 0) {
            (void)!write(release_, "x", 1);
            close(release_);
            release_ = -1;
        }
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

TEST(FolderWait, AClickWaitsForTheHolderItNamesThenDoesOnlyWhatIsLeft)
{
    struct Case {
        const char* what;
        const char* control;
        const char* holder;
        RunState before;
        const char* apache; // the services as the holder left them
        const char* mysql;
        std::vector<std::string> restarts; // what the click did itself
        std::string line;                  // a line it said after the wait
        RunState after;
    };
    const Case cases[] = {
        {"both started by the holder", "ButtonRun", "start", RunState::Stopped, "running", "running", {},
         "两个服务在等待期间已经启动，正在运行；无需再做什么。", RunState::Running},
        {"only Apache started by the holder", "ButtonRun", "start", RunState::Stopped, "running", "stopped",
         {"restart mysqlqv 1"}, "服务 apacheqv 已在运行，保持不变。", RunState::Running},
        {"both stopped by the holder", "ButtonStop", "stop", RunState::Running, "stopped", "stopped", {},
         "两个服务在等待期间已经停止；无需再做什么。", RunState::Stopped},
        {"the holder stopped only Apache", "ButtonStop", "stop", RunState::Running, "stopped", "running",
         {"stop apacheqv", "stop mysqlqv"}, "正在停止......", RunState::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        f.Start();
        f.form->SetRunState(c.before);
        f.apacheStatus = c.apache;
        f.mysqlStatus = c.mysql;
        f.restartAnswers = {true};
        const std::string lockFile = OsEnvironment.RunnerLocation + "quorvel.lock";
        LockHolder holder(lockFile, std::string("quorvelctl ") + c.holder);
        ASSERT_TRUE(holder.held());
        ManualInterfaceThread ui;
        FormDriver driver(*f.form, ui.Seam());
        ClearMessagePanel();
        f.calls.clear();
        ASSERT_TRUE(driver.Choose(c.control));
        // The holder is named while the click waits; nothing is done meanwhile.
        const std::string waiting = "程序目录正被 quorvelctl " + std::string(c.holder) + " (process " +
                                    std::to_string(holder.pid()) + ") 使用；正在等待它完成……";
        // The worker's lines reach the panel without a post here: the wait looks at it every 10 ms.
        ASSERT_TRUE(ui.PumpUntil([&] { return MessagePanelText().find(waiting) != std::string::npos; }, [] {}))
            << MessagePanelText();
        EXPECT_TRUE(f.Restarts().empty());
        EXPECT_TRUE(driver.Busy());
        holder.Release();
        ASSERT_TRUE(ui.PumpUntil([&] { return !driver.Busy(); }));
        EXPECT_EQ(f.Restarts(), c.restarts);
        EXPECT_NE(MessagePanelText().find(c.line), std::string::npos) << MessagePanelText();
        EXPECT_EQ(f.form->CurrentRunState(), c.after);
    }
}

// Without a wait the click does what it always did: Run restarts both, whatever runs.
TEST(FolderWait, WithoutAWaitRunLooksAtNothing)
{
    FormFixture f;
    f.Start();
    f.apacheStatus = f.mysqlStatus = "running";
    f.restartAnswers = {true, true};
    ManualInterfaceThread ui;
    FormDriver driver(*f.form, ui.Seam());
    f.calls.clear();
    ASSERT_TRUE(driver.Choose("ButtonRun"));
    ASSERT_TRUE(ui.PumpUntil([&] { return !driver.Busy(); }));
    EXPECT_EQ(f.Restarts(), (std::vector<std::string>{"restart apacheqv 1", "restart mysqlqv 1"}));
}

} // namespace
} // namespace qv::test
