// The panel started with the user's logon, hidden in the notification area ("start the panel with the system, in
// the tray"): an XDG autostart entry on Linux, a Task Scheduler logon task (through schtasks) on Windows. Each
// program folder registers its own, named after the folder, so two environments on one machine keep two.
//
// Windows: the panel's manifest asks for administrator rights, and Windows starts no such program from the Run
// keys at logon (it skips it without a word); a logon task with the highest run level starts it elevated, so the
// panel registers that.
#pragma once

#include <string>
#include <vector>

namespace qv {

enum class LogonStartKind { XdgAutostart, LogonTask };
// The kind of the system this program was built for.
LogonStartKind NativeLogonStart();

// The arguments the system starts the panel with: hidden in the tray, and the check of what came back.
inline constexpr const char* kLogonStartArguments = "--tray --after-boot";

// The name the folder's entry goes by: "quorvel-panel-" and eight hex digits of the folder's path (the desktop
// file's name on Linux, the task's name on Windows).
std::string LogonStartName(const std::string& location);

// One argument of a desktop entry's Exec key, quoted so that a desktop launcher reads it back whole: in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash, then every '\' doubled by the string escape rule that is
// applied before the quoting, and '%' doubled so that it is no field code.
std::string DesktopExecArgument(const std::string& argument);
// The autostart entry's text for the panel at panelPath.
std::string AutostartEntry(const std::string& panelPath, const std::string& title);
// The folder of the user's autostart entries: $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart.
std::string AutostartFolder();

// The schtasks command lines that create (or replace) and delete the folder's logon task.
std::string LogonTaskCreateLine(const std::string& name, const std::string& panelPath);
std::string LogonTaskDeleteLine(const std::string& name);

struct LogonStartOutcome {
    bool done = false;                  // registered (on) or no longer registered (off)
    LogonStartKind kind = LogonStartKind::XdgAutostart;
    std::string where;                  // the entry's file (Linux) or the task's name (Windows)
    std::vector<std::string> toolLines; // what schtasks said on a failure
    int error = 0;                      // the OS error number of a file that could not be written or removed
};
// Registers (on) or removes (off) the start of this folder's panel at the user's logon.
LogonStartOutcome SetLogonStart(LogonStartKind kind, bool on);

} // namespace qv
