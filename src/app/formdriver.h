// What stands between a front end and the main form: every event the front end forwards goes through here.
// Long work (a command that runs commands or waits: Run, Stop, uninstall, backup, script generation, the
// command entry) runs on one worker thread, one at a time, so that the interface thread keeps drawing and
// answering; anything else runs on the interface thread, or after the running work when work runs.
//
// Who writes what: while work runs, the worker alone writes the form, the records and the settings; the
// interface thread only reads the form to draw (holding the form's lock) and queues events. When no work runs,
// the interface thread does everything, as before. Lines and control changes made on the worker reach the window
// through the front end's post (see Draw). A question the work asks (Ui()) is asked on the interface thread while
// the worker waits for the answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class TMainForm;
class Dialogs;

// The front end's way to run a function on its interface thread: post returns at once (the function runs soon,
// in the order posted), invoke returns when the function has run.
struct InterfaceThread {
    std::function<void(std::function<void()>)> post;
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
    // Any other event of the window (state change, showing, tray icon): runs through Dispatch now, or after the
    // running work, in the order the events came.
    void Handle(std::function<void()> handler);
    // The close box, the Exit command's way from the window: closes now; while work runs, the panel says that the
    // window closes when the current operation ends, and it closes then.
    void RequestClose();
    // The user's session ends (logoff, shutdown): the settings are saved now, since the program may be ended
    // right after, also in the middle of running work.
    void EndSession();

    bool Busy() const { return busy_; }
    bool OnWorkerThread() const { return std::this_thread::get_id() == workerId_; }

    // Runs draw on the interface thread: now when called there, else posted (in order with everything else).
    void Draw(std::function<void()> draw);

    // Called on the interface thread each time the work ends and the queued events have run (the front end
    // brings the window up to date).
    std::function<void()> OnIdle;

private:
    void StartWork(std::function<void()> work);
    void RunJob();
    void WorkEnded();

    TMainForm& form_;
    InterfaceThread ui_;
    Dialogs* inner_;
    std::unique_ptr<Dialogs> asked_;

    // Interface thread only.
    bool busy_ = false;
    bool closeRequested_ = false;
    std::deque<std::function<void()>> later_;

    // Shared with the worker.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool go_ = false;
    std::thread worker_;
    std::thread::id workerId_;
};

} // namespace qv
