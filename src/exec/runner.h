// The command runner: a command line started as a child process, its standard output as lines.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace qv {

// The program of a command line could not be started. The text stays "Failed to execute <line> : <error>";
// CommandLine and Error (the OS error number) let a caller say it in the user's words.
class CommandStartError : public AppError {
public:
    CommandStartError(const std::string& commandLine, int error)
        : AppError("Failed to execute " + commandLine + " : " + std::to_string(error)), CommandLine(commandLine),
          Error(error)
    {
    }
    std::string CommandLine;
    int Error;
};

// The program's name as the command line gives it (its first argument), and what a start error means, in the
// user's language: "<program>: not found." and the like.
std::string ProgramOf(const std::string& commandLine);
std::string StartErrorText(const CommandStartError& error);
// An OS error number as the user looks it up: decimal, or a Windows status (negative as int) as 0xC0000135.
std::string ErrorNumberText(int error);

struct CommandResult {
    std::vector<std::string> Lines; // standard output split at CR LF, LF or CR; owned by the caller
    int ExitStatus = 0;
    bool TimedOut = false; // the time limit ended the command; Lines hold what it wrote until then
};

// How long the runner reads one child's output before it gives up, ends the child's process group and returns
// what it read (a command that never ends its output must not block the panel for ever).
inline int CommandTimeoutMs = 120000;
// A timeoutMs for a command that may take as long as it takes (an installer the user goes through).
inline constexpr int NoTimeLimitMs = 0x7fffffff;

// Whether the caller means to wait for the command. Only traced ("wait? true"): the runner always returns once
// the child's output has ended.
enum class CommandWait { No, Yes };
// Whether the child's console window is hidden (Windows; elsewhere there is none to show).
enum class CommandWindow { Hidden, Shown };

// Runs the command line with the program folder (OsEnvironment.Location) as working folder. wait is only
// traced. timeoutMs bounds the reading instead of CommandTimeoutMs when it is above 0 (a command that may
// legitimately run longer, such as the backup, brings its own bound). Throws CommandStartError ("Failed to
// execute <line> : <error>") when the program cannot be started.
CommandResult ExecuteCommands(const std::string& commandLine, CommandWait wait, CommandWindow window,
                              int timeoutMs = 0);

// ---- Commands started ahead (start-up runs its independent commands side by side).

// Starts each command line now, in the background and all at once, as ExecuteCommands would run it. The next
// ExecuteCommands of exactly that line takes its result (or its start failure) instead of starting it again,
// and traces it at that moment as usual, so the trace and the messages keep their order. Does nothing when
// the OS layer cannot run processes side by side (Platform::ConcurrentProcesses).
void PrefetchCommands(const std::vector<std::string>& commandLines);
// Forgets the result of a line started ahead that is no longer good (it read a file that has changed since),
// so that ExecuteCommands runs it anew. Waits for it to end first.
void DiscardPrefetched(const std::string& commandLine);
// Waits for every command started ahead whose result was not taken, and forgets them.
void EndPrefetch();

// The line through the command interpreter: on Windows cmd.exe /c "<line>", on POSIX /bin/sh -c "<line>".
CommandResult ExecuteShellCommand(const std::string& commandLine);

// The version text of "php", "apache", "mysql" (first output line of the server's version command) or
// "phpmyadmin" (README line starting with "version "), with its message line. A server's version command runs
// only when its program file changed (size or modification time) since its line was last remembered, in
// runner/versions.cache.
std::string GetVersion(const std::string& name);
// Whether the version of this program file is remembered (its command need not run).
bool VersionRemembered(const std::string& program);
// The command line GetVersion runs for "php", "apache" or "mysql" (empty for other names).
std::string VersionCommandLine(const std::string& name);

} // namespace qv
