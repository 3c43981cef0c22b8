/*
 * Builds the runtime records' paths and service commands by concatenating OsEnvironment's folders
 * with config.ini values read through ReadValue. It also gives the shown state words and the
 * product title. Callers must have set OsEnvironment first, or every path starts empty.
 */
#include "core/records.h"

#include "core/settings.h"

namespace qv {

// Every path is a plain concatenation: nothing is added, removed or converted.

std::string EnglishStateWord(ServiceState state)
{
    // Missing shows as "failed" and NotAsked as empty; Unknown breaks out to the final "unknown",
    // as does any value outside the enumerators.
    switch (state) {
    case ServiceState::Running:
        return "running";
    case ServiceState::Stopped:
        return "stopped";
    case ServiceState::Missing:
        return "failed";
    case ServiceState::NotAsked:
        return "";
    case ServiceState::Unknown:
        break;
    }
    return "unknown";
}

void ResolvePhpPaths(PhpConfigRecord& php)
{
    const auto& loc = OsEnvironment.Location;
    php.Exe = loc + "php\\php.exe";
    php.ConfigFile = loc + "php\\php.ini";
    // Only the part below RunnerLocation comes from config.ini; with no reader loaded, ReadValue
    // returns the default.
    php.ConfigTemplate = OsEnvironment.RunnerLocation + ReadValue("php/configfile", "res\\php\\php.ini");
}

// The servers install themselves as services; the MySQL one is told where its configuration file lies.
void ResolveApachePaths(ApacheConfigRecord& apache)
{
    const auto& loc = OsEnvironment.Location;
    apache.Exe = loc + "apache\\bin\\httpd.exe";
    apache.ConfigFile = loc + "apache\\conf\\httpd.conf";
    apache.ConfigTemplate =
        OsEnvironment.RunnerLocation + ReadValue("apache/configfile", "res\\apache\\conf\\httpd.conf");
    apache.ServiceName = ApacheServiceName;
    // With Location "C:\q\" this gives "C:\q\apache\bin\httpd.exe -k install -n apacheqv".
    apache.InstallCommand = apache.Exe + " -k install -n " + apache.ServiceName;
}

void ResolveMysqlPaths(MysqlConfigRecord& mysql)
{
    const auto& loc = OsEnvironment.Location;
    mysql.Exe = loc + "mysql\\bin\\mysqld.exe";
    mysql.ConfigFile = loc + "mysql\\my.ini";
    mysql.ConfigTemplate = OsEnvironment.RunnerLocation + ReadValue("mysql/configfile", "res\\mysql\\my.ini");
    mysql.PhpmyadminConfigFile = loc + "phpmyadmin\\config.inc.php";
    mysql.PhpmyadminConfigTemplate =
        OsEnvironment.RunnerLocation + ReadValue("phpmyadmin/configfile", "res\\phpmyadmin\\config.inc.php");
    mysql.ServiceName = MysqlServiceName;
    // The configuration path is quoted so a location with spaces stays one argument.
    mysql.InstallCommand = mysql.Exe + " --install " + mysql.ServiceName + " --defaults-file=\"" + mysql.ConfigFile + "\"";
}

// Fresh records are filled, so the global ones stay as they are.
ServerPathsAside ResolveServerPathsAside()
{
    ServerPathsAside paths;
    ResolvePhpPaths(paths.php);
    ResolveApachePaths(paths.apache);
    ResolveMysqlPaths(paths.mysql);
    return paths;
}

void ResolvePhpmyadminPaths()
{
    // The location ends with its separator: one more would show doubled in a message naming the file.
    PhpmyadminConfig.Readme = OsEnvironment.Location + "phpmyadmin\\README";
}

void ResolveProductPaths()
{
    auto& p = ProductSystemConfig;
    const auto& loc = OsEnvironment.Location;
    p.Id = ReadValue("product/id", "quorvel");
    // With the default Id and Location "C:\q\", BinDir is "C:\q\quorvel\bin\".
    p.BinDir = loc + p.Id + "\\bin\\";
    p.ProVersion = ReadValue("product/proversion", "");
    p.MyConfigFile = loc + p.Id + "\\" + ReadValue("product/myconfig", "config\\my.php");
    // Cleared first so that a later call without a pro version drops an earlier path.
    p.ProMyConfigFile.clear();
    if (!p.ProVersion.empty())
        p.ProMyConfigFile = loc + p.ProVersion + "\\" + ReadValue("product/myconfig", "config\\my.php");
    std::string initBat = ReadValue("product/initbat", "");
    // An empty setting leaves the path empty instead of naming the product folder.
    p.InitBatFile = initBat.empty() ? std::string() : loc + p.Id + "\\" + initBat;
    std::string backFile = ReadValue("product/backfile", "");
    p.BackFile = backFile.empty() ? std::string() : loc + p.Id + "\\" + backFile;
    p.Title = ReadValue("product/title", "");
}

void ResetRecords()
{
    // Assigning a new object keeps the global reference aliases bound, since they refer to its
    // members.
    Environment = {};
}

std::string ProductTitle()
{
    return ProductSystemConfig.Title.empty() ? std::string("Quorvel") : ProductSystemConfig.Title;
}

} // namespace qv
