// Start-up filling of the runtime records: paths, service states, configuration files, versions.
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/runtime.h"
#include "services/services.h"

namespace qv {

namespace {

// A version command started ahead and the configuration file it may read, as that file was when it started:
// the server reads its file, and InitConfig rewrites it before asking for the version.
struct AheadVersion {
    std::string commandLine;
    std::string configFile;
    bool hadFile = false;
    std::string configBytes;
};
std::vector<AheadVersion> aheadVersions;

// Keeps the result of a version command started ahead only when its configuration file is still the same.
void KeepOnlyCurrentVersions()
{
    for (const AheadVersion& v : aheadVersions) {
        std::string now;
        const bool hasFile = ReadWholeFile(v.configFile, now);
        if (hasFile != v.hadFile || now != v.configBytes)
            DiscardPrefetched(v.commandLine); // untraced: the trace stays the same as without running ahead
    }
    aheadVersions.clear();
}

} // namespace

void PrefetchStartUpCommands()
{
    if (!Os().ConcurrentProcesses())
        return;
    // The environment's paths are filled by InitConfig, in its order.
    const auto [php, apache, mysql] = ResolveServerPathsAside();
    std::vector<std::string> lines;
    for (const std::string& architecture : ServerArchitectures())
        lines.push_back(VCDetectorCommandLine(architecture));
    lines.push_back("sc query " + apache.ServiceName);
    lines.push_back("sc query " + mysql.ServiceName);
    aheadVersions.clear();
    struct Server {
        const char* name;
        std::string configFile;
        std::string program;
    };
    for (const Server& server : {Server{"apache", apache.ConfigFile, apache.Exe},
                                 Server{"mysql", mysql.ConfigFile, mysql.Exe}, Server{"php", php.ConfigFile, php.Exe}}) {
        const char* name = server.name;
        const std::string& file = server.configFile;
        if (VersionRemembered(server.program))
            continue; // the program did not change: its version is not asked again
        AheadVersion v;
        v.commandLine = VersionCommandLine(name);
        v.configFile = file;
        v.hadFile = ReadWholeFile(file, v.configBytes);
        lines.push_back(v.commandLine);
        aheadVersions.push_back(std::move(v));
    }
    PrefetchCommands(lines);
}

// Each step relies on the ones before it; an error ends the sequence where it happens, leaving the fields
// not yet reached empty.
void InitConfig()
{
    ResolvePhpPaths();

    ResolveApachePaths();
    GetServiceStatus(ApacheConfig); // records ApacheConfig.Status
    ApacheConfig.Port = UserConfiguration.ApachePort;

    ResolveMysqlPaths();
    GetServiceStatus(MysqlConfig); // records MysqlConfig.Status
    MysqlConfig.Port = UserConfiguration.MysqlPort;

    ResolvePhpmyadminPaths();
    PhpmyadminConfig.Version = GetVersion("phpmyadmin");

    ResolveProductPaths();

    // Written with the ports the user settings gave, so the environment follows the program folder.
    FixAllConfigFiles();
    KeepOnlyCurrentVersions();

    PhpConfig.Version = GetVersion("php");
    ApacheConfig.Version = GetVersion("apache");
    MysqlConfig.Version = GetVersion("mysql");

    AddMessage("");
    AddMessageFmt(GetLang("message/currentLocation", "当前目录：%s"), {DisplayPath(OsEnvironment.Location)});
}

void InitConfigReadOnly()
{
    ResolvePhpPaths();
    ResolveApachePaths();
    GetServiceStatus(ApacheConfig);
    ApacheConfig.Port = UserConfiguration.ApachePort;
    ResolveMysqlPaths();
    GetServiceStatus(MysqlConfig);
    MysqlConfig.Port = UserConfiguration.MysqlPort;
    ResolvePhpmyadminPaths();
    ResolveProductPaths();

    AddMessage("");
    AddMessageFmt(GetLang("message/currentLocation", "当前目录：%s"), {DisplayPath(OsEnvironment.Location)});
}

} // namespace qv
