#include "app/formdriver.h"

#include <utility>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/settings.h"
#include "i18n/lang.h"
#include "platform/folderlock.h"
#include "services/services.h"

namespace qv {

namespace {

// The installed dialogs, asked on the interface thread whichever thread asks.
class InterfaceThreadDialogs final : public Dialogs {
public:
    InterfaceThreadDialogs(Dialogs& inner, FormDriver& driver) : inner_(inner), driver_(driver) {}
    void ShowMessage(const std::string& text) override
    {
        Ask([&] { inner_.ShowMessage(text); });
    }
    bool AskYesNo(const std::string& text) override
    {
        bool yes = false;
        Ask([&] { yes = inner_.AskYesNo(text); });
        return yes;
    }
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override
    {
        bool ok = false;
        Ask([&] { ok = inner_.InputQuery(title, prompt, value); });
        return ok;
    }
    void ShowError(const std::string& text) override
    {
        Ask([&] { inner_.ShowError(text); });
    }

private:
    void Ask(const std::function<void()>& ask)
    {
        if (driver_.OnWorkerThread())
            driver_.InvokeAfterDrawn(ask);
        else
            ask();
    }

    Dialogs& inner_;
    FormDriver& driver_;
};

// How long the start-up's commands wait for the program folder's lock that another program (quorvelctl) holds:
// without them no click can work.
constexpr int kStartUpLockWaitMs = 120 * 1000;

// Runs work holding the program folder's lock. When another program holds it, the panel says who (as the lock
// file names its holder) and that it waits; after a wait, afterWait runs before the work (the other program may
// have done part of it). When the holder keeps the lock for the whole wait, the work is not run and the panel
// says so. A lock that cannot be had at all (no runner folder yet, no permission there) does not stop the work.
void RunWithFolderLock(int waitMs, const std::function<void()>& work, const std::function<void()>& afterWait = {})
{
    FolderLock lock;
    const std::string file = FolderLockFile();
    FolderLock::Outcome outcome = file.empty() ? FolderLock::Outcome::Unavailable : lock.Acquire(file, 0);
    const bool waited = outcome == FolderLock::Outcome::Busy;
    if (waited) {
        const std::string holder = FolderLock::Holder(file);
        AddMessageFmt(
            GetLang("message/folderBusyWaiting", "程序目录正被 %s 使用；正在等待它完成……"),
            {holder.empty() ? GetLang("message/folderHolderUnknown", "另一个程序（控制面板或 quorvelctl）") : holder});
        outcome = lock.Acquire(file, waitMs);
    }
    if (outcome == FolderLock::Outcome::Busy) {
        AddMessage(GetLang("message/folderBusy",
                           "另一个程序（控制面板或 quorvelctl）正在操作此程序目录，本次操作没有执行，请稍后重试。"));
        return;
    }
    if (outcome == FolderLock::Outcome::Held)
        lock.Describe("quorvel-panel");
    struct HeldHere {
        bool on;
        explicit HeldHere(bool held) : on(held)
        {
            if (on)
                SetFolderLockHeldHere(true);
        }
        ~HeldHere()
        {
            if (on)
                SetFolderLockHeldHere(false);
        }
    } heldHere(outcome == FolderLock::Outcome::Held);
    if (waited && afterWait)
        afterWait();
    work();
}

} // namespace

FormDriver::FormDriver(TMainForm& form, InterfaceThread ui) : form_(form), ui_(std::move(ui)), inner_(&Ui())
{
    asked_ = std::make_unique<InterfaceThreadDialogs>(*inner_, *this);
    SetDialogs(asked_.get());
}

FormDriver::~FormDriver()
{
    if (worker_.joinable())
        worker_.join();
    if (&Ui() == asked_.get())
        SetDialogs(inner_);
}

bool FormDriver::StartUp(const std::function<void()>& show)
{
    bool goOn = false;
    RunHandler([&] { goOn = form_.StartUpSettings(); });
    if (form_.Closed())
        return false;
    show();
    if (goOn)
        StartWork([this] {
            RunWithFolderLock(kStartUpLockWaitMs, [this] { RunHandler([this] { form_.StartUpCommands(); }); });
        });
    return true;
}

bool FormDriver::Choose(const std::string& name)
{
    const TControlState* control = form_.FindControl(name);
    if (!control)
        return false;
    {
        auto lock = form_.Lock();
        if (!control->Enabled() || !control->Visible() || !control->OnClick)
            return false;
    }
    if (busy_) {
        // Decided again when its turn comes: the running work may change what the control does.
        later_.push_back([this, name] { Choose(name); });
        return true;
    }
    if (control->LongWork)
        StartWork([this, name] {
            RunWithFolderLock(
                clickLockWaitMs, [&] { RunHandler([&] { form_.Choose(name); }); }, [&] { form_.SetLookAgain(true); });
            form_.SetLookAgain(false);
        });
    else if (control->CallsOut)
        StartWork([this, name] { RunHandler([&] { form_.Choose(name); }); });
    else
        RunHandler([&] { form_.Choose(name); });
    return true;
}

void FormDriver::Handle(std::function<void()> handler)
{
    if (busy_) {
        later_.push_back([this, handler = std::move(handler)] { Handle(handler); });
        return;
    }
    RunHandler(handler);
}

void FormDriver::Work(std::function<void()> work)
{
    if (busy_) {
        later_.push_back([this, work = std::move(work)] { Work(work); });
        return;
    }
    StartWork([this, work = std::move(work)] { RunWithFolderLock(clickLockWaitMs, [&] { RunHandler(work); }); });
}

void FormDriver::RequestClose()
{
    if (!busy_) {
        RunHandler([this] { form_.Close(); });
        return;
    }
    if (closeRequested_)
        return;
    closeRequested_ = true;
    AddMessage(GetLang("message/closeAfterWork", "当前操作结束后窗口将关闭。"));
}

void FormDriver::EndSession()
{
    if (!busy_) {
        RunHandler([this] { form_.SessionEnding(); });
        return;
    }
    // The worker reads the product settings, the records and the store until its work ends: nothing is released
    // under it, and what the work changes is not final before it ends.
    RunHandler([this] { SaveConfig(settingsAtWorkStart_, AfterSave::KeepStore); });
}

void FormDriver::Draw(std::function<void()> draw)
{
    if (OnWorkerThread())
        Queue(std::move(draw), false);
    else
        draw();
}

void FormDriver::InvokeAfterDrawn(const std::function<void()>& call)
{
    // What the work drew before it asked shows before the question.
    ui_.invoke([&] {
        DrainQueue();
        call();
    });
}

void FormDriver::Queue(std::function<void()> draw, bool mustArrive)
{
    {
        std::lock_guard<std::mutex> lock(drawMutex_);
        drawQueue_.push_back(std::move(draw));
        if (drainPosted_)
            return; // the pending drain takes it too
        drainPosted_ = true;
    }
    if (ui_.post([this] { DrainQueue(); }))
        return;
    // Not queued (the window's message queue is full): the next draw posts again. The work's end does not wait
    // for a next draw: it is drained by a call that needs no room in that queue.
    {
        std::lock_guard<std::mutex> lock(drawMutex_);
        drainPosted_ = false;
    }
    if (mustArrive)
        ui_.invoke([this] { DrainQueue(); });
}

void FormDriver::DrainQueue()
{
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(drawMutex_);
            if (drawQueue_.empty()) {
                drainPosted_ = false;
                break;
            }
            batch.swap(drawQueue_);
        }
        for (std::function<void()>& draw : batch)
            draw();
    }
    if (OnDrained)
        OnDrained();
}

void FormDriver::StartWork(std::function<void()> work)
{
    busy_ = true;
    ++workSerial_;
    settingsAtWorkStart_ = UserConfiguration;
    // Each piece of work has a thread of its own, so no thread waits idle between them: the last one ended
    // right after it posted its end.
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(work);
        go_ = false;
    }
    worker_ = std::thread([this] { RunJob(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workerId_ = worker_.get_id(); // known to the worker before its work begins
        go_ = true;
    }
    wake_.notify_one();
}

void FormDriver::RunJob()
{
    std::function<void()> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return go_; });
        job = std::move(job_);
        job_ = nullptr;
    }
    job();
    // Queued after every line and change the work made, so it runs after they are drawn.
    Queue([this] { WorkEnded(); }, true);
}

void FormDriver::WorkEnded()
{
    busy_ = false;
    ++workSerial_;
    while (!busy_ && !later_.empty()) {
        std::function<void()> next = std::move(later_.front());
        later_.pop_front();
        next();
    }
    if (!busy_ && closeRequested_) {
        closeRequested_ = false;
        RunHandler([this] { form_.Close(); });
    }
    if (!busy_ && OnIdle)
        OnIdle();
}

} // namespace qv
