#include "platform/background.h"

namespace qv {

std::string BackgroundCommandLine(const std::string& commandLine, const std::string& logFile)
{
    // start /b returns once the program runs; its output goes to the log, not to the runner's pipe.
    return "cmd.exe /c \"start \"\" /b " + commandLine + " <nul >\"" + logFile + "\" 2>&1\"";
}

std::string WithErrorsCommandLine(const std::string& commandLine)
{
    return "cmd.exe /c \"" + commandLine + " 2>&1\"";
}

std::string KillCommandLine(long long pid)
{
    return "taskkill /F /PID " + std::to_string(pid);
}

} // namespace qv
