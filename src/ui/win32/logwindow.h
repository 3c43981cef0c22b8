// The Windows window of the log view: a window of its own, owned by the main window, with native controls at the
// form's places (the lines' box growing with the window), redrawn from the form's change notification, and a
// timer that asks the form for new lines while it is shown. Its commands read only the log view's own state, so
// they run at once on the interface thread, also while the main window's work runs on the worker.
#pragma once

#include <map>
#include <string>

#include "app/logviewunit.h"

struct HWND__;
struct HFONT__;

namespace qv::win32ui {

class LogWindow {
public:
    // owner: the main window, which the log window stays above.
    LogWindow(TLogViewForm& form, HWND__*& owner);
    ~LogWindow();
    LogWindow(const LogWindow&) = delete;
    LogWindow& operator=(const LogWindow&) = delete;

    HWND__* Handle() const { return window_; }
    HWND__* Control(const std::string& name) const;
    // The dialog keys for the window's controls (Tab, Enter, Alt with an access key). True when used up.
    bool TranslateKeys(void* message);
    // The first line the lines' box shows and how many lines it has (tests: what the user sees).
    int FirstVisibleLine() const;
    int LineCount() const;

    // The window procedure's entry for one message of the bound window (public for the procedure only).
    long long HandleMessage(HWND__* window, unsigned message, unsigned long long wParam, long long lParam);

private:
    void Create();
    void Layout();
    void OnChange(const std::string& name);
    void Apply(const TControlState& control);
    void ShowText();
    void Run(const std::function<void()>& handler);

    TLogViewForm& form_;
    HWND__*& owner_;
    HWND__* window_ = nullptr;
    HFONT__* font_ = nullptr;
    std::map<std::string, HWND__*> controls_;
    int dpi_ = 96;
    int shownVersion_ = -1;
    bool applying_ = false;
};

} // namespace qv::win32ui
