// Child processes on POSIX: a Windows-form command line split, its program looked up the way Windows process
// creation looks it up, and started without a shell. Only the POSIX platform layer and its tests include this.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::posix {

// Folder of the running program file (the directory of /proc/self/exe), without a trailing "/".
std::string PanelFolder();

// The file that process creation starts for the program name of a command line, or an empty text when there is
// none. "\" is read as "/". A name with a path separator is taken as it stands (relative to the current folder
// of this process). A bare name is looked for in panelDir, then in workDir, then in each entry of pathList
// (":"-separated); empty places are skipped. In each place the name itself first and, when the name has no
// extension, the name + ".exe". Only executable regular files count.
std::string FindProgram(const std::string& name, const std::string& panelDir, const std::string& workDir,
                        const std::string& pathList);

// The environment of every child: this process's own, with panelDir put in front of PATH, so that a command
// run through the shell finds the tools installed beside the panel first.
std::string ChildPathValue(const std::string& panelDir, const char* inheritedPath);

// Starts commandLine (Windows splitting rules) in workDir with /dev/null as standard input and standard error,
// standard output through a pipe, no other descriptor inherited, the child leading a process group of its own.
// Reads the output to its end in 2048-byte steps and reaps the child. A timeoutMs above 0 bounds reading and
// waiting together: when it runs out, the child's process group gets SIGTERM, a short grace, then SIGKILL; the
// child is reaped, every other process still holding the output (a descendant in a session of its own) is
// killed, and the output read so far comes back with timedOut set. Exit status: the exit code, or
// 128 + the signal number for a child ended by a signal.
// When the program cannot be started, nothing runs and startError holds the errno value.
ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, int timeoutMs);

// Starts program with its arguments, detached (own session, reparented at once, all output discarded) and
// without waiting for its end. False when it could not be started, or, with watchMs above 0, when it ends within
// that time with another status than 0 (an opener that finds nothing to open with says so that way; one still
// running then, or ended with 0, is taken as done).
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int watchMs = 0);

} // namespace qv::posix
