// The Windows main window over the sandbox (scripted runner, recording service actions) with the real Windows
// boxes, and a helper that answers those boxes from a second thread while the window's thread runs their
// modal loops, as a user would.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/win32/mainwindow.h"
#include "ui/win32/win32dialogs.h"
#include "unit/app/formfixture.h"

namespace qv::test {

// One answer: what to do with the next dialog box (a visible, enabled dialog window of the test's thread that
// is not the one handled just before). Runs on the answering thread; returns the id of the button to click.
using BoxAction = std::function<int(HWND box)>;

// Answers the next boxes in order on a thread of its own, each within 20 s; records what each box said.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<BoxAction> actions);
    explicit BoxAnswerer(int button) : BoxAnswerer(std::vector<BoxAction>{[button](HWND) { return button; }}) {}
    ~BoxAnswerer() { Wait(); }
    // Waits until every box was answered (or a box did not come in time).
    void Wait();
    size_t Answered() const { return answered_; }
    std::vector<std::string> titles; // the boxes' titles, in order
    std::vector<std::string> texts;  // the message box texts (the prompt for the input box), in order

private:
    DWORD uiThread_;
    std::vector<BoxAction> actions_;
    std::atomic<size_t> answered_{0};
    std::thread thread_;
};

// The text of a window (any thread's) as UTF-8.
std::string Text(HWND window);
// Sends a click to a button of another thread's dialog and returns at once.
void PostClick(HWND box, int id);

// A program folder with the shipped packs and config.ini and the real settings store behind the window.
struct Win32Fixture : FormFixture {
    HWND owner = nullptr;
    win32ui::Win32Dialogs boxes{owner};
    std::unique_ptr<win32ui::MainWindow> window;

    explicit Win32Fixture(const std::string& language = "zh_cn");
    ~Win32Fixture();
    // Creates and starts the window (the start-up boxes answered by the caller's answerer, if any).
    void Open();
    HWND Main() const { return window->Handle(); }
    HWND Control(const char* name) const { return window->Control(name); }
    // Clicks a button as the user would (BM_CLICK) or chooses a menu command (WM_COMMAND), then lets the window
    // run until the work it started has ended (WaitForWorkEnd).
    void ClickButton(const char* name);
    // Only the click: returns as soon as the window has taken it (long work then runs on the worker).
    void PressButton(const char* name);
    // Runs the window's messages until done() holds, at most two minutes; false when it did not.
    static bool PumpUntil(const std::function<bool()>& done);
    // Runs the window's messages until none is waiting.
    static void PumpPending();
    // Runs the window's messages until the long work has ended and its lines are drawn.
    void WaitForWorkEnd();
    void Command(const char* controlName);
    std::string Memo() const { return Text(Control("MemoMessager")); }
    // A key pressed and released on the control that has the focus, as the program's message loop sees it
    // (accelerators and dialog keys first), with Ctrl or Shift held when asked; then the messages it caused.
    void PressKey(UINT key, bool ctrl = false, bool shift = false);
    // Runs the program's message loop on what is queued.
    void Pump();
    // A menu item's caption as shown (with its shortcut text), or "<none>" when the menu has no such item.
    std::string MenuText(const char* controlName) const;
    UINT MenuState(const char* controlName) const;
};

} // namespace qv::test
