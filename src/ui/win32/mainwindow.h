// The Windows window of the main form: native controls at the form's places, the menu bar built from the form's
// items, the accelerator table, the notification-area icon and the default-port dialog. Every event goes to the
// form through RunHandler; every state change comes back through the form's change notification.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/formdriver.h"
#include "app/mainformunit.h"
#include "app/statuspoll.h"
#include "core/messages.h"

struct HWND__;
struct HMENU__;
struct HFONT__;
struct HACCEL__;
struct HICON__;

namespace qv::win32ui {

class LogWindow;
class PortDialog;

// The command id that a menu item or button of the main form sends, and the form control an id clicks (empty:
// none). One table holds both directions.
unsigned CommandId(const std::string& controlName);
std::string CommandControl(unsigned id);

class MainWindow {
public:
    explicit MainWindow(TMainForm& form);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The program's start: the start-up's settings part (errors shown, the window still opens), the first
    // showing unless that closed the window, then the start-up's commands on the worker while the window shows
    // their lines. False when the program ends right away.
    bool Start();
    // Lets the window follow the services' state between clicks (StatusPoll), from the end of the start-up's
    // commands on. The program turns it on; the window's tests, whose fakes answer the commands, leave it off.
    void WatchServices();
    // The message loop with the accelerators; returns when the form has closed the window.
    int RunMessageLoop();
    // The keyboard's part of the loop for one message: the accelerators, then the dialog keys (Tab, Enter,
    // Escape, Alt with an access key). True when the message was used up.
    bool TranslateKeys(void* message);

    HWND__* Handle() const { return window_; }
    // The native control of a form control (buttons and the message panel), or null.
    HWND__* Control(const std::string& name) const;
    PortDialog& PortDialogWindow() { return *portDialog_; }
    LogWindow& LogViewWindow() { return *logWindow_; }
    bool TrayIconAdded() const { return trayAdded_; }
    bool BusyCursorShown() const { return busy_; }
    HACCEL__* Accelerators() const { return accelerators_; }
    // What runs the form's events; long work runs on its worker (tests wait until it is idle).
    FormDriver& Driver() { return *driver_; }

    // The window procedure's entry for one message of the bound window (public for the procedure only).
    long long HandleMessage(HWND__* window, unsigned message, unsigned long long wParam, long long lParam);

private:
    // One member per message.
    void OnCreate(HWND__* window);
    void OnSize(unsigned kind, int width, int height);
    void OnGetMinMaxInfo(void* info);
    void OnCommand(unsigned id, unsigned code, HWND__* control);
    void OnClose();
    void OnDestroy();
    void OnNcDestroy();
    bool OnSetCursor(unsigned hitTest);
    void OnTrayNotify(unsigned event);
    void OnTaskbarCreated();
    void OnActivateRequest();
    // The debug console is closing: the program ends right after.
    void OnConsoleClose();
    // Whether the session may end now (false while work runs).
    bool OnQueryEndSession();
    void OnShowWindow(bool shown, long long status);
    void OnDpiChanged(int dpi, const void* suggested);
    void OnSettingChange();
    long long OnCtlColorStatic(void* dc, HWND__* control);

    void CreateControls();
    void ApplyFonts();
    void Layout();
    void RebuildMenu();
    bool OpenSubmenuOfShortcut(const void* message);
    void UpdateTray();
    void RemoveTrayIcon();
    void OnChange(const std::string& name);
    void Apply(const TControlState& control);
    void SyncWindow();
    void CentreOnMonitor();
    // The control that has the keyboard focus is remembered when the window is left or hidden, and given the
    // focus again (or the first control that takes it) when the window comes back without a focused control.
    void KeepFocus();
    // The height of one line of the message panel, in pixels.
    int PanelLineHeight() const;
    void RestoreFocus();
    void AppendPiece(const std::string& piece);
    // Puts out the lines gathered from the worker's batch (one edit of the panel for the whole batch).
    void FlushGathered();
    // A window event for the form (runs now, or after the running work) and a user's choice of a control.
    void Run(const std::function<void()>& handler);
    void ChooseControl(const std::string& name);

    TMainForm& form_;
    HWND__* window_ = nullptr;
    HMENU__* menu_ = nullptr;
    std::map<std::string, HMENU__*> submenus_; // the menu bar's submenus by the form's item names
    HACCEL__* accelerators_ = nullptr;
    HFONT__* font_ = nullptr;
    HFONT__* panelFont_ = nullptr;
    std::string panelLanguage_; // the language the panel's font was chosen for
    HICON__* icon_ = nullptr;
    HICON__* smallIcon_ = nullptr;
    std::map<std::string, HWND__*> controls_;
    HWND__* memo_ = nullptr;
    std::unique_ptr<PortDialog> portDialog_;
    std::unique_ptr<LogWindow> logWindow_;
    InterfaceThread ui_;
    std::unique_ptr<FormDriver> driver_;
    bool watchServices_ = false;
    std::unique_ptr<StatusPoll> poll_;
    unsigned taskbarCreated_ = 0;
    int dpi_ = 96;
    int handlerDepth_ = 0;
    bool busy_ = false;
    bool trayAdded_ = false;
    int balloonShown_ = 0;
    bool shownOnce_ = false;
    bool shutdownBlocked_ = false; // a reason to wait is registered with the system
    PanelLineBreaker lineBreaker_;
    // The worker's lines of the batch being drained, not yet in the panel (interface thread only).
    std::string gathered_;
    int broughtToFront_ = 0;
    HWND__* focus_ = nullptr;
    bool focusParked_ = false; // Run or Stop gave the focus to the message panel while its work runs
    WindowState reportedState_ = WindowState::Normal;
};

} // namespace qv::win32ui
