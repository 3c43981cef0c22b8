#include "app/formdriver.h"

#include <utility>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "i18n/lang.h"
#include "platform/folderlock.h"
#include "services/services.h"

namespace qv {

namespace {

// The installed dialogs, asked on the interface thread whichever thread asks.
class InterfaceThreadDialogs final : public Dialogs {
public:
    InterfaceThreadDialogs(Dialogs& inner, const FormDriver& driver, InterfaceThread& ui)
        : inner_(inner), driver_(driver), ui_(ui)
    {
    }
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
            ui_.invoke(ask);
        else
            ask();
    }

    Dialogs& inner_;
    const FormDriver& driver_;
    InterfaceThread& ui_;
};

// How long a piece of work waits for the program folder's lock that another program (quorvelctl) holds: a click
// gives up after a while and says so; the start-up's commands, without which no click can work, wait longer.
constexpr int kClickLockWaitMs = 10 * 1000;
constexpr int kStartUpLockWaitMs = 120 * 1000;

// Runs work holding the program folder's lock. When another program holds it for the whole wait, the work is not
// run and the panel says so. A lock that cannot be had at all (no runner folder yet, no permission there) does
// not stop the work.
void RunWithFolderLock(int waitMs, const std::function<void()>& work)
{
    FolderLock lock;
    const std::string file = FolderLockFile();
    if (!file.empty() && lock.Acquire(file, waitMs) == FolderLock::Outcome::Busy) {
        AddMessage(GetLang("message/folderBusy",
                           "另一个程序（控制面板或 quorvelctl）正在操作此程序目录，本次操作没有执行，请稍后重试。"));
        return;
    }
    work();
}

} // namespace

FormDriver::FormDriver(TMainForm& form, InterfaceThread ui) : form_(form), ui_(std::move(ui)), inner_(&Ui())
{
    asked_ = std::make_unique<InterfaceThreadDialogs>(*inner_, *this, ui_);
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
    Dispatch([&] { goOn = form_.StartUpSettings(); });
    if (form_.Closed())
        return false;
    show();
    if (goOn)
        StartWork([this] {
            RunWithFolderLock(kStartUpLockWaitMs, [this] { Dispatch([this] { form_.StartUpCommands(); }); });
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
            RunWithFolderLock(kClickLockWaitMs, [&] { Dispatch([&] { form_.Choose(name); }); });
        });
    else
        Dispatch([&] { form_.Choose(name); });
    return true;
}

void FormDriver::Handle(std::function<void()> handler)
{
    if (busy_) {
        later_.push_back([this, handler = std::move(handler)] { Handle(handler); });
        return;
    }
    Dispatch(handler);
}

void FormDriver::RequestClose()
{
    if (!busy_) {
        Dispatch([this] { form_.Close(); });
        return;
    }
    if (closeRequested_)
        return;
    closeRequested_ = true;
    AddMessage(GetLang("message/closeAfterWork", "当前操作结束后窗口将关闭。"));
}

void FormDriver::EndSession()
{
    Dispatch([this] { form_.SessionEnding(); });
}

void FormDriver::Draw(std::function<void()> draw)
{
    if (OnWorkerThread())
        ui_.post(std::move(draw));
    else
        draw();
}

void FormDriver::StartWork(std::function<void()> work)
{
    busy_ = true;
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
    // Posted after every line and change the work made, so it runs after they are drawn.
    ui_.post([this] { WorkEnded(); });
}

void FormDriver::WorkEnded()
{
    busy_ = false;
    while (!busy_ && !later_.empty()) {
        std::function<void()> next = std::move(later_.front());
        later_.pop_front();
        next();
    }
    if (!busy_ && closeRequested_) {
        closeRequested_ = false;
        Dispatch([this] { form_.Close(); });
    }
    if (!busy_ && OnIdle)
        OnIdle();
}

} // namespace qv
