// The seven runtime records: where everything lies and in which state it is. All of them live in one environment
// object (Environment), alive for the whole run; filled by LoadConfig (OsEnvironment, UserConfiguration) and
// InitConfig (the rest). The two servers are values of one kind (ServerRecord), passed to the routines.
// Paths are plain concatenations exactly as built: mixed and doubled separators are kept.
#pragma once

#include <string>

namespace qv {

struct OsEnvironmentRecord {
    std::string Exe;
    std::string Location;       // folder of the program file, with its trailing separator
    std::string ConfigFile;     // RunnerLocation + "config.ini"
    std::string UserConfigFile; // RunnerLocation + "config.user.json"
    std::string RunnerLocation; // Location + "runner" + "/"
};

struct PhpConfigRecord {
    std::string Version;
    std::string Exe;
    std::string ConfigFile;
    std::string ConfigTemplate;
};

// What the service manager says of a service. Kept as a state inside the program; the status words ("running",
// "stopped", "failed" for no such service, "unknown", and "" before the first query) are what is shown, logged
// and compared with the tools.
enum class ServiceState { NotAsked, Unknown, Running, Stopped, Missing };
std::string EnglishStateWord(ServiceState state);

enum class ServerKind { Apache, Mysql };

// What MySQL's error log said of its data after a start that failed (the failure report's crash signatures).
enum class DataDamage {
    None,
    MarkedTable,    // a table (the privilege tables among them) is marked as crashed and was not repaired
    LogUnreadable,  // the redo log or its checkpoint cannot be read, or the log is missing
    LogMismatch,    // the data files and the redo log do not belong together (pages newer than the log)
    PageCorrupt,    // a page of a data file is damaged
    RecoveryFailed, // the server began its crash recovery after an unclean shutdown and gave up
};

// Where a service looks for another port when its own is taken: from firstCandidate on (one further when the old
// port is standardPort). Apache passes over its old port and goes on to 65535; MySQL ends the search on its old
// port or on 65535 without a probe.
struct PortSearchPolicy {
    int standardPort = 0;
    int firstCandidate = 0;
    bool endsAtOldPort = false;
};

// One server run as a service: everything the service and server-configuration routines need of it. The routines
// take the server itself; nothing looks a server up again by its service name.
struct ServerRecord {
    constexpr explicit ServerRecord(ServerKind kind, PortSearchPolicy search) : Kind(kind), PortSearch(search) {}

    ServerKind Kind;
    std::string Version;
    std::string Exe;
    std::string ConfigFile;
    std::string ConfigTemplate;
    std::string ServiceName;
    std::string InstallCommand; // the command line that registers the service
    ServiceState Status = ServiceState::NotAsked;
    int Port = 0;             // the port the server is configured for
    bool PortPending = false; // Port was set by the user and the configuration files do not carry it yet
    PortSearchPolicy PortSearch;

    bool IsApache() const { return Kind == ServerKind::Apache; }
};

struct ApacheConfigRecord : ServerRecord {
    constexpr ApacheConfigRecord() : ServerRecord(ServerKind::Apache, {80, 80, false}) {}
};

struct MysqlConfigRecord : ServerRecord {
    constexpr MysqlConfigRecord() : ServerRecord(ServerKind::Mysql, {3306, 3307, true}) {}

