// The main window: four buttons over the message panel, the main menu and the notification-area icon, with
// every handler of the window. Toolkit-free: a front end mirrors the controls and calls the handlers through
// RunHandler (app/dispatch.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/configportdialogunit.h"
#include "app/controls.h"
#include "app/logviewunit.h"
#include "core/records.h"
#include "services/backupschedule.h"
#include "services/diskspace.h"
#include "services/logonstart.h"
#include "services/logfiles.h"
#include "services/mysqldata.h"
#include "services/restorebackup.h"
#include "services/runtime.h"
#include "services/services.h"

namespace qv {

struct ObservedServices;
class TMainForm;

// The service and start-up operations the window calls. The program uses the real ones (RealFormActions);
// tests put their own in place to watch the flows.
struct FormActions {
    std::function<void()> LoadConfig;
    std::function<void()> InitConfig;
    // The runtime the servers need and do not find (services/runtime.h), and its installer run from the runner folder.
    std::function<RuntimeCheck()> CheckRuntime;
    std::function<void(const std::string& architecture)> InstallVC;
    std::function<StartOutcome(ServerRecord& server, IfMissing ifMissing, Attempt attempt)> RestartService;
    std::function<bool(ServerRecord& server, AfterStop after)> StopService;
    // The service's state as "sc query" tells it (may be empty: Run and Stop then never look before they act).
    std::function<ServiceState(ServerRecord& server)> GetServiceStatus;
    std::function<bool()> UninstallAllServices; // true when both services are removed
    // After a successful start, with the window in Running: whether the product, phpMyAdmin and MySQL answer,
    // said in the message panel (may be empty: nothing is checked).
    std::function<void()> CheckReadiness;
    // Writes the configuration files from the templates as they are now (may be empty: nothing is written).
    std::function<void()> RegenerateConfigFiles;
    // Starts start-up's independent commands ahead (may be empty: everything then runs in turn).
    std::function<void()> PrefetchStartUp;
    // The product's backup and script generation (services/product.cpp).
    std::function<BackupOutcome()> RunBackup;
    std::function<bool()> GenerateScripts;
    // MySQL's data folder (services/mysqldata.h): its snapshot, and its recovery after a start that failed on
    // damaged data. Each may be empty: nothing is done.
    std::function<SnapshotOutcome(SnapshotMoment moment)> SnapshotMysqlData;
    // The data folders that a recovery or a restore set aside beside MySQL's (may be empty: nothing is said).
    std::function<std::vector<SetAsideData>()> ListSetAsideData;
    std::function<RecoveryPlan(const DamageFinding& damage, const std::string& skipSnapshot)> PlanMysqlRecovery;
    std::function<RecoveryOutcome(const RecoveryPlan& plan, RecoveryStep step)> RecoverMysqlData;
    // The free space of the environment's volumes (services/diskspace.h), and MySQL's error log moved aside
    // past its bound (services/logfiles.h). Each may be empty: nothing is done.
    std::function<DiskSpaceReport()> CheckDiskSpace;
    std::function<LogRotation()> RotateMysqlErrorLog;
    // Says why a service stopped without a stop (services/stopreport.cpp; may be empty: nothing is said).
    std::function<void(const ServerRecord& server, int exitCode)> ReportUnexpectedStop;
    // The start of the panel at the user's logon, registered or removed (services/logonstart.h; may be empty:
    // the option cannot be turned on).
    std::function<LogonStartOutcome(bool on)> SetLogonStart;
    // After a start at logon: what answers, only failures said in the panel (services/services.h; may be empty:
    // nothing is checked).
    std::function<Readiness()> CheckWhatAnswers;
    // Says that a service did not come back after the system started (headline) with the server's failure report
    // (may be empty: the headline alone).
    std::function<void(const ServerRecord& server, const std::string& headline)> ReportNotBack;
    // What start-up says of the scheduled backup when the last run failed or the last verified one is older than
    // its schedule (app/backupwords.h; may be empty: nothing is said).
    std::function<std::vector<std::string>()> BackupHealthLines;
    // The failure report's last line: what the network could reach, from the written files alone
    // (services/exposure.h; may be empty: no such line).
    std::function<std::string()> ExposureSummaryLine;
    // The scheduled backup's settings, its registration with the system's scheduler and the restore of a backup
    // (app/backupactions.h). Empty in the Windows panel, which leaves them to quorvelctl (its program would pass
    // its bound of 1 MB): their menu items are hidden then.
    std::function<BackupSchedule()> ReadBackupSchedule;
    std::function<bool(const BackupSchedule& schedule, int& error)> SaveBackupSchedule; // into config.ini [backup]
    std::function<ScheduleOutcome(bool on)> SetBackupSchedule;
    std::function<std::vector<BackupRecord>()> ListBackups; // the target's runs, newest first
    std::function<RestorePlan(const std::string& which)> PlanRestore;
    std::function<bool(const RestorePlan& plan, int& error)> SetAsideDataFolder;
    std::function<RestoreLoad(const RestorePlan& plan)> LoadBackupIntoServer;
    std::function<std::vector<std::string>(const RestorePlan& plan)> NewerInSetAside;
    // Gives the two menu items their commands and shows them (BindBackupMenu): the window's only way to the
    // handlers of mainform_backup.cpp, so that a program without it links none of them.
    std::function<void(TMainForm& form)> BindBackupItems;
};
// Binds the scheduled backup's menu items of the form to their handlers and shows them.
void BindBackupMenu(TMainForm& form);
FormActions RealFormActions();

// What a restore did, for quorvelctl's exit code and JSON; the form has said it in the panel.
struct RestoreOutcome {
    enum class Result {
        Done,           // loaded, every table equal to the backup's
        Mismatch,       // loaded, but a table differs
        NotFound,       // no such backup (with its manifest)
        NotVerified,    // the backup was not verified: not used
        NoDataFolder,   // my.ini names no data folder
        Declined,       // the user answered No
        NotStopped,     // MySQL did not stop: nothing changed
        SetAsideFailed, // the data folder could not be renamed: nothing changed
        NotStarted,     // MySQL did not start on the fresh folder: the backup was not loaded
        LoadFailed,
        Unavailable,    // this program has no restore (the Windows panel: quorvelctl restore)
    };
    Result result = Result::Unavailable;
    bool planned = false; // the plan was made: backup and setAside below are known
    std::string backup;
    std::string setAside;
    bool loaded = false;
    bool matches = false;
    bool compared = false; // newer below was read
    std::vector<std::string> newer;
};

// Built-in addresses of the product settings for the links (documented in runner/config.ini).
inline constexpr const char* MakerHomePage = "https://www.quorvel.com/";
inline constexpr const char* FlowChartPage = "https://www.quorvel.com/manual/flowchart.html";
inline constexpr const char* XamppPage = "https://www.apachefriends.org/";

// The report of the folders that others besides the administrators may change (runner\folder-rights.txt); empty
// before the records know the runner folder.
std::string WritableFoldersReportFile();

// Where the window stands with the services: the buttons are drawn from it, never read back.
enum class RunState { Stopped, Starting, Running, Stopping };

class TMainForm : public TForm {
public:
    explicit TMainForm(FormActions actions = RealFormActions());

