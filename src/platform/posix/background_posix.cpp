#include "platform/background.h"

namespace qv {

namespace {

// The line inside the double quotes of /bin/sh -c "...": the runner splits it by the Windows rules, where \"
// stands for a quote.
std::string Quoted(const std::string& line)
{
    std::string out;
    for (char c : line) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string BackgroundCommandLine(const std::string& commandLine, const std::string& logFile)
{
    return "/bin/sh -c \"" + Quoted(commandLine + " </dev/null >\"" + logFile + "\" 2>&1 &") + "\"";
}

std::string WithErrorsCommandLine(const std::string& commandLine)
{
    return "/bin/sh -c \"" + Quoted(commandLine + " 2>&1") + "\"";
}

std::string KillCommandLine(long long pid)
{
    return "kill -9 " + std::to_string(pid);
}

} // namespace qv
