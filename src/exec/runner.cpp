#include "exec/runner.h"

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/platform.h"

namespace qv {

CommandResult ExecuteCommands(const std::string& commandLine, bool wait, bool hideWindow, int timeoutMs)
{
    // wait only shows in the trace: the runner always returns once the child's output has ended.
    DebugLog("> Excute Commands", commandLine + " (wait? " + ChooseText(wait, "true", "false") + ")");

    const int limitMs = timeoutMs > 0 ? timeoutMs : CommandTimeoutMs;
    ProcessOutput output = Os().RunProcess(commandLine, OsEnvironment.Location, hideWindow, limitMs);
    if (output.startError != 0)
        throw AppError("Failed to execute " + commandLine + " : " + std::to_string(output.startError));

    if (!output.bytes.empty())
        DebugLog("");
    CommandResult result;
    result.Lines = SplitLines(output.bytes);
    if (DebugMode > 1)
        for (const auto& line : result.Lines)
            DebugLog(" - " + line);
    if (output.timedOut)
        DebugLog("  Excute Commands time limit",
                 "command ended after " + std::to_string(limitMs) + " ms, output kept as read");
    result.ExitStatus = output.exitStatus;
    result.TimedOut = output.timedOut;
    return result;
}

CommandResult ExecuteShellCommand(const std::string& commandLine)
{
    return ExecuteCommands(ShellCommandLine(commandLine), false, true);
}

} // namespace qv