    TControlState ButtonRun;
    TControlState ButtonVisit;
    TControlState ButtonStop;
    TControlState ButtonQvOffical;
    TControlState MemoMessager;
    TControlState TrayIcon1;

    // The main menu in display order; Parent names the submenu an item belongs to.
    TControlState MenuItemRunCommands;
    TControlState MenuItemService;
    TControlState MenuItem2;
    TControlState MenuItem1;
    TControlState MenuItemViewService;
    TControlState MenuItemUninstallService;
    // An on/off choice: a service that stops without a stop is started again (mainform_watch.cpp).
    TControlState MenuItemRestartOnFailure{*this, "MenuItemRestartOnFailure", ControlKind::MenuItem,
                                           "意外停止时自动重启服务"};
    // An on/off choice: the panel starts with the user's logon, hidden in the tray, and checks what came back.
    TControlState MenuItemStartWithSystem{*this, "MenuItemStartWithSystem", ControlKind::MenuItem,
                                          "随系统启动控制面板（在托盘中）"};
    TControlState MenuItemMore;
    TControlState MenuItemInitBat;
    TControlState MenuItemDatabase;
    TControlState MenuItemBackup;
    // The scheduled backup's settings (when, where, how many kept) and the restore of a verified backup
    // (mainform_backup.cpp).
    TControlState MenuItemBackupSettings{*this, "MenuItemBackupSettings", ControlKind::MenuItem, "定时备份设置"};
    TControlState MenuItemRestore{*this, "MenuItemRestore", ControlKind::MenuItem, "从备份恢复"};
    TControlState MenuItem11;
    TControlState MenuItemLang;
    TControlState MenuItemZhcn;
    TControlState MenuItemZhtw;
    TControlState MenuItemEn;
    // The Logs menu: each item opens its log in the log view (mainform_logs.cpp).
    TControlState MenuItemLogs{*this, "MenuItemLogs", ControlKind::MenuItem, "日志"};
    TControlState MenuItemLogApacheError{*this, "MenuItemLogApacheError", ControlKind::MenuItem, "Apache 错误日志"};
    TControlState MenuItemLogApacheAccess{*this, "MenuItemLogApacheAccess", ControlKind::MenuItem, "Apache 访问日志"};
    TControlState MenuItemLogMysqlError{*this, "MenuItemLogMysqlError", ControlKind::MenuItem, "MySQL 错误日志"};
    TControlState MenuItemLogPanel{*this, "MenuItemLogPanel", ControlKind::MenuItem, "控制面板调试日志"};
    TControlState MenuItemLogReport{*this, "MenuItemLogReport", ControlKind::MenuItem, "上一次启动失败的报告"};
    TControlState MenuItemHelp;
    TControlState MenuItemOfficialSite;
    TControlState MenuItemOfficialHelp;
    TControlState MenuItemXampp;
    TControlState MenuItem16;
    TControlState MenuItemFlowChart;
    TControlState MenuItemFaq;
    TControlState MenuItemForum;
    TControlState MenuItemExit;

