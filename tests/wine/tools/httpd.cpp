// Test stand-in for the Apache server's program: "-v" prints the version; "-k install -n NAME" registers the
// service NAME in the stand-ins' service state (standin.h) as Apache does, with its own path in quotes followed
// by "-k runservice", and prints Apache's lines.
#include "standin.h"
#include "unit/services/windows_output.h"

using namespace qv::standin;

int main()
{
    auto args = Arguments();
    if (args.size() == 1 && args[0] == "-v") {
        Out("Server version: Apache/2.4.62 (Win64)\r\nServer built:   Jul 16 2024 13:04:53\r\n");
        return 0;
    }
    if (args.size() == 4 && args[0] == "-k" && args[1] == "install" && args[2] == "-n") {
        const std::string& name = args[3];
        if (Load(name)) {
            Out("Installing the '" + name + "' service\r\n");
            Err("(OS 1073)The specified service already exists.  : AH00369: Failed to create the '" + name +
                "' service\r\n");
            return 1;
        }
        std::string binary = "\"";
        binary += ProgramPath() + "\" -k runservice";
        if (!Save({name, "STOPPED", binary}))
            return 1;
        Out(qv::test::windows::ApacheInstalled(name));
        return 0;
    }
    Err("httpd stand-in: only -v and -k install -n NAME\r\n");
    return 1;
}
