// The Qt window of the main form: real widgets at the form's places, the menu bar, the tray icon, the
// default-port dialog; every event goes to the form through RunHandler, every state change comes back through
// the form's change notification.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "app/formdriver.h"
#include "app/mainformunit.h"
#include "app/statuspoll.h"
#include "core/messages.h"

class QPlainTextEdit;
class QSystemTrayIcon;

namespace qv::qt {

class LogWindow;
class PortDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // trayAvailable: whether minimising may hide the window into the notification area; without a tray the
    // window stays minimised on the taskbar, so it can always be found again. Default: ask the desktop.
    explicit MainWindow(TMainForm& form, int trayAvailable = -1);
    ~MainWindow() override;

    TMainForm& Form() { return form_; }
    PortDialog& PortDialogWindow() { return *portDialog_; }
    LogWindow& LogViewWindow() { return *logWindow_; }
    QSystemTrayIcon* Tray() { return tray_; }

    // The program's start: the start-up's settings part (errors shown, the window still opens), the first
    // showing unless that closed the window, then the start-up's commands on the worker while the window shows
    // their lines. False when the program ends right away.
    bool Start();
    // Lets the window follow the services' state between clicks (StatusPoll), from the end of the start-up's
    // commands on. The program turns it on; the window's tests, whose fakes answer the commands, leave it off.
    void WatchServices();

    // What runs the form's events; long work runs on its worker (tests wait until it is idle).
    FormDriver& Driver() { return *driver_; }

signals:
    void closed(); // the form allowed the close: the program ends

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWidgets();
    void BuildMenu();
    void OnChange(const std::string& name);
    // The form's balloon, once for each new one.
    void ShowNewBalloon();
    void SyncWindow();
    // Puts the window in one of its states (minimised, maximised or none) and keeps its other state flags.
    void SetWindowStateTo(Qt::WindowState state);
    void AppendPiece(const std::string& piece);
    // A window event for the form (runs now, or after the running work) and a user's choice of a control.
    void Run(const std::function<void()>& handler);
    void ChooseControl(const std::string& name);

    TMainForm& form_;
    InterfaceThread ui_;
    std::unique_ptr<FormDriver> driver_;
    bool watchServices_ = false;
    std::unique_ptr<StatusPoll> poll_;
    bool trayAvailable_;
    std::map<std::string, QObject*> targets_;
    QPlainTextEdit* memo_ = nullptr;
    PanelLineBreaker lineBreaker_;
    QSystemTrayIcon* tray_ = nullptr;
    int balloonShown_ = 0;
    PortDialog* portDialog_ = nullptr;
    LogWindow* logWindow_ = nullptr;
    int handlerDepth_ = 0;
    bool busyCursor_ = false;
    bool focusParked_ = false; // Run or Stop gave the focus to the message panel while its work runs
    int broughtToFront_ = 0;
    bool closedSignalled_ = false;
};

} // namespace qv::qt