    // The default-port dialog, created hidden right after the main window.
    TConfigPortDialog ConfigPortDialog;
    // The log view, hidden until a log is opened from the Logs menu.
    TLogViewForm LogView;

    static constexpr int MinWidth = 550;
    static constexpr int MinHeight = 115;

    // ---- Start-up and interface texts
    void FormCreate();
    // Its two parts: the settings, the language and the location check (quick; false when the start-up ends
    // there), then the commands (status queries, versions, the runtime check, the configuration files), which
    // a front end runs on the worker once the window shows.
    bool StartUpSettings();
    void StartUpCommands();
    void FormShow();
    void ApplyLanguage(const std::string& code);
    void ChangeLangMenuItemClick(TControlState& sender);

    // ---- Start and stop flows, window states, closing
    void ButtonRunClick();
    bool StartAllServices();
    void ButtonStopClick();
    bool StopAllServices();
    // Puts the window into a state and draws the three buttons from it (enabled and captions).
    void SetRunState(RunState state);
    RunState CurrentRunState() const { return runState_; }
    void EnterRunning() { SetRunState(RunState::Running); }
    // What a look at the services beside the window saw (StatusPoll). While no work runs the window follows it:
    // Running when both services run, Stopped when one of them no longer does (each said in the panel), and
    // Running again when both were started elsewhere. An Unknown look (a service pending, a query that failed)
    // changes nothing; during Starting and Stopping the work decides.
    void ServicesObserved(ServiceState apache, ServiceState mysql);
    void ServicesObserved(ServiceState apache, ServiceState mysql, const std::vector<const ServerRecord*>& saidAlready);
    // A look of the watch with its exit codes (mainform_watch.cpp). continuous: the previous look came right before
    // with no work of this panel between. A service that ran at the previous look and now reads stopped with a
    // failure's exit code, while no other program held the folder, stopped unexpectedly: the panel says so with
    // the failure report, the tray icon shows a balloon, and the window follows the look (ServicesObserved).
    // Returns the servers to start again (the user's choice, RestartOnFailure), at most kRestartsPerHour
    // times an hour each, so that a server that fails at every start is not started for ever.
    std::vector<ServerKind> ServicesWatched(const ObservedServices& seen, bool continuous);
    static constexpr int kRestartsPerHour = 3;
    // Work: starts the server again after it stopped unexpectedly and says how that went.
    void RestartAfterUnexpectedStop(ServerKind kind);
    // The notification-area balloon the front ends show once for each new serial (empty title: none yet); a
    // warning's icon unless it only informs.
    struct TrayBalloon {
        std::string title;
        std::string text;
        int serial = 0;
        bool warning = true;
    };
    TrayBalloon Balloon() const;
    void ShowBalloon(const std::string& title, const std::string& text, bool warning = true);
    // Set by a front end whose system may keep a new notification-area icon out of sight (Windows 11 puts it in
    // the overflow): the first time the window goes to the notification area, per user, a balloon says where it
    // went (UserConfiguration.TrayNoticeShown, saved at once).
    bool SaysWhereTheTrayIconIs = false;
    // The same with the product's title ("Quorvel" when config.ini names none).
    void ShowBalloon(const std::string& text);
    // "MySQL (mysqlqv)": a server as the balloons and the after-logon line name it.
    static std::string ServerTitle(const ServerRecord& server);
    void MenuItemRestartOnFailureClick();
    void MenuItemStartWithSystemClick();

