#include "core/records.h"

#include "core/settings.h"

namespace qv {

// Every path is a plain concatenation: nothing is added, removed or converted.

void ResolvePhpPaths()
{
    const auto& loc = OsEnvironment.Location;
    PhpConfig.Exe = loc + "php\\php.exe";
    PhpConfig.ConfigFile = loc + "php\\php.ini";
    PhpConfig.ConfigTemplate = OsEnvironment.RunnerLocation + ReadValue("php/configfile", "res\\php\\php.ini");
}

void ResolveApachePaths()
{
    const auto& loc = OsEnvironment.Location;
    ApacheConfig.Exe = loc + "apache\\bin\\httpd.exe";
    ApacheConfig.ConfigFile = loc + "apache\\conf\\httpd.conf";
    ApacheConfig.ConfigTemplate =
        OsEnvironment.RunnerLocation + ReadValue("apache/configfile", "res\\apache\\conf\\httpd.conf");
    ApacheConfig.ServiceName = ApacheServiceName;
}

void ResolveMysqlPaths()
{
    const auto& loc = OsEnvironment.Location;
    MysqlConfig.Exe = loc + "mysql\\bin\\mysqld.exe";
    MysqlConfig.ConfigFile = loc + "mysql\\my.ini";
    MysqlConfig.ConfigTemplate = OsEnvironment.RunnerLocation + ReadValue("mysql/configfile", "res\\mysql\\my.ini");
    MysqlConfig.PhpmyadminConfigFile = loc + "phpmyadmin\\config.inc.php";
    MysqlConfig.PhpmyadminConfigTemplate =
        OsEnvironment.RunnerLocation + ReadValue("phpmyadmin/configfile", "res\\phpmyadmin\\config.inc.php");
    MysqlConfig.ServiceName = MysqlServiceName;
}

void ResolvePhpmyadminPaths()
{
    PhpmyadminConfig.Readme = OsEnvironment.Location + "\\phpmyadmin\\README";
}

void ResolveProductPaths()
{
    auto& p = ProductSystemConfig;
    const auto& loc = OsEnvironment.Location;
    p.Id = ReadValue("product/id", "quorvel");
    p.BinDir = loc + p.Id + "\\bin\\";
    p.ProVersion = ReadValue("product/proversion", "");
    p.MyConfigFile = loc + p.Id + "\\" + ReadValue("product/myconfig", "config\\my.php");
    p.ProMyConfigFile.clear();
    if (!p.ProVersion.empty())
        p.ProMyConfigFile = loc + p.ProVersion + "\\" + ReadValue("product/myconfig", "config\\my.php");
    std::string initBat = ReadValue("product/initbat", "");
    p.InitBatFile = initBat.empty() ? std::string() : loc + p.Id + "\\" + initBat;
    std::string backFile = ReadValue("product/backfile", "");
    p.BackFile = backFile.empty() ? std::string() : loc + p.Id + "\\" + backFile;
    p.Title = ReadValue("product/title", "");
}

void ResetRecords()
{
    OsEnvironment = {};
    PhpConfig = {};
    ApacheConfig = {};
    MysqlConfig = {};
    PhpmyadminConfig = {};
    ProductSystemConfig = {};
    UserConfiguration = {};
    DebugMode = 0;
}

} // namespace qv
