// What the Windows test stand-ins (sc, net, the servers' programs, ipconfig) share: their arguments, their
// output in the console's code page, and the small service manager state they keep in files.
//
// The state folder is named by the environment variable QV_STANDIN_STATE; without it, the folder the program
// sits in. A service NAME is the file "name.service" there (service names are case-insensitive, the file name is
// in lower case), with one "key=value" line each for the name as registered, the state (STOPPED or RUNNING),
// the registered command line (the BINARY_PATH_NAME that sc qc prints) and, for a service deleted while it ran,
// "delete=pending" until it stops, "held=yes" for a service that another program (the Services window) has
// open (a delete only marks it, and it stays while that line is there), "exit=N" for the exit code of a
// service that stopped, "failure=..." for the failure actions "sc failure" set and "account=..." for the account
// "sc config NAME obj= ACCOUNT" set. No file: no such service.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv::standin {

// The program's arguments (without its own name), split by the Windows rules, as UTF-8.
std::vector<std::string> Arguments();

// Full path of the running program, as Windows started it.
std::string ProgramPath();

// True on a system whose user interface language is Simplified Chinese: the tools then print the texts of a
// Chinese Windows.
bool ChineseSystem();

// Writes UTF-8 text to standard output or standard error in the console's (OEM) code page, as the Windows
// tools do.
void Out(const std::string& text);
void Err(const std::string& text);

struct Service {
    std::string name;   // as registered
    std::string state;  // "STOPPED" or "RUNNING"
    std::string binary; // the registered command line
    bool deletePending = false;
    // WIN32_EXIT_CODE of a stopped service: 0 after "net stop", 1067 when a test made its process end on its own
    // ("exit=1067" in the file); -1 (no such line): never started since it was created, which Windows says as 1077.
    int exitCode = -1;
    bool held = false; // open in another program: a delete only marks it
    std::string failure{}; // what "sc failure" set (its arguments after the name), "failure=..." in the file
    std::string account{}; // what "sc config NAME obj=" set, "account=..." in the file (none: LocalSystem)
};

std::optional<Service> Load(const std::string& name);
// False when the state file could not be written.
bool Save(const Service& service);
void Remove(const std::string& name);

// The path of a file of the stand-ins' own in the state folder (schtasks keeps its tasks and its calls there).
std::string StatePath(const std::string& fileName);

// True when a file exists at the program path that a registered command line starts.
bool ProgramOfLineExists(const std::string& commandLine);

} // namespace qv::standin