    // ---- Started with the system (the "start with the system" option's entry runs the panel with
    // kLogonStartArguments)
    struct StartOptions {
        bool inTray = false;     // --tray: the window starts hidden in the notification area
        bool afterLogon = false; // --after-boot: once the services run, what came back is checked once
    };
    static StartOptions ParseStartArguments(const std::vector<std::string>& arguments);
    void SetStartOptions(StartOptions options);
    // The front ends' first showing of the window: on the desktop, or hidden in the tray when started so.
    void ShowAtStart();
    // How long a start at logon waits for the services to run before it checks anyway.
    static constexpr double kAfterLogonWaitSeconds = 120;
    void SetAfterLogonWait(double seconds) { afterLogonWaitSeconds_ = seconds; }
    // Asked with each look of the watch: true once, when the panel started at logon has not checked yet and both
    // services run, or the wait has passed.
    bool AfterLogonCheckDue(const ObservedServices& seen);
    // Work: says in a line (and, when something is missing, in a balloon) what did not come back after the
    // system started and why; all well is one line.
    void CheckAfterLogon();
    void EnterStopped() { SetRunState(RunState::Stopped); }
    // Set while a click's work runs after it waited for the program folder that another program held: Run and
    // Stop then look at the services first and do only what that program left undone.
    void SetLookAgain(bool on) { lookAgain_ = on; }
    void FormWindowStateChange();
    void TrayIcon1Click();
    // Never refuses the close (always true); an error (the settings could not be written) ends the close instead.
    bool FormCloseQuery();
    void MenuItemExitClick();
    void MenuItemUninstallServiceClick();

    // Closes the window the one way there is (close box, Exit command, failed location check): the close
    // query runs and, when it allows, the window is closed and hidden; the front end then ends the program.
    // An error of the close query leaves the window open.
    void Close();
    bool Closed() const { return closed_; }
    // The user's session ends: the settings are saved as at a close, without the close's information box.
    void SessionEnding();
    // A second start of the program asks this window forward: out of the tray (or the taskbar) when it is
    // minimised there, else brought to the front.
    void ComeForward();

    // ---- Start-up's check of the folders' rights
    // Who besides the administrators may change a folder, as the OS reads it: its owner when that is an ordinary
    // account (an owner may always change the permissions, whatever the list says), and the accounts its access
    // list lets write, append, delete, change the permissions or take ownership.
    struct FolderOthers {
        std::string owner;
        std::vector<std::string> writers;
        bool Empty() const { return owner.empty() && writers.empty(); }
    };
    struct FolderCheck {
        std::function<FolderOthers(const std::string& folder)> others;
        // Sets the safe form (owner Administrators; a protected list: Administrators and SYSTEM full, Users read
        // and run); true when it was set. May be empty: the folder is only warned of.
        std::function<bool(const std::string& folder)> makeSafe;
    };
    // The panel runs as administrator and the services as the system's account, from the program folder and the
    // servers' folders (Apache's, MySQL's and PHP's program): whoever else may change them may have a program of
    // theirs run with those rights. Set by a front end before the start-up, the check opens its commands' part
    // (StartUpCommands), after the settings are read and before the first program of the folder runs. Each such
    // folder is named once with its owner and writers, the safe form is offered, and a folder left as it was is
    // said to stay unsafe. Without a way to set it (a panel without elevation), the folders are named on one line
    // with the report (WritableFoldersReportFile) that says for each who may change it and what to do; when the
    // report cannot be written those lines go into the panel instead.
    void SetFolderCheck(FolderCheck check) { folderCheck_ = std::move(check); }
    void CheckProgramFolders(const FolderCheck& check);
    // A closed window presents itself as closed, whatever else it was.
    Presentation Presents(bool trayIconShown) const
    {
        return closed_ ? Presentation::Closed : TForm::Presents(trayIconShown);
    }

    // ---- Backup and script generation
    // The backup command: its notices, the backup and, when it saved anything, the offer to open its folder.
    // Returns what the backup did (nothing saved when the product has no backup).
    BackupOutcome MenuItemBackupClick();
    // The backup and its lines in the panel.
    BackupOutcome RunBackup();
    void MenuItemInitBatClick();
    // The scheduled backup's settings through three questions (time, target, kept), saved in config.ini, and the
    // offer to register the daily run with the system's scheduler.
    void MenuItemBackupSettingsClick();
    // Asks which verified backup, then restores it (RestoreBackup).
    void MenuItemRestoreClick();
    // Restores a verified scheduled backup in one step: asks, stops, sets MySQL's data folder aside (never
    // deletes it), starts on a fresh one, loads the dump, compares every table with the manifest, and names the
    // tables of the set-aside folder written after the backup.
    RestoreOutcome RestoreBackup(const std::string& which);

