#include "core/messages.h"

#include <mutex>

#include "core/records.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/logfile.h"
#include "platform/platform.h"

namespace qv {

namespace {
std::string panelText;
size_t panelColumn = 0; // characters on the panel's last line
std::function<void(const std::string&)> panelListener;
// Lines come from the worker during long work and from the interface thread (a close asked for meanwhile).
std::recursive_mutex panelMutex;
bool consoleOpen = false;
} // namespace

void AppendMessager(const std::string& text)
{
    // A line too long to lay out at once is cut for the panel; the debug log keeps it whole.
    std::lock_guard<std::recursive_mutex> lock(panelMutex);
    bool cut = false;
    const std::string shown = BoundShownLines(text, panelColumn, &cut);
    if (cut)
        DebugLog("  Message line cut for the panel at " + std::to_string(kShownLineChars) + " characters", text);
    panelText += shown;
    if (panelListener)
        panelListener(shown);
}

void AddMessage(const std::string& text)
{
    AppendMessager("\r\n" + text);
}

void AddMessageFmt(const std::string& format, std::initializer_list<FmtArg> args)
{
    AddMessage(FormatText(format, args));
}

const std::string& MessagePanelText()
{
    return panelText;
}

void SetMessageListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard<std::recursive_mutex> lock(panelMutex);
    panelListener = std::move(listener);
}

void PanelLineBreaker::Split(const std::string& piece, const std::function<void(const std::string& run)>& text,
                             const std::function<void()>& lineBreak)
{
    size_t i = 0;
    if (lastEndedWithCr_ && !piece.empty() && piece[0] == '\n')
        i = 1; // the LF of a CR LF whose CR ended the last piece
    size_t start = i;
    for (; i < piece.size(); ++i) {
        const char ch = piece[i];
        if (ch != '\r' && ch != '\n')
            continue;
        if (i > start)
            text(piece.substr(start, i - start));
        lineBreak();
        if (ch == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < piece.size())
        text(piece.substr(start));
    if (!piece.empty())
        lastEndedWithCr_ = piece.back() == '\r';
}

void ClearMessagePanel()
{
    panelText.clear();
    panelColumn = 0;
}

std::string DebugLogFile()
{
    return OsEnvironment.RunnerLocation.empty() ? std::string() : OsEnvironment.RunnerLocation + "debug.log";
}

namespace {

std::mutex debugFileMutex;
bool debugFileChecked = false;

// The console's text also goes to the debug log file; the first write of a run moves a file past its bound
// aside (the one moved aside before is removed). Worker and interface thread both trace.
void WriteDebugFile(const std::string& text)
{
    const std::string file = DebugLogFile();
    if (file.empty())
        return;
    std::lock_guard<std::mutex> lock(debugFileMutex);
    if (!debugFileChecked) {
        debugFileChecked = true;
        if (FileSize(file) > kDebugLogBytes) {
            RemoveFolderTree(file + ".1");
            RenameNoReplace(file, file + ".1");
        }
    }
    AppendToFile(file, text);
}

} // namespace

void DebugWrite(const std::string& text, const std::string& value, bool newLine)
{
    if (DebugMode <= 0)
        return;
    Platform& os = Os();
    if (!consoleOpen) {
        os.ConsoleOpen();
        consoleOpen = true;
        const std::string banner = "=== Debug Console [Mode: " + std::to_string(DebugMode) + "] ===\r\n";
        os.ConsoleWrite(banner);
        WriteDebugFile("\r\n" + banner);
    }
    std::string line = text;
    if (value != NoValue)
        line += ": " + value;
    if (newLine)
        line.insert(0, "\r\n");
    os.ConsoleWrite(line);
    WriteDebugFile(line);
}

void DebugLog(const std::string& text, const std::string& value)
{
    DebugWrite(text, value, true);
}

void ResetDebugConsole()
{
    consoleOpen = false;
    std::lock_guard<std::mutex> lock(debugFileMutex);
    debugFileChecked = false;
}

std::string GetVersionText(const std::string& format)
{
    if (format == "%s")
        return "Release";
    return FormatText(format, {1, 2, 6, 0});
}

std::string ChooseText(bool condition, const std::string& whenTrue, const std::string& whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

} // namespace qv
