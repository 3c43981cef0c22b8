/*
 * Runs command lines as child processes in the program folder and returns their standard output as
 * lines, sometimes from runs started ahead. PrefetchCommands launches each line on std::async and
 * queues its future in the ahead map under that exact line. ExecuteCommands takes the oldest
 * queued future of a matching line, and DiscardPrefetched and EndPrefetch wait out and drop the
 * rest. A start failure, from the OS or a loader status with no output, is thrown as
 * CommandStartError, which StartErrorText words in the user's language.
 */
#include "exec/runner.h"

#include <deque>
#include <future>
#include <map>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/cmdline.h"
#include "platform/platform.h"

namespace qv {

namespace {

// Commands started ahead, by command line and working folder; a line started twice waits in line.
struct Ahead {
    // The working folder at launch; a queued result is reused only while OsEnvironment.Location
    // still equals it.
    std::string workDir;
    std::future<ProcessOutput> output;
};
// Each queue is first in, first out: a line prefetched twice is taken by two ExecuteCommands calls
// in launch order.
std::map<std::string, std::deque<Ahead>> ahead;

void AwaitDiscarding(std::future<ProcessOutput>& output)
{
    // get rethrows whatever the background run threw, so the run is waited for and any exception
    // dropped.
    try {
        output.get();
    } catch (...) {
        // nothing of a run that nobody asked for any more is kept
    }
}

} // namespace

void PrefetchCommands(const std::vector<std::string>& commandLines)
{
    if (!Os().ConcurrentProcesses())
        return;
    for (const std::string& line : commandLines) {
        Ahead a;
        a.workDir = OsEnvironment.Location;
        // The line, folder and current CommandTimeoutMs are copied into the task and the window is
        // always hidden, which is why ExecuteCommands reuses a result only for a hidden run with
        // no timeout of its own.
        a.output = std::async(std::launch::async, [line, workDir = a.workDir, timeoutMs = CommandTimeoutMs] {
            return Os().RunProcess(line, workDir, true, timeoutMs);
        });
        ahead[line].push_back(std::move(a));
    }
}

void DiscardPrefetched(const std::string& commandLine)
{
    auto found = ahead.find(commandLine);
    if (found == ahead.end())
        return;
    // Waits for every queued run of this line, not only the first, before forgetting them.
    for (Ahead& a : found->second)
        AwaitDiscarding(a.output);
    ahead.erase(found);
}

void EndPrefetch()
{
    for (auto& [line, queue] : ahead)
        for (Ahead& a : queue)
            AwaitDiscarding(a.output);
    ahead.clear();
}

CommandResult ExecuteCommands(const std::string& commandLine, CommandWait wait, CommandWindow window, int timeoutMs)
{
    const bool hideWindow = window == CommandWindow::Hidden;
    // wait only shows in the trace: the runner always returns once the child's output has ended.
    DebugLog("> Excute Commands",
             commandLine + " (wait? " + ChooseText(wait == CommandWait::Yes, "true", "false") + ")");

    // A timeoutMs of 0 or below means the default: with CommandTimeoutMs at its initial 120000 a
    // plain call reads for at most two minutes.
    const int limitMs = timeoutMs > 0 ? timeoutMs : CommandTimeoutMs;
    ProcessOutput output;
    auto found = ahead.find(commandLine);
    if (found != ahead.end() && found->second.front().workDir == OsEnvironment.Location && hideWindow &&
        timeoutMs <= 0) {
        // The future is moved out before pop_front destroys its entry, and an emptied queue is
        // erased so a later find sees no empty deque whose front would be read.
        std::future<ProcessOutput> started = std::move(found->second.front().output);
        found->second.pop_front();
        if (found->second.empty())
            ahead.erase(found);
        // Blocks until the background run ends; an exception thrown there reaches the caller here.
        output = started.get();
    } else {
        output = Os().RunProcess(commandLine, OsEnvironment.Location, hideWindow, limitMs);
    }
    if (output.startError != 0)
        throw CommandStartError(commandLine, output.startError);
    // Started, but ended by the loader before it ran: as good as not started, and said in the same words.
    if (output.bytes.empty() && !output.timedOut && LoaderRefused(output.exitStatus))
        throw CommandStartError(commandLine, output.exitStatus);

    if (!output.bytes.empty())
        DebugLog("");
    CommandResult result;
    result.Lines = SplitLines(output.bytes);
    // Each output line is traced only at DebugMode 2 or above.
    if (DebugMode > 1)
        for (const auto& line : result.Lines)
            DebugLog(" - " + line);
    if (output.timedOut)
        DebugLog("  Excute Commands time limit",
                 "command ended after " + std::to_string(limitMs) + " ms, output kept as read");
    result.ExitStatus = output.exitStatus;
    result.TimedOut = output.timedOut;
    return result;
}

std::string ProgramOf(const std::string& commandLine)
{
    // The first argument follows SplitCommandLine's program-name rules, so the quotes around a
    // path are dropped: "C:\a b\x.exe" -v gives C:\a b\x.exe.
    std::vector<std::string> args = SplitCommandLine(commandLine);
    return args.empty() ? std::string() : args.front();
}

std::string ErrorNumberText(int error)
{
    // A Windows status (its top bit set) is known by its hexadecimal form, an error number by its decimal one.
    if (error >= 0)
        return std::to_string(error);
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Eight hex digits, most significant first, from the unsigned bits: -1 gives 0xFFFFFFFF, -2
    // gives 0xFFFFFFFE.
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(static_cast<unsigned>(error) >> shift) & 0xF];
    return text;
}

