// Test stand-in for the MySQL server's program: "--version" prints the version; "--install NAME
// --defaults-file=FILE" registers the service NAME in the stand-ins' service state (standin.h) as MySQL does,
// with its own path, the configuration file in quotes and the service name, and prints MySQL's line.
#include "standin.h"
#include "unit/services/windows_output.h"

using namespace qv::standin;

int main()
{
    auto args = Arguments();
    if (args.size() == 1 && args[0] == "--version") {
        Out(ProgramPath() + "  Ver 5.7.44 for Win64 on x86_64 (MySQL Community Server (GPL))\r\n");
        return 0;
    }
    const std::string option = "--defaults-file=";
    if (args.size() == 3 && args[0] == "--install" && args[2].rfind(option, 0) == 0) {
        const std::string& name = args[1];
        if (auto existing = Load(name)) {
            Out("The service already exists!\r\nThe current server installed: " + existing->binary + "\r\n");
            return 1;
        }
        const std::string file = args[2].substr(option.size());
        std::string binary = "\"";
        binary += ProgramPath() + "\" " + option + "\"" + file + "\" " + name;
        if (!Save({name, "STOPPED", binary}))
            return 1;
        Out(qv::test::windows::MysqlInstalled);
        return 0;
    }
    Err("mysqld stand-in: only --version and --install NAME --defaults-file=FILE\r\n");
    return 1;
}
