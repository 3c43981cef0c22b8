// Start-up filling of the runtime records: paths, service states, configuration files, versions.
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "services/services.h"

namespace qv {

// Each step relies on the ones before it; an error ends the sequence where it happens, leaving the fields
// not yet reached empty.
void InitConfig()
{
    ResolvePhpPaths();

    ResolveApachePaths();
    GetServiceStatus(ApacheConfig.ServiceName); // records ApacheConfig.Status
    ApacheConfig.Port = UserConfiguration.ApachePort;

    ResolveMysqlPaths();
    GetServiceStatus(MysqlConfig.ServiceName); // records MysqlConfig.Status
    MysqlConfig.Port = UserConfiguration.MysqlPort;

    ResolvePhpmyadminPaths();
    PhpmyadminConfig.Version = GetVersion("phpmyadmin");

    ResolveProductPaths();

    // Written with the ports the user settings gave, so the environment follows the program folder.
    FixAllConfigFiles();

    PhpConfig.Version = GetVersion("php");
    ApacheConfig.Version = GetVersion("apache");
    MysqlConfig.Version = GetVersion("mysql");

    AddMessage("");
    AddMessageFmt(GetLang("message/currentLocation", "当前目录：%s"), {DisplayPath(OsEnvironment.Location)});
}

} // namespace qv
