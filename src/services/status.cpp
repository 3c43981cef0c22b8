// Service status queries: the state of a service and the executable it is registered with, read from the
// lines of "sc query" and "sc qc".
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/services.h"

namespace qv {

namespace {

// A service that stays pending (starting, stopping) is asked again every 100 ms, at most 600 times: after a
// minute it is reported as "unknown" instead of holding the panel for ever.
constexpr int kPendingPauseMs = 100;
constexpr int kMaxPendingRounds = 600;

enum class Reading { Running, Stopped, Missing, Pending, Unknown };

// The first line that holds a keyword decides; keywords are tested in this order and case-sensitively.
Reading ReadStatusLines(const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        if (Contains(line, "RUNNING"))
            return Reading::Running;
        if (Contains(line, "STOPPED"))
            return Reading::Stopped;
        if (Contains(line, "1060"))
            return Reading::Missing;
        if (Contains(line, "PENDING"))
            return Reading::Pending;
    }
    return Reading::Unknown;
}

// The number of the "WIN32_EXIT_CODE    : 1067  (0x42b)" line; 0 when there is none or it is not a number.
int ExitCodeOf(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        const auto at = line.find("WIN32_EXIT_CODE");
        if (at == std::string::npos)
            continue;
        const auto colon = line.find(':', at);
        if (colon == std::string::npos)
            return 0;
        std::size_t i = colon + 1;
        while (i < line.size() && line[i] == ' ')
            ++i;
        int code = 0;
        for (int digits = 0; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 9; ++i, ++digits)
            code = code * 10 + (line[i] - '0');
        return code;
    }
    return 0;
}

// The program of the command line registered for a service, from sc qc's line
// "        BINARY_PATH_NAME   : <command line>": its first element, split by the Windows rules (a quoted path
// may hold blanks, the arguments are not part of it).
std::string RegisteredProgram(const std::string& line)
{
    std::string_view rest(line);
    rest.remove_prefix(rest.find("BINARY_PATH_NAME") + std::string_view("BINARY_PATH_NAME").size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == ':')
        rest.remove_prefix(1);
    const std::vector<std::string> parts = SplitCommandLine(rest);
    return parts.empty() ? std::string() : parts.front();
}

// The whole path must be this installation's: a registration of another copy whose path merely contains ours
// (/home/u/qv/apache/bin/httpd.exe against /qv/) is another service. "\" and "/" name the same folder on
// both systems; letter case counts where the file system's names differ by it (not on Windows, where c:\qv and
// C:\QV are one folder).
bool SameProgramPath(const std::string& registered, const std::string& expected)
{
    const std::string a = ReplaceAll(registered, "\\", "/");
    const std::string b = ReplaceAll(expected, "\\", "/");
    return PathsIgnoreCase() ? EqualsNoCase(a, b) : a == b;
}

} // namespace

std::string StateInWords(ServiceState state)
{
    switch (state) {
    case ServiceState::Running:
        return GetLang("message/stateRunning", "运行中");
    case ServiceState::Stopped:
        return GetLang("message/stateStopped", "已停止");
    case ServiceState::Missing:
        return GetLang("message/stateMissing", "未安装");
    default:
        return GetLang("message/stateUnknown", "未知");
    }
}

ServiceState GetServiceStatus(ServerRecord& server)
{
    Reading reading = Reading::Unknown;
    for (int round = 0;; ++round) {
        reading = ReadStatusLines(
            ExecuteCommands("sc query " + server.ServiceName, CommandWait::No, CommandWindow::Hidden).Lines);
        if (reading != Reading::Pending || round == kMaxPendingRounds)
            break;
        Os().SleepMs(kPendingPauseMs);
    }
    switch (reading) {
    case Reading::Running:
        server.Status = ServiceState::Running;
        break;
    case Reading::Stopped:
        server.Status = ServiceState::Stopped;
        break;
    case Reading::Missing:
        server.Status = ServiceState::Missing;
        break;
    default:
        server.Status = ServiceState::Unknown;
        break;
    }
    DebugLog("> GetServiceStatus:" + server.ServiceName, EnglishStateWord(server.Status));
    return server.Status;
}

ServiceState QueryServiceState(const std::string& serviceName, const std::string& workDir)
{
    return QueryServiceLook(serviceName, workDir).state;
}

ServiceLook QueryServiceLook(const std::string& serviceName, const std::string& workDir)
{
    constexpr int kQueryLimitMs = 5000;
    ServiceLook look;
    const ProcessOutput output = Os().RunProcess("sc query " + serviceName, workDir, true, kQueryLimitMs);
    if (output.startError != 0 || output.timedOut)
        return look;
    const std::vector<std::string> lines = SplitLines(output.bytes);
    switch (ReadStatusLines(lines)) {
    case Reading::Running:
        look.state = ServiceState::Running;
        break;
    case Reading::Stopped:
        look.state = ServiceState::Stopped;
        look.exitCode = ExitCodeOf(lines);
        break;
    case Reading::Missing:
        look.state = ServiceState::Missing;
        break;
    default:
        break;
    }
    return look;
}

bool checkSevicePath(const ServerRecord& server)
{
    bool result = true;
    DebugLog("> checkSevicePath:" + server.ServiceName);
    const CommandResult answer = ExecuteCommands("sc qc " + server.ServiceName, CommandWait::No, CommandWindow::Hidden);
    for (const auto& line : answer.Lines) {
        if (!Contains(line, "BINARY_PATH_NAME"))
            continue;
        result = SameProgramPath(RegisteredProgram(line), server.Exe);
        DebugLog(std::string(server.IsApache() ? "apache" : "mysql") + " result: " + (result ? "true" : "false") +
                 (server.IsApache() ? ", apache: " : ", mysql: ") + server.Exe);
        break;
    }
    DebugLog(std::string(" - Result: ") + (result ? "true" : "false"));
    return result;
}

} // namespace qv
