// Child processes on Windows. Only the Windows platform layer and its tests include this.
#pragma once

#include <string>

#include "platform/platform.h"

namespace qv::win32 {

// Starts commandLine, handed to CreateProcessW whole (Windows splits it), in workDir (the current folder when
// empty), standard input from NUL, standard error to NUL, standard output through a pipe; only these three
// handles are inherited. hideWindow starts the child with its window hidden and no console window.
// The Windows tools the panel names by bare name (sc, net, ipconfig, cmd, explorer, with or without ".exe")
// are started by full path from the system folders, never from the program's own or the working folder.
// The child and everything it starts run in a job object. Output is read to its end in 2048-byte steps; a
// timeoutMs above 0 bounds reading and waiting together: when it runs out the whole job is ended and the
// output read so far comes back with timedOut set (exit status TimedOutExitCode). Output that is not valid
// UTF-8 is taken to be in the console's (OEM) code page and converted to UTF-8.
// When the program cannot be started, startError holds GetLastError().
ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow, int timeoutMs);

// Exit status given to a child ended by the time limit (ERROR_TIMEOUT).
constexpr int TimedOutExitCode = 1460;

// The full path that starts the system tool named by program (the first word of a command line), or an empty
// text when program is not one of them (then Windows looks the program up by its own rules).
std::string SystemToolPath(const std::string& program);

// The system folder (sc, net, ipconfig, cmd) and the Windows folder (explorer), for tests to point elsewhere.
// Empty texts restore the real folders.
void SetSystemFolders(const std::string& systemFolder, const std::string& windowsFolder);

} // namespace qv::win32