std::string StartErrorText(const CommandStartError& error)
{
    const std::string program = ProgramOf(error.CommandLine);
    switch (ClassifyStartError(error.Error)) {
    case StartErrorKind::NotFound:
        return FormatText(GetLang("message/programNotFound", "无法执行 %s：找不到该程序。"), {program});
    case StartErrorKind::AccessDenied:
        return FormatText(GetLang("message/programAccessDenied", "无法执行 %s：拒绝访问。"), {program});
    case StartErrorKind::RuntimeMissing:
        return FormatText(GetLang("message/programRuntimeMissing",
                                  "无法执行 %s：缺少它需要的 Visual C++ 运行库（系统错误 %s）。请安装该运行库后重试。"),
                          {program, error.Error});
    case StartErrorKind::DllMissing:
        return FormatText(GetLang("message/programDllMissing",
                                  "无法执行 %s：找不到它需要的 DLL（退出代码 %s），通常是缺少 Visual C++ 运行库。"
                                  "请安装与该程序同架构的运行库后重试。"),
                          {program, ErrorNumberText(error.Error)});
    case StartErrorKind::DllTooOld:
        return FormatText(GetLang("message/programDllTooOld",
                                  "无法执行 %s：它需要的 DLL 版本过旧（退出代码 %s），通常是 Visual C++ 运行库需要更新。"
                                  "请安装最新的运行库后重试。"),
                          {program, ErrorNumberText(error.Error)});
    case StartErrorKind::DllWrongArchitecture:
        return FormatText(GetLang("message/programDllWrongArchitecture",
                                  "无法执行 %s：它加载的 DLL 与它的架构（32 位或 64 位）不符（退出代码 %s）。"
                                  "请安装与该程序同架构的 Visual C++ 运行库后重试。"),
                          {program, ErrorNumberText(error.Error)});
    // Other, and any kind without a case of its own, falls through to the generic text after the
    // switch.
    case StartErrorKind::Other:
        break;
    }
    return FormatText(GetLang("message/programNotStarted", "无法执行 %s：系统错误 %s。"),
                      {program, ErrorNumberText(error.Error)});
}

CommandResult ExecuteShellCommand(const std::string& commandLine)
{
    // Goes through ExecuteCommands with a hidden window and the default limit, so a prefetched
    // line equal to the wrapped shell line is taken.
    return ExecuteCommands(ShellCommandLine(commandLine), CommandWait::No, CommandWindow::Hidden);
}

} // namespace qv
