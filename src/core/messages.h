// The message panel model and the debug log.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "core/text.h"

namespace qv {

// ---- Message panel: one text, lines separated by CR LF, only ever growing. A front end mirrors it.

// Appends text to the panel without a line break (continues the last line).
void AppendMessager(const std::string& text);
// Starts a new line holding text: AppendMessager(CR LF + text).
void AddMessage(const std::string& text);
// AddMessage of the format filled with the arguments (safe formatting, see FormatText).
void AddMessageFmt(const std::string& format, std::initializer_list<FmtArg> args);

// The panel's whole text.
const std::string& MessagePanelText();
// Called with each appended piece, after it was added (the front end appends it to its widget).
void SetMessageListener(std::function<void(const std::string& appended)> listener);
// Empties the panel (tests).
void ClearMessagePanel();

// How a front end breaks the panel's pieces into lines, the same for every front end: CR, LF and CR LF each end
// a line, also a CR LF that arrives split between two pieces. One per widget, fed every piece in order.
class PanelLineBreaker {
public:
    // Calls text with each run of text and lineBreak for each line end of piece, in their order.
    void Split(const std::string& piece, const std::function<void(const std::string& run)>& text,
               const std::function<void()>& lineBreak);

private:
    bool lastEndedWithCr_ = false;
};

// ---- Debug log: written only while DebugMode is above 0, to the debug console (opened on first use) and to the
// file DebugLogFile(), which a run that finds it above kDebugLogBytes first moves to DebugLogFile() + ".1" (the
// one before that is removed), so that it stays bounded.

// RunnerLocation + "debug.log"; empty before the paths are known.
std::string DebugLogFile();
inline constexpr long long kDebugLogBytes = 8LL * 1024 * 1024;

// Marks "no value": a value equal to this one-character text is treated as absent.
inline const std::string NoValue = "`";

// Writes text, or text + ": " + value when a value is given; CR LF in front when newLine. Flushed at once.
void DebugWrite(const std::string& text, const std::string& value = NoValue, bool newLine = true);
// DebugWrite(text, value, true).
void DebugLog(const std::string& text, const std::string& value = NoValue);
// Forgets that the console was opened (tests).
void ResetDebugConsole();

// ---- Small text routines.

// "Release" for exactly "%s"; otherwise the format filled with the version numbers 1, 2, 6, 0.
std::string GetVersionText(const std::string& format);
std::string ChooseText(bool condition, const std::string& whenTrue, const std::string& whenFalse);

} // namespace qv
