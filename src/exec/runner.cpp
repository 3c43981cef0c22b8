#include "exec/runner.h"

#include "core/error.h"

namespace qv {

CommandResult ExecuteCommands(const std::string& commandLine, bool, bool)
{
    throw AppError("Failed to execute " + commandLine + " : 0");
}

CommandResult ExecuteShellCommand(const std::string& commandLine) { return ExecuteCommands(commandLine, false, true); }

std::string GetVersion(const std::string&) { return {}; }

} // namespace qv
