// Service control: status queries, installation and removal, start and stop of the two services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/loopbackprobe.h"
#include "platform/portholder.h"
#include "serverconf/serverconf.h"

namespace qv {

// Every routine takes the server it works on (ApacheConfig or MysqlConfig) and keeps its state there.

// The state of the service as "sc query" tells it, recorded in server.Status and returned.
ServiceState GetServiceStatus(ServerRecord& server);
// A service's state in the user's language, for the lines the user reads (the logs keep EnglishStateWord's English).
std::string StateInWords(ServiceState state);

// One "sc query" of a service, for a watch that runs beside the window: no record is written, no trace is made and
// a pending service is not waited for (it reads Unknown, as does a query that could not run). workDir is where the
// query runs (the program's folder, copied by the caller). Safe on any thread.
ServiceState QueryServiceState(const std::string& serviceName, const std::string& workDir);

// The same query with the service manager's WIN32_EXIT_CODE beside the state: 0 after a stop that was asked for,
// ServiceProcessAborted when the service's process ended without one (it crashed or was killed).
struct ServiceLook {
    ServiceState state = ServiceState::Unknown;
    int exitCode = 0;
};
inline constexpr int ServiceProcessAborted = 1067;
ServiceLook QueryServiceLook(const std::string& serviceName, const std::string& workDir);

// Says in the panel why a service stopped without a stop (the exit code and the last lines of the server's own
// error log) and keeps those lines as the last failure report (LastStartFailureReport).
void ReportUnexpectedStop(const ServerRecord& server, int exitCode);
// The same report for a service that did not come back after the system started: its line (headline) and the last
// lines of the server's error log, kept as the last failure report.
void ReportServiceDown(const ServerRecord& server, const std::string& headline);

// True when the installed service runs this installation's executable (or nothing could be read).
bool checkSevicePath(const ServerRecord& server);

bool InstallService(ServerRecord& server);
// What a successful InstallService sets with "sc failure NAME ..." (reset after a day, restart after 5 s, then 30 s).
inline constexpr const char* kFailureActions = "reset= 86400 actions= restart/5000/restart/30000";
void SetFailureActions(const ServerRecord& server);
bool UninstallService(ServerRecord& server);
// What a removal did: removed, nothing to remove, deleted but kept by Windows until the program that has it open
// (the Services window) lets go, or refused.
enum class UninstallOutcome { Removed, WasMissing, MarkedForDeletion, Failed };
UninstallOutcome RemoveService(ServerRecord& server);
// Whether the service tools' or the servers' lines give error 1072 (the service is marked for deletion), and the
// user's words for it: close the Services window or restart Windows, since a retry cannot help.
bool SaysMarkedForDeletion(const std::vector<std::string>& lines);
void SayMarkedForDeletion(const ServerRecord& server);
// Removes both services (one retry each); true when both are gone.
bool UninstallAllServices();
// True when the detector reports the runtime of every server's architecture (services/runtime.h).
bool IsVCInstalled();
// Runs the installer of the runtime of that architecture from the runner folder (vcredist_<arch>.exe) without the
// commands' time limit; when the folder has none, an information box says where to download it.
void InstallVC(const std::string& architecture = "x86");

// What a start does with a service that is not installed, and which attempt it is (a second one says so and may
// move the service to another port).
enum class IfMissing { Install, Leave };
enum class Attempt { First, Second };
// What the service stop does afterwards.
enum class AfterStop { KeepService, Remove };

// What a failed start's report tells about its cause.
enum class StartFailureCause {
    Unknown, // nothing known: the port may be the cause
    Port,    // the port is taken, or the server or the service manager says it could not be had
    NotPort, // the configuration check failed, the error log names a configuration error, the data is damaged, or
             // the program could not be started: another port would fail the same way
    LeftoverServer, // another process of the same server holds the data folder or the port and was not ended
    // MySQL refused a data folder made with another value of one of its settings (a page size, the system
    // tablespace's size): the data is whole, the setting in my.ini is what differs, and neither another port nor a
    // snapshot of the same folder helps.
    ConfigMismatch,
};

// What an error log's lines (oldest first) say of the data, by the crash signatures of MySQL and MariaDB: a table
// marked as crashed (with the table it names, "db/table"; only the characters of a table file's name), a redo log
// or checkpoint that cannot be read, data files that do not match the redo log, a damaged page, or a crash
// recovery after an unclean shutdown that gave up. None when the lines hold no known signature.
struct DamageFinding {
    DataDamage damage = DataDamage::None;
    std::string table;
};

// What a start did: whether the service runs, the port it was started on (0: no start was made, the service ran
// already or could not be brought to a stop), and for a start that failed, what its report found of the cause and,
// for MySQL, of the data.
struct StartOutcome {
    bool running = false;
    int port = 0;
    StartFailureCause cause = StartFailureCause::Unknown;
    DamageFinding damage;
    std::string mismatchedSetting; // with ConfigMismatch: the setting of my.ini the data folder does not fit
    // Another attempt, which may move the service to another port, can help: the start failed for a reason not
    // known to be other than the port.
    bool AnotherPortMayHelp() const
    {
        return !running && (cause == StartFailureCause::Unknown || cause == StartFailureCause::Port);
    }
};

// Brings the service up: stops it when it runs, installs it when missing (IfMissing::Install), repairs a service
// of another installation when the user agrees, chooses the port, starts it and reports. The caller decides what
// the outcome changes (the user's default port: UserConfiguration is not written here).
StartOutcome RestartService(ServerRecord& server, IfMissing ifMissing, Attempt attempt);
bool StopService(ServerRecord& server, AfterStop after);

// ---- A server process that no service of this installation runs, holding what the service needs.

// Whether program (a file name, with or without ".exe", any letter case) is a program of server's kind: mysqld or
// mariadbd for MySQL, httpd or apache2 for Apache.
bool IsServerProgram(const ServerRecord& server, const std::string& program);

// What such a process holds: MySQL's data folder (its lock files ibdata1 and aria_log_control, which a second
// server waits for and then gives up on), or the port the server is configured for.
struct LeftoverServer {
    PortHolderInfo process;
    bool holdsData = false;
    int port = 0; // the port it holds, 0 when none
};
// The processes of the server's program that hold its data folder or its port, by ascending pid. Only meaningful
// while the service is stopped: its own server is then not among them.
std::vector<LeftoverServer> FindLeftoverServers(const ServerRecord& server);

// Names each leftover in the panel and asks whether to end it; ends those the user agrees to (a clean shutdown
// asked first, then ended outright after kLeftoverGraceMs). True when none holds anything any more.
inline constexpr int kLeftoverGraceMs = 20000;
bool EndLeftoverServers(const ServerRecord& server);

// ---- Why a start failed (lines after the start's own lines).

// The server's own error log as its written configuration names it (Apache: ErrorLog below ServerRoot; MySQL:
// log-error in the data folder); empty when it names none or the file cannot be read.
std::string ServerErrorLog(const ServerRecord& server);

// The last count non-empty lines of a log file (read from its end, at most 64 KiB); empty when it cannot be read.
std::vector<std::string> ErrorLogTail(const std::string& path, std::size_t count);

// Taken right before a start: the server's error log and its size then (-1: not there yet).
struct StartWatch {
    std::string errorLog;
    long long logSize = -1;
};
StartWatch WatchStart(const ServerRecord& server);

// The line naming who holds port, once per port: reported collects the ports told.
void ReportPortHolder(int port, std::vector<int>& reported);

// The report after a failed start: the exit code from "sc query", the last lines the start command printed, the
// error log's new lines (at most 10, read from its end), for Apache a failed "httpd -t", and who holds port
// when it is taken (the old port the port choice found taken, then the port the start used). Returns what these
// say about the cause (evidence of the port wins over the rest) and, for MySQL, what the error log's new lines say
// of the data by the server's crash signatures (RecogniseDataDamage), which is also told in words.
struct StartFailureFinding {
    StartFailureCause cause = StartFailureCause::Unknown;
    DamageFinding damage;
    std::string mismatchedSetting;
};
StartFailureFinding ReportStartFailure(const ServerRecord& server, const PortChoice& choice, const StartWatch& watch,
                                       const std::vector<std::string>& netStartLines, std::vector<int>& reported);

DamageFinding RecogniseDataDamage(const std::vector<std::string>& logLines);

// The setting of my.ini (innodb_page_size, innodb_data_file_path) whose value differs from the one the data folder
// was made with, when an error log's lines show that the server refused the folder for it; empty otherwise. Such a
// refusal is a configuration mismatch, not damage: the report says so and offers no recovery of the data.
std::string RecogniseConfigMismatch(const std::vector<std::string>& logLines);

// Every text RecogniseConfigMismatch looks for in a log line (lower case), with the setting it names; each is one
// MariaDB writes when the data folder does not fit that setting (the end-to-end tests make it write each).
struct MismatchSignatureText {
    std::string_view setting;
    std::string_view text;
};
std::vector<MismatchSignatureText> MismatchSignatureTexts();

// Every text RecogniseDataDamage looks for in a log line (lower case), with the damage it names; the texts that
// mark a crash recovery begun and a start given up name DataDamage::RecoveryFailed. Each text is one MariaDB
// writes to its error log for that damage; the end-to-end tests damage real data folders and check each.
struct DamageSignatureText {
    DataDamage damage;
    std::string_view text;
};
std::vector<DamageSignatureText> DamageSignatureTexts();

// The last failed start's lines (from its "starting" line to its outcome, the report included), kept in a file of
// their own beside config.user.json so that quorvelctl can show them later. Written when a start fails; a file
// that cannot be written is left (a debug line says so). Nothing is written while the runner folder is unknown.
std::string StartFailureReportFile();
void SaveStartFailureReport(const std::vector<std::string>& lines);
// The lines kept; empty when no start has failed here (or the file cannot be read).
std::vector<std::string> LastStartFailureReport();

// The program folder's lock file: FolderLockFile (core/settings.h).

// What one line of a server's, or the service manager's, output says (ASCII letter case ignored).
bool NamesPortProblem(std::string_view line);        // the port could not be bound or is in use
bool NamesConfigurationError(std::string_view line); // an option or directive is wrong
bool NamesProgramNotStarted(std::string_view line);  // the server program itself could not be run
// A Windows error number, as "sc query" or "System error N" gives it, that means the program could not be run.
bool IsProgramNotStartedCode(const std::string& code);

// ---- Whether the servers answer what the user came for, after a start.

// The addresses the panel opens: the product ("product/main" on Apache's port) and phpMyAdmin.
std::string ProductAddress();
std::string PhpmyadminAddress();
// The path part of an address (after "http://host:port"), "/" when it has none.
std::string AddressPath(const std::string& address);

// One GET of path on this machine's Apache at port within timeoutMs in all; a redirect to the same server
// (a relative one, or 127.0.0.1 or localhost at that port) is followed once, and its answer is the answer when it
// gave one.
LoopbackHttpAnswer AskAddress(int port, const std::string& path, int timeoutMs);

// How long the checks may take. A check asks again every pauseMs while its server does not answer yet (a
// refused connection at most refusedTries times, anything else at most maxTries times) until totalMs after the
// first check began; a check's first try has at least firstTryMs however much of that time the others spent.
struct ReadinessBounds {
    int totalMs = 5000;
    int firstTryMs = 1000;
    int pauseMs = 250;
    int refusedTries = 5;
    int maxTries = 20;
};

// The account MySQL's readiness check signs in with: no password and no privilege (USAGE only, one query an
// hour), for 127.0.0.1 only. The Linux environment's MariaDB makes it with a new data
// folder (env/launchers/mysqld.exe); in a data folder without it the check reads the greeting alone.
inline constexpr const char* kMysqlProbeAccount = "qv_probe";

// Checks, in this order, that the product's address answers over HTTP with a status below 500, that phpMyAdmin's
// does (not asked when nothing answered at the product's), and that MySQL sends its greeting (then signs in with
// kMysqlProbeAccount and quits), and says in the message panel what answered, or what did not and the likely
// cause. True when everything answered.
bool CheckReadiness(const ReadinessBounds& bounds = {});

// What answered, for a caller that words the outcome itself.
struct Readiness {
    bool product = false;
    bool phpmyadmin = false; // not asked (false) when nothing answered at the product's address
    bool mysql = false;
    bool All() const { return product && phpmyadmin && mysql; }
};
// Every: a line for each check, as CheckReadiness; FailuresOnly: only what did not answer, with its likely cause.
enum class ReadinessWords { Every, FailuresOnly };
Readiness CheckWhatAnswers(const ReadinessBounds& bounds, ReadinessWords words);

// Starts the independent commands of start-up ahead, all at once (the runtime detector, both status queries
// and the three version commands), when the OS layer can run processes side by side; InitConfig and
// IsVCInstalled then take their results in their usual order. A version command's result is taken only when
// InitConfig's rewrite left the server's configuration file as it was. EndPrefetch (exec/runner.h) ends it.
void PrefetchStartUpCommands();

// ---- The product's own work: its backup, its script generation, and the address the scripts call.

// Built-in bound of the backup in seconds (product setting "product/backuptimeout").
inline constexpr int DefaultBackupTimeoutSeconds = 3600;

// What the product's backup did.
struct BackupOutcome {
    bool databaseSaved = false;
    bool filesSaved = false;
    bool timedOut = false;          // its bound ended it
    int boundSeconds = 0;           // that bound
    std::vector<std::string> lines; // everything it printed
    std::string folder;             // where it saved, when it saved anything
};
// Runs the product's backup script (ProductSystemConfig.BackFile) with PHP, within its own bound.
BackupOutcome RunProductBackup();

// This machine's address on the local network from ipconfig's adapters (ChooseLanAddress, services/lanaddress.h:
// the adapter that carries the default route); 127.0.0.1 when it lists none.
std::string GetLocalIP();

// Runs the product's script generation (ProductSystemConfig.InitBatFile) for the address the product is served
// at on the local network; true when it succeeded.
bool InitBat();

// Fills every record, queries both services, regenerates the configuration files, asks the servers for their
// versions and writes the version and location lines.
void InitConfig();

// The records as InitConfig fills them, for a command that only looks (quorvelctl status, ports, report,
// exposure): paths, both services' states (sc query) and the ports the user settings give. Nothing is written and
// no program of the program folder is run: no configuration file is regenerated and no version is asked.
void InitConfigReadOnly();

} // namespace qv
