// Keeping every file that names a service's port in step with the port held in the records.
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/patterns.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"

namespace qv {

void SetConfigPort(const ServerRecord& server)
{
    DebugLog("> SetConfigPort", "serviceName:" + server.ServiceName);
    if (server.IsApache()) {
        FixConfigFile(server.ConfigTemplate, server.ConfigFile);
        return;
    }
    // MySQL: php.ini, my.ini and config.inc.php carry its port, and so do the product's database settings
    // files, which have no template.
    FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile);
    FixConfigFile(server.ConfigTemplate, server.ConfigFile);
    FixConfigFile(MysqlConfig.PhpmyadminConfigTemplate, MysqlConfig.PhpmyadminConfigFile);
    UpdateConfigPort(server, ProductSystemConfig.MyConfigFile);
    if (!ProductSystemConfig.ProVersion.empty())
        UpdateConfigPort(server, ProductSystemConfig.ProMyConfigFile);
}

void UpdateConfigPort(const ServerRecord& server, const std::string& configFile)
{
    DebugLog("> UpdateConfigPort", "serviceName: " + server.ServiceName + ", configFile: " + configFile);
    const std::string portText = std::to_string(server.Port);

    std::string text;
    if (!ReadWholeFile(configFile, text)) {
        DebugLog("   Can not open file.");
        return;
    }
    std::vector<std::string> lines = SplitLines(text);
    text.clear();
    if (lines.empty())
        return;

    std::string rewritten;
    bool changed = false;
    for (auto& line : lines) {
        if (!ApplyPortRule(line, portText, rewritten))
            continue;
        DebugLog(" * " + line + " > ");
        changed = changed || rewritten != line;
        line.swap(rewritten);
        DebugWrite(line, NoValue, false);
    }

    // The file belongs to the product: when the rule changed no line (no match, or the port was already
    // there) it is left byte for byte as it was, its line ends included.
    if (!changed)
        return;
    // It has no template to restore it from: it is replaced atomically, so a failed write leaves the old file
    // whole.
    if (!WriteFileAtomic(configFile, JoinLinesCrLf(lines)))
        DebugLog("   Can not open file.");
}

} // namespace qv