    // ---- Menu commands and links
    void ButtonVisitClick();
    void MenuItemDatabaseClick();
    void ButtonQvOfficalClick();
    void MenuItemOfficialHelpClick();
    void MenuItemFaqClick();
    void MenuItemForumClick();
    void MenuItemFlowChartClick();
    void MenuItemXamppClick();
    void MenuItemViewServiceClick();
    void MenuItemRunCommandsClick();
    void MenuItem2Click();

    // Runs the command of the named control whatever its state; false when it has none.
    bool Click(const std::string& controlName);
    // The front end's single entry for a user's click or shortcut: as Click, but a control the user could not
    // reach (disabled or hidden, for example through the shortcut of a disabled menu item) does nothing.
    bool Choose(const std::string& controlName);

private:
    // Gives each button and menu item its command (TControlState::OnClick).
    void BindCommands();
    void RequireServiceNames() const;
    // One start of the server (installing a missing service), and what it means for the user's settings: a port the
    // start moved the service to becomes the user's default once the service runs there; a start that failed
    // leaves the user's port as it was.
    StartOutcome StartServer(ServerRecord& server, Attempt attempt);
    // The last lines of a failed start: what the user can do about its cause (other ports, the data recovery, or
    // the design's "try again later" when the cause is not known), and the file that keeps the start's report.
    void SayWayOut(const StartOutcome& failed);
    // After a wait for the folder (SetLookAgain): whether the service runs now; otherwise false without a look.
    bool LooksRunning(ServerRecord& server);
    // The outcome of a service left running as another program started it.
    static StartOutcome KeptRunning(const ServerRecord& server);
    // Stops the Apache service that the start in progress brought up, after that start failed. True when it
    // is still running afterwards.
    bool RollBackStart();
    // A snapshot of MySQL's data at that moment, and the panel's line about it (none when there is nothing to
    // say). Never ends the flow around it: an error becomes a line.
    void SnapshotMysql(SnapshotMoment moment);
    void TakeMysqlSnapshot(SnapshotMoment moment);
    // After MySQL did not start on data its error log shows damaged: offers the server's own repair on a copy,
    // then the last snapshot in the data folder's place, each behind a question, and starts MySQL again after
    // one that was done. damage: what the failed start found of the data. True when MySQL runs afterwards.
    bool RecoverMysql(const DamageFinding& damage);
    bool RecoveryStarted(const RecoveryOutcome& outcome, const std::string& what);
    // The Logs menu's commands, captions and access keys (mainform_logs.cpp).
    void BindLogsMenu();
    void ApplyLogsMenuTexts();
    // The watch's menu item (mainform_watch.cpp).
    void BindWatchMenu();
    void ApplyWatchMenuTexts();
    StartOptions startOptions_;
    double afterLogonWaitSeconds_ = kAfterLogonWaitSeconds;
    double afterLogonSince_ = 0; // Os().Now() when the start options were set (days)
    bool afterLogonChecked_ = true; // nothing to check unless started at logon (SetStartOptions)
    // Says in the panel which of the environment's volumes has less free space than its bound, and what takes
    // the space there. Never ends the flow around it.
    void WarnLowDiskSpace();
    // MySQL's error log moved aside when it passed its bound (MySQL does not run), with a line when it was.
    void RotateMysqlLog();
    // How to sign in to phpMyAdmin (which file holds the product's account), said once a run of the panel, when
    // the Database menu first opens it.
    void SaySignInHint();

    FormActions actions_;
    FolderCheck folderCheck_;
    RunState runState_ = RunState::Stopped;
    bool firstShow_ = false;
    bool languageSelected_ = false; // the start-up got as far as selecting the first language pack
    bool closed_ = false;
    bool apacheStarted_ = false;    // the start in progress brought the Apache service up
    bool startLeftRunning_ = false; // the last failed start could not stop what it had started
    std::string snapshotThisRun_;   // the snapshot the Run in progress took before MySQL's start
    bool lookAgain_ = false;        // see SetLookAgain
    // The watch (mainform_watch.cpp): whether each server ran at the last look, when it was last started again
    // after an unexpected stop (Os().Now(), days), and the balloon shown last.
    bool watchSawRunning_[2] = {false, false};
    std::vector<double> restartedAt_[2];
    TrayBalloon balloon_;
    bool signInHintSaid_ = false; // see SaySignInHint
};

} // namespace qv
