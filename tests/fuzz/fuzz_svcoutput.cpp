// The service tools' output and the address list as the panel reads them, from any bytes: the status word is
// the one the first deciding line gives (a pending service is asked again), the path check compares the program
// registered on the first BINARY_PATH_NAME line with this installation's, and the address is the first line's
// match of the expression.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/patterns.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "fuzz_support.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "services/services.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

ScriptedPlatform os;

std::string ReferenceStatus(const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        if (line.find("RUNNING") != std::string::npos)
            return "running";
        if (line.find("STOPPED") != std::string::npos)
            return "stopped";
        if (line.find("1060") != std::string::npos)
            return "failed";
        if (line.find("PENDING") != std::string::npos)
            return "stopped"; // asked again: the second answer says STOPPED
    }
    return "unknown";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetOs(&os);
    DebugMode = 0;
    os.output.assign(Input(data, size));
    const std::vector<std::string> lines = SplitLines(os.output);
    ApacheConfig.ServiceName = "apacheqv";
    MysqlConfig.ServiceName = "mysqlqv";
    ApacheConfig.Exe = "C:\\qv\\apache\\bin\\httpd.exe";

    os.calls = 0;
    os.later = "        STATE              : 1  STOPPED \r\n";
    const std::string status = EnglishStateWord(GetServiceStatus(ApacheConfig));
    Check(status == ReferenceStatus(lines) && EnglishStateWord(ApacheConfig.Status) == status, "status " + status);

    bool expectedPath = true;
    for (const auto& line : lines)
        if (auto at = line.find("BINARY_PATH_NAME"); at != std::string::npos) {
            // The registered program, the first element of the command line after the label and its colon, must
            // be this installation's program itself ("\" and "/" alike).
            std::string rest = line.substr(at + std::string("BINARY_PATH_NAME").size());
            rest.erase(0, std::min(rest.size(), rest.find_first_not_of(" \t")));
            if (!rest.empty() && rest[0] == ':')
                rest.erase(0, 1);
            const std::vector<std::string> parts = SplitCommandLine(rest);
            expectedPath = NativePath(parts.empty() ? std::string() : parts.front()) == NativePath(ApacheConfig.Exe);
            break;
        }
    os.later = os.output;
    Check(checkSevicePath(ApacheConfig) == expectedPath, "path check");

    static const std::regex address(R"(.*: ([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+))");
    size_t checked = 0;
    for (const auto& line : ExecuteCommands("ipconfig", CommandWait::No, CommandWindow::Hidden).Lines) {
        std::string found;
        const bool matched = FindIPv4Address(line, found);
        if (line.size() <= 160 && ++checked <= 12) { // the expression is slow: the first lines
            std::smatch m;
            const bool refMatched = std::regex_search(line, m, address);
            Check(matched == refMatched && (!matched || m[1].str() == found), "address differs: [" + line + "]");
        } else if (matched) {
            Check(line.find(": " + found) != std::string::npos, "address not in its line");
        }
    }
    return 0;
}
