// What stands between a front end and the main form: every event the front end forwards goes through here.
// Long work (a command that runs commands or waits: Run, Stop, uninstall, backup, script generation, the
// command entry) runs on one worker thread, one at a time, so that the interface thread keeps drawing and
// answering; anything else runs on the interface thread, or after the running work when work runs.
//
// Who writes what: while work runs, the worker alone writes the form, the records and the settings; the
// interface thread only reads the form to draw (holding the form's lock) and queues events. When no work runs,
// the interface thread does everything, as before. Lines and control changes made on the worker reach the window
// through the front end's post (see Draw), batched: one post at a time drains a queue of them. A question the work
// asks (Ui()) is asked on the interface thread while the worker waits for the answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/records.h"

namespace qv {

class TMainForm;
class Dialogs;

// The front end's way to run a function on its interface thread: post returns at once (the function runs soon,
// in the order posted; false when it could not be queued, a full message queue for example), invoke returns when
// the function has run (it needs no room in the queue of posts).
struct InterfaceThread {
    std::function<bool(std::function<void()>)> post;
    std::function<void(std::function<void()>)> invoke;
};

class FormDriver {
public:
    // Created and used on the interface thread. Puts a wrapper in front of the installed dialogs that asks the
    // worker's questions on the interface thread; the destructor waits for the work's thread and puts the
    // dialogs back. The worker is a thread started for each piece of work (one at a time), none while idle.
    FormDriver(TMainForm& form, InterfaceThread ui);
    ~FormDriver();
    FormDriver(const FormDriver&) = delete;
    FormDriver& operator=(const FormDriver&) = delete;

    // The program's start: the start-up's settings part here (an error is shown and the window still opens),
    // then show() shows the window (whose first showing applies the language), then the commands' part on the
    // worker. False when the start-up closed the window before it showed.
    bool StartUp(const std::function<void()>& show);
    // A user's choice of a control (a click, a menu item, a shortcut). Refused (false) when the control is
    // disabled, hidden or has no command; long work starts on the worker; anything else runs now, or after the
    // running work.
    bool Choose(const std::string& name);
    // Any other event of the window (state change, showing, tray icon): runs through RunHandler now, or after the
    // running work, in the order the events came.
    void Handle(std::function<void()> handler);
    // Long work that no control starts (the restart of a service that stopped on its own): on the worker holding
    // the program folder's lock like a click's work, or after the running work.
    void Work(std::function<void()> work);
    // The close box, the Exit command's way from the window: closes now; while work runs, the panel says that the
    // window closes when the current operation ends, and it closes then.
    void RequestClose();
    // The user's session ends (logoff, shutdown): the settings are saved now, since the program may be ended
    // right after. While work runs, the worker keeps everything it reads (the product settings reader, the
    // records, the store): the settings are saved as they stood when the work began, and nothing is released.
    void EndSession();

    // How long a click's work waits for the program folder's lock that another program (quorvelctl) holds; the
    // panel says who holds it meanwhile, and gives up after this.
    int clickLockWaitMs = 60 * 1000;

    bool Busy() const { return busy_; }
    // Counts the starts and ends of work (odd while work runs); any thread may read it. A watch that looks at the
    // services beside the window compares it before and after its look to tell whether work came between.
    unsigned WorkSerial() const { return workSerial_.load(); }
    bool OnWorkerThread() const { return std::this_thread::get_id() == workerId_; }

    // Runs draw on the interface thread: now when called there, else queued (in order with everything else) and
    // drawn by the one pending post that drains the queue. Nothing queued is lost: a post that fails is made
    // again by the next draw, and the work's end, which must arrive, falls back to invoke.
    void Draw(std::function<void()> draw);
    // From the worker: runs call on the interface thread once what the work drew so far has run; returns when
    // call has run.
    void InvokeAfterDrawn(const std::function<void()>& call);

    // Called on the interface thread after each drain of the queue: a front end that gathers the lines of a batch
    // puts them out here, in one piece.
    std::function<void()> OnDrained;
    // Called on the interface thread each time the work ends and the queued events have run (the front end
    // brings the window up to date).
    std::function<void()> OnIdle;

private:
    void StartWork(std::function<void()> work);
    void RunJob();
    void WorkEnded();
    // Worker: queues draw; posts a drain unless one is pending. With mustArrive, a failed post is replaced by an
    // invoke, so the queue is drained before this returns.
    void Queue(std::function<void()> draw, bool mustArrive);
    // Interface thread: runs what the worker queued, until the queue is empty.
    void DrainQueue();

    TMainForm& form_;
    InterfaceThread ui_;
    Dialogs* inner_;
    std::unique_ptr<Dialogs> asked_;

    // Interface thread only.
    bool busy_ = false;
    bool closeRequested_ = false;
    std::deque<std::function<void()>> later_;
    // The user's settings when the running work began, saved by a session end during the work.
    UserConfigurationRecord settingsAtWorkStart_;

    std::atomic<unsigned> workSerial_{0};

    // Shared with the worker.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool go_ = false;
    std::thread worker_;
    std::thread::id workerId_;

    // What the worker has drawn and the interface thread not yet run, and whether a post to drain it is pending.
    std::mutex drawMutex_;
    std::deque<std::function<void()>> drawQueue_;
    bool drainPosted_ = false;
};

} // namespace qv