    std::string PhpmyadminConfigFile;
    std::string PhpmyadminConfigTemplate;
};

struct PhpmyadminConfigRecord {
    std::string Readme;
    std::string Version;
};

struct ProductSystemConfigRecord {
    std::string MyConfigFile;
    std::string InitBatFile;
    std::string BinDir;
    std::string BackFile;
    std::string Id;
    std::string Title;
    std::string ProVersion;
    std::string ProMyConfigFile;
};

struct UserConfigurationRecord {
    double LastRunTime = 0;
    int ApachePort = 0;
    int MysqlPort = 0;
    std::string Language;
    bool AutoChangePort = false;
    // A service that stops without a stop is started again (config.user.json "RestartOnFailure"; when the file
    // has none, config.ini's "watch/restart").
    bool RestartOnFailure = false;
    // The balloon that says where the window went when it first went to the notification area was shown once
    // (config.user.json "TrayNoticeShown", written once true).
    bool TrayNoticeShown = false;
    // The panel starts with the user's logon, hidden in the tray, and checks what came back (config.user.json
    // "StartWithSystem"; the entry itself is the autostart file or the logon task, services/logonstart.h).
    bool StartWithSystem = false;
};

inline const char* const ApacheServiceName = "apacheqv";
inline const char* const MysqlServiceName = "mysqlqv";

// The whole environment as one object: the seven records and the debug level. The records keep their names as
// references into it, so ResetRecords() resets one object.
struct EnvironmentRecords {
    OsEnvironmentRecord OsEnvironment;
    PhpConfigRecord PhpConfig;
    ApacheConfigRecord ApacheConfig;
    MysqlConfigRecord MysqlConfig;
    PhpmyadminConfigRecord PhpmyadminConfig;
    ProductSystemConfigRecord ProductSystemConfig;
    UserConfigurationRecord UserConfiguration;
    // The debug level from config.ini "debug/mode": 0 off; above 0 console and command entry; above 1 command
    // output traced; above 99 my.ini no longer regenerated.
    int DebugMode = 0;
};
// Initialised at compile time (its records' constructors are constexpr): otherwise every file that includes this
// header carries a guarded construction of it run at start, about 1 KB each in the Windows program, which has
// to stay under 1 MB. GCC does so when asked (constinit); Clang 14 cannot with libstdc++ 12's strings and
// constructs it at start as before (only the fuzz build uses Clang).
#if defined(__GNUC__) && !defined(__clang__)
constinit
#endif
    inline EnvironmentRecords Environment;

inline OsEnvironmentRecord& OsEnvironment = Environment.OsEnvironment;
inline PhpConfigRecord& PhpConfig = Environment.PhpConfig;
inline ApacheConfigRecord& ApacheConfig = Environment.ApacheConfig;
inline MysqlConfigRecord& MysqlConfig = Environment.MysqlConfig;
inline PhpmyadminConfigRecord& PhpmyadminConfig = Environment.PhpmyadminConfig;
inline ProductSystemConfigRecord& ProductSystemConfig = Environment.ProductSystemConfig;
// The product's title as config.ini names it, "Quorvel" where it names none (the tray's tip, balloons, the logon
// entry's name).
std::string ProductTitle();
inline UserConfigurationRecord& UserConfiguration = Environment.UserConfiguration;
inline int& DebugMode = Environment.DebugMode;

// Path resolution from OsEnvironment and the product settings (ReadValue); nothing is run or written.
// InitConfig calls them in its order, with the status queries and version lookups between them.
// Each fills the record it is given (the global one by default).
void ResolvePhpPaths(PhpConfigRecord& php = PhpConfig); // Exe, ConfigFile, ConfigTemplate
// Exe, ConfigFile, ConfigTemplate, ServiceName, InstallCommand (not Status, Port)
void ResolveApachePaths(ApacheConfigRecord& apache = ApacheConfig);
// The same, and the phpMyAdmin configuration pair (the install command names MySQL's configuration file)
void ResolveMysqlPaths(MysqlConfigRecord& mysql = MysqlConfig);
// The three servers' paths resolved as above into records of their own, leaving the environment's untouched: for
// what runs before InitConfig fills them (the runtime check, the start-up's prefetch).
struct ServerPathsAside {
    PhpConfigRecord php;
    ApacheConfigRecord apache;
    MysqlConfigRecord mysql;
};
ServerPathsAside ResolveServerPathsAside();
void ResolvePhpmyadminPaths(); // PhpmyadminConfig.Readme
void ResolveProductPaths();    // ProductSystemConfig: Id, BinDir, ProVersion, MyConfigFile, ProMyConfigFile,
                               // InitBatFile, BackFile, Title

// Empties every record and sets DebugMode to 0 (tests): the environment object starts anew.
void ResetRecords();

} // namespace qv
