// Configuration files written from their templates: the program folder, both ports and the product id are
// filled in at every start and whenever a service moves to another port.
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"

namespace qv {

void FixConfigFile(const std::string& src, const std::string& dest)
{
    // The first entry is a literal backslash and "n", as the trace has always shown it.
    DebugLog("\\n> FixConfigFile");
    DebugLog("    src: " + src);
    DebugLog("    dest:" + dest);

    // From debug level 100 on, my.ini is the developer's own and is left alone.
    if (DebugMode >= 100 && src == MysqlConfig.ConfigTemplate)
        return;

    const std::string location = ReplaceAll(OsEnvironment.Location, "\\", "/");
    const std::string apachePort = std::to_string(ApacheConfig.Port);
    const std::string mysqlPort = std::to_string(MysqlConfig.Port);

    std::string text;
    if (!ReadWholeFile(src, text))
        throw FileError(FileError::Kind::Open, src);

    std::vector<std::string> lines = SplitLines(text);
    text.clear();
    for (auto& line : lines) {
        // One after the other, each on the result of the previous one.
        line = ReplaceAll(line, "%APP_LOCATION%", location);
        line = ReplaceAll(line, "%APACHE_PORT%", apachePort);
        line = ReplaceAll(line, "%MYSQL_PORT%", mysqlPort);
        line = ReplaceAll(line, "%PRODUCT_ID%", ProductSystemConfig.Id);
    }

    // A file that already holds the generated text is left as it is (not even replaced by the same bytes), so
    // writing the files before every start costs a read and touches nothing while the templates stay the same.
    // Otherwise it is replaced atomically: a failed write leaves the previous file whole. The trace reads the
    // same either way, as the file then holds the generated text.
    const std::string generated = JoinLinesCrLf(lines);
    std::string current;
    if ((!ReadWholeFile(dest, current) || current != generated) && !WriteFileAtomic(dest, generated))
        throw FileError(FileError::Kind::Create, dest);
    DebugLog("    saved! |<");
}

void FixAllConfigFiles()
{
    FixConfigFile(MysqlConfig.ConfigTemplate, MysqlConfig.ConfigFile);
    FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile);
    FixConfigFile(ApacheConfig.ConfigTemplate, ApacheConfig.ConfigFile);
    FixConfigFile(MysqlConfig.PhpmyadminConfigTemplate, MysqlConfig.PhpmyadminConfigFile);
    UpdateConfigPort(MysqlConfig, ProductSystemConfig.MyConfigFile);
    if (!ProductSystemConfig.ProVersion.empty())
        UpdateConfigPort(MysqlConfig, ProductSystemConfig.ProMyConfigFile);
    // The files now carry the ports of the records, also one the user set in the default-port dialog.
    ApacheConfig.PortPending = false;
    MysqlConfig.PortPending = false;
}

} // namespace qv
