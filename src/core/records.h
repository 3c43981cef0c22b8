// The seven runtime records: where everything lies and in which state it is. One global instance each, alive
// for the whole run; filled by LoadConfig (OsEnvironment, UserConfiguration) and InitConfig (the rest).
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

struct ApacheConfigRecord {
    std::string Version;
    std::string Exe;
    std::string ConfigFile;
    std::string ServiceName;
    std::string Status;
    int Port = 0;
    std::string ConfigTemplate;
    bool PortPending = false; // Port was set by the user and the configuration files do not carry it yet
    // The last start failed for a reason known not to be the port, so starting again on another port cannot help.
    bool StartFailedNotPort = false;
};

struct MysqlConfigRecord {
    std::string Version;
    std::string Exe;
    std::string ConfigFile;
    std::string ConfigTemplate;
    std::string PhpmyadminConfigFile;
    std::string PhpmyadminConfigTemplate;
    std::string ServiceName;
    std::string Status;
    int Port = 0;
    bool PortPending = false; // Port was set by the user and the configuration files do not carry it yet
    // The last start failed for a reason known not to be the port, so starting again on another port cannot help.
    bool StartFailedNotPort = false;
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
};

inline const char* const ApacheServiceName = "apacheqv";
inline const char* const MysqlServiceName = "mysqlqv";

inline OsEnvironmentRecord OsEnvironment;
inline PhpConfigRecord PhpConfig;
inline ApacheConfigRecord ApacheConfig;
inline MysqlConfigRecord MysqlConfig;
inline PhpmyadminConfigRecord PhpmyadminConfig;
inline ProductSystemConfigRecord ProductSystemConfig;
inline UserConfigurationRecord UserConfiguration;

// The debug level from config.ini "debug/mode": 0 off; above 0 console and command entry; above 1 command
// output traced; above 99 my.ini no longer regenerated.
inline int DebugMode = 0;

// Path resolution from OsEnvironment and the product settings (ReadValue); nothing is run or written.
// InitConfig calls them in its order, with the status queries and version lookups between them.
void ResolvePhpPaths();        // PhpConfig.Exe, ConfigFile, ConfigTemplate
void ResolveApachePaths();     // ApacheConfig.Exe, ConfigFile, ConfigTemplate, ServiceName (not Status, Port)
void ResolveMysqlPaths();      // MysqlConfig paths, phpMyAdmin config pair, ServiceName (not Status, Port)
void ResolvePhpmyadminPaths(); // PhpmyadminConfig.Readme
void ResolveProductPaths();    // ProductSystemConfig: Id, BinDir, ProVersion, MyConfigFile, ProMyConfigFile,
                               // InitBatFile, BackFile, Title

// Empties every record and sets DebugMode to 0 (tests).
void ResetRecords();

} // namespace qv
