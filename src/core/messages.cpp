#include "core/messages.h"

#include "core/records.h"
#include "platform/platform.h"

namespace qv {

namespace {
std::string panelText;
size_t panelColumn = 0; // characters on the panel's last line
std::function<void(const std::string&)> panelListener;
bool consoleOpen = false;
} // namespace

void AppendMessager(const std::string& text)
{
    // A line too long to lay out at once is cut for the panel; the debug log keeps it whole.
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
    panelListener = std::move(listener);
}

void ClearMessagePanel()
{
    panelText.clear();
    panelColumn = 0;
}

void DebugWrite(const std::string& text, const std::string& value, bool newLine)
{
    if (DebugMode <= 0)
        return;
    Platform& os = Os();
    if (!consoleOpen) {
        os.ConsoleOpen();
        consoleOpen = true;
        os.ConsoleWrite("=== Debug Console [Mode: " + std::to_string(DebugMode) + "] ===\r\n");
    }
    std::string line = text;
    if (value != NoValue)
        line += ": " + value;
    if (newLine)
        line.insert(0, "\r\n");
    os.ConsoleWrite(line);
}

void DebugLog(const std::string& text, const std::string& value)
{
    DebugWrite(text, value, true);
}

void ResetDebugConsole()
{
    consoleOpen = false;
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
