// The panel's start at the user's logon: the autostart entry's text and file, or the logon task's command lines.
#include "services/logonstart.h"

#include <cstdlib>

#include "core/error.h"
#include "core/fnv.h"
#include "core/messages.h"
#include "core/records.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qv {

namespace {

// A string value of a desktop entry: a backslash and the control characters written as its escapes.
std::string EntryString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string PanelPathHere(LogonStartKind kind)
{
    return OsEnvironment.Location + (kind == LogonStartKind::LogonTask ? "quorvel-panel.exe" : "quorvel-panel");
}

[[maybe_unused]] LogonStartOutcome SetAutostartEntry(LogonStartOutcome out, bool on)
{
    const std::string folder = AutostartFolder();
    out.where = folder + "/" + LogonStartName(OsEnvironment.Location) + ".desktop";
    if (!on) {
        out.done = !FileExists(out.where) || RemoveFolderTree(out.where, &out.error);
        return out;
    }
    const std::string title = ProductTitle();
    out.done = CreateFolders(folder, &out.error) &&
               WriteFileAtomic(out.where, AutostartEntry(PanelPathHere(out.kind), title), &out.error);
    return out;
}

LogonStartOutcome SetLogonTask(LogonStartOutcome out, bool on)
{
    out.where = LogonStartName(OsEnvironment.Location);
    const std::string line = on ? LogonTaskCreateLine(out.where, PanelPathHere(out.kind)) : LogonTaskDeleteLine(out.where);
    // A schtasks that cannot be started at all is the runner's error (the error box), with nothing changed.
    const CommandResult run = ExecuteCommands(line, CommandWait::Yes, CommandWindow::Hidden);
    out.done = run.ExitStatus == 0;
    if (!out.done)
        for (const std::string& said : run.Lines)
            if (!said.empty())
                out.toolLines.push_back(said);
    return out;
}

} // namespace

LogonStartKind NativeLogonStart()
{
#ifdef _WIN32
    return LogonStartKind::LogonTask;
#else
    return LogonStartKind::XdgAutostart;
#endif
}

std::string LogonStartName(const std::string& location)
{
    return "quorvel-panel-" + FolderTag(location);
}

std::string DesktopExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : EntryString(quoted)) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

std::string AutostartEntry(const std::string& panelPath, const std::string& title)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + EntryString(title) + "\n"
           "Exec=" + DesktopExecArgument(panelPath) + " " + kLogonStartArguments + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

std::string LogonTaskCreateLine(const std::string& name, const std::string& panelPath)
{
    // /TR is one argument: the panel's path is quoted inside it with \" (a path never holds a quote). The highest
    // run level starts the panel elevated, as its manifest asks, without a question at each logon.
    return "schtasks /Create /F /SC ONLOGON /RL HIGHEST /TN \"" + name + "\" /TR \"\\\"" + panelPath + "\\\" " +
           kLogonStartArguments + "\"";
}

std::string LogonTaskDeleteLine(const std::string& name)
{
    return "schtasks /Delete /F /TN \"" + name + "\"";
}

LogonStartOutcome SetLogonStart(LogonStartKind kind, bool on)
{
    LogonStartOutcome out;
    out.kind = kind;
#ifdef _WIN32
    // The Windows program has the logon task only (the autostart entry would be code it never runs).
    out = SetLogonTask(out, on);
#else
    out = kind == LogonStartKind::XdgAutostart ? SetAutostartEntry(out, on) : SetLogonTask(out, on);
#endif
    DebugLog("  SetLogonStart", out.where + (on ? " on " : " off ") + (out.done ? "done" : "failed"));
    return out;
}

} // namespace qv
