// Why a service did not start: its exit code, what the service manager said, the new lines of the server's own
// error log, Apache's configuration check, and who holds its port. Shown after the start's own lines.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/logfile.h"
#include "platform/paths.h"
#include "serverconf/serverconf.h"
#include "services/logfiles.h"
#include "services/services.h"

namespace qv {

namespace {

constexpr std::size_t kReportLines = 10;
// Only this much of a log's end is read, however large the log is.
constexpr long long kTailBytes = 64 * 1024;
constexpr const char* kIndent = "    ";

std::vector<std::string> LastNonEmpty(const std::vector<std::string>& lines, std::size_t count)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (!TrimControl(line).empty())
            kept.push_back(line);
    if (kept.size() > count)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(count));
    return kept;
}

// Up to count non-empty lines from the end of what the file gained after offset (all of its end when it is now
// shorter: it was replaced, or offset is -1). Reads at most kTailBytes. Each line is decoded on its own: Apache on
// a Chinese Windows writes the system's error texts ("(OS 10048)...") in the ANSI code page among UTF-8 lines.
std::vector<std::string> NewLinesSince(const std::string& path, long long offset, std::size_t count = kReportLines)
{
    const long long size = FileSize(path);
    if (size < 0)
        return {};
    long long start = offset >= 0 && offset <= size ? offset : 0;
    const bool cut = size - start > kTailBytes;
    if (cut)
        start = size - kTailBytes;
    std::string bytes;
    if (!ReadFileAt(path, start, static_cast<std::size_t>(size - start), bytes))
        return {};
    if (cut) {
        auto firstBreak = bytes.find('\n'); // the first line was cut in the middle
        bytes.erase(0, firstBreak == std::string::npos ? bytes.size() : firstBreak + 1);
    }
    std::vector<std::string> lines = LastNonEmpty(SplitLines(bytes), count);
    for (std::string& line : lines)
        line = SystemTextToUtf8(line);
    return lines;
}

// The number after "LABEL :" in the service tool's query lines, or empty.
std::string QueryField(const std::vector<std::string>& lines, const std::string& label)
{
    for (const std::string& line : lines) {
        std::string_view text = TrimControl(line);
        if (!text.starts_with(label))
            continue;
        auto colon = text.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = TrimControl(text.substr(colon + 1));
        return std::string(value.substr(0, value.find_first_of(" \t")));
    }
    return {};
}

// The report only adds to what the start told: a command of it that cannot be run is left out (traced), it does
// not end the start flow.
CommandResult RunForReport(const std::string& commandLine, bool throughShell)
{
    try {
        return throughShell ? ExecuteShellCommand(commandLine)
                            : ExecuteCommands(commandLine, CommandWait::No, CommandWindow::Hidden);
    } catch (const AppError& error) {
        DebugLog("  ReportStartFailure skipped", error.what());
        CommandResult none;
        none.ExitStatus = 0;
        return none;
    }
}

bool ContainsAny(std::string_view line, std::initializer_list<std::string_view> needles)
{
    const std::string lower = ToLowerAscii(line);
    for (std::string_view needle : needles)
        if (lower.find(needle) != std::string::npos)
            return true;
    return false;
}

// The number of a Windows "System error N has occurred." line (also in its Chinese forms), or empty.
std::string SystemErrorNumber(std::string_view line)
{
    const std::string lower = ToLowerAscii(line);
    for (std::string_view marker : {"system error", "系统错误", "系統錯誤"}) {
        auto at = lower.find(marker);
        if (at == std::string::npos)
            continue;
        std::size_t i = at + marker.size();
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        std::size_t end = i;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9')
            ++end;
        if (end > i)
            return lower.substr(i, end - i);
    }
    return {};
}

void AddDetail(const std::string& heading, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    AddMessage(heading);
    for (const std::string& line : lines)
        AddMessage(kIndent + line);
}

// The crash signatures of MariaDB's error log, in the order of their weight: when several are found the first of
// this table names what happened. A line holding the text (ASCII letter case ignored) is the sign. Each text is
// what the server writes for that damage, taken from its own log after the damage was made to a real data folder
// (the end-to-end test DamageSignatures does it again for each text).
struct DamageSignature {
    DataDamage damage;
    std::string_view text;
};
constexpr DamageSignature kDamageSignatures[] = {
    // An Aria system table whose state says crashed: "Got error '144 "Table is crashed and last repair failed"'".
    {DataDamage::MarkedTable, "is crashed and last repair failed"},
    // The same table marked crashed only: "Got error '145 "Table was marked as crashed and should be repaired"'".
    {DataDamage::MarkedTable, "marked as crashed"},
    // Checkpoint blocks zeroed: "No valid checkpoint was found"; the log's header zeroed: "... and we did not
    // find a valid checkpoint".
    {DataDamage::LogUnreadable, "valid checkpoint"},
    // The redo log removed: "File ./ib_logfile0 was not found".
    {DataDamage::LogUnreadable, "ib_logfile0 was not found"},
    // The checkpoint's own record garbled: "Missing FILE_CHECKPOINT(N) at N", then "Log scan aborted at LSN N".
    {DataDamage::LogUnreadable, "missing file_checkpoint"},
    {DataDamage::LogUnreadable, "log scan aborted"},
    // Records after the checkpoint unreadable: "The log was only scanned up to N, while the current LSN ...".
    {DataDamage::LogUnreadable, "log was only scanned up to"},
    // Data files newer than the log: "Page ... log sequence number N is in the future!", followed by "you may
    // have copied the InnoDB tablespace but not the ib_logfile0".
    {DataDamage::LogMismatch, "is in the future"},
    {DataDamage::LogMismatch, "copied the innodb tablespace but not the"},
    // A page the crash recovery must write to: "Unable to apply log to corrupted page 3 in file ./db/t.ibd".
    {DataDamage::PageCorrupt, "corrupted page"},
    // A page of the system tablespace: "Failed to read page 5 from file './ibdata1': Page read from tablespace
    // is corrupted."
    {DataDamage::PageCorrupt, "page read from tablespace is corrupted"},
};
// An unclean shutdown whose recovery failed: the engine began its crash recovery ("Starting crash recovery from
// checkpoint LSN=..."), and the start gave up ("Plugin initialization aborted with error ...", "[ERROR] Aborting").
constexpr std::string_view kRecoveryBegun[] = {"starting crash recovery"};
constexpr std::string_view kStartAborted[] = {"plugin initialization aborted", "] aborting"};

// The refusals of a data folder made with another value of a setting, from MariaDB's error log (the end-to-end test
// ConfigMismatchSignatures has the server write each). The server goes on to call what follows "Data structure
// corruption" or a failed plugin start, but the data itself is whole: the setting is what differs.
constexpr MismatchSignatureText kMismatchSignatures[] = {
    // "Data file './ibdata1' uses page size 16384, but the innodb_page_size start-up parameter is 4096".
    {"innodb_page_size", "but the innodb_page_size start-up parameter is"},
    // "The data file './ibdata1' is of a different size 768 pages than the 3200 pages specified by
    // innodb_data_file_path".
    {"innodb_data_file_path", "pages specified by innodb_data_file_path"},
};

// The table a line names in quotes as "./db/table" (".\db\table" on Windows), as "db/table"; empty when none.
std::string QuotedTable(std::string_view line)
{
    for (std::size_t open = line.find('\''); open != std::string_view::npos; open = line.find('\'', open + 1)) {
        const std::string_view rest = line.substr(open + 1);
        if (!(rest.starts_with("./") || rest.starts_with(".\\")))
            continue;
        const auto close = rest.find('\'');
        if (close == std::string_view::npos)
            return {};
        return ReplaceAll(rest.substr(2, close - 2), "\\", "/");
    }
    return {};
}

void DescribeDamage(const DamageFinding& finding)
{
    switch (finding.damage) {
    case DataDamage::None:
        return;
    case DataDamage::MarkedTable:
        AddMessageFmt(GetLang("message/mysqlDamageMarkedTable",
                              "MySQL 的数据表 %s 被标记为已损坏，服务器无法自行修复，因此没有启动。"),
                      {finding.table.empty() ? std::string("?") : finding.table});
        return;
    case DataDamage::LogUnreadable:
        AddMessage(GetLang("message/mysqlDamageLogUnreadable",
                           "MySQL 的重做日志（ib_logfile）或其检查点无法读取或已丢失，因此服务器没有启动。"));
        return;
    case DataDamage::LogMismatch:
        AddMessage(GetLang("message/mysqlDamageLogMismatch",
                           "MySQL 的数据文件与重做日志不匹配（数据比日志新），因此服务器没有启动。"));
        return;
    case DataDamage::PageCorrupt:
        AddMessage(GetLang("message/mysqlDamagePageCorrupt", "MySQL 数据文件中的某一页已损坏，因此服务器没有启动。"));
        return;
    case DataDamage::RecoveryFailed:
        AddMessage(
            GetLang("message/mysqlDamageRecoveryFailed", "MySQL 上次没有正常关闭，服务器启动时的崩溃恢复失败了。"));
        return;
    }
}

} // namespace

DamageFinding RecogniseDataDamage(const std::vector<std::string>& logLines)
{
    DamageFinding finding;
    std::size_t best = std::size(kDamageSignatures);
    bool recoveryBegun = false, aborted = false;
    for (const std::string& line : logLines) {
        const std::string lower = ToLowerAscii(line);
        for (std::size_t i = 0; i < best; ++i) {
            if (!Contains(lower, kDamageSignatures[i].text))
                continue;
            best = i;
            finding.damage = kDamageSignatures[i].damage;
            finding.table = finding.damage == DataDamage::MarkedTable ? QuotedTable(line) : std::string();
            break;
        }
        for (std::string_view text : kRecoveryBegun)
            recoveryBegun = recoveryBegun || Contains(lower, text);
        for (std::string_view text : kStartAborted)
            aborted = aborted || (recoveryBegun && Contains(lower, text));
    }
    if (finding.damage == DataDamage::None && aborted)
        finding.damage = DataDamage::RecoveryFailed;
    return finding;
}

std::vector<DamageSignatureText> DamageSignatureTexts()
{
    std::vector<DamageSignatureText> texts;
    for (const DamageSignature& signature : kDamageSignatures)
        texts.push_back({signature.damage, signature.text});
    for (std::string_view text : kRecoveryBegun)
        texts.push_back({DataDamage::RecoveryFailed, text});
    for (std::string_view text : kStartAborted)
        texts.push_back({DataDamage::RecoveryFailed, text});
    return texts;
}

std::string RecogniseConfigMismatch(const std::vector<std::string>& logLines)
{
    for (const std::string& line : logLines) {
        const std::string lower = ToLowerAscii(line);
        for (const MismatchSignatureText& signature : kMismatchSignatures)
            if (Contains(lower, signature.text))
                return std::string(signature.setting);
    }
    return {};
}

std::vector<MismatchSignatureText> MismatchSignatureTexts()
{
    return {std::begin(kMismatchSignatures), std::end(kMismatchSignatures)};
}

bool NamesPortProblem(std::string_view line)
{
    // Apache (Linux and Windows socket errors), MySQL/MariaDB, and the service tools' own notes.
    return ContainsAny(line, {"address already in use", "already in use", "could not bind", "make_sock",
                              "only one usage of each socket address", "(os 10048)", "(os 10013)",
                              "no listening sockets available", "bind on tcp/ip port", "running on port"});
}

bool NamesConfigurationError(std::string_view line)
{
    return ContainsAny(line, {"unknown variable", "unknown option", "without preceding group", "syntax error",
                              "invalid command", "error while setting value", "unknown/unsupported storage engine",
                              "could not open configuration file", "ah00526"});
}

bool IsProgramNotStartedCode(const std::string& code)
{
    // File or path not found, access denied, not a program for this system.
    return code == "2" || code == "3" || code == "5" || code == "193" || code == "216";
}

bool NamesProgramNotStarted(std::string_view line)
{
    return ContainsAny(line, {"cannot run "}) || IsProgramNotStartedCode(SystemErrorNumber(line));
}

std::string ServerErrorLog(const ServerRecord& server)
{
    std::string text;
    if (!ReadWholeFile(server.ConfigFile, text))
        return {};
    if (server.IsApache()) {
        auto logs = ApacheDirectiveValues(text, "ErrorLog");
        if (logs.empty() || logs.back().empty() || logs.back().starts_with("syslog"))
            return {};
        // A relative log is below the server root, which defaults to the folder above conf\.
        auto roots = ApacheDirectiveValues(text, "ServerRoot");
        const std::string root = roots.empty() ? ParentFolder(ParentFolder(server.ConfigFile)) : roots.back();
        // Piped through the rotation program: the file it is writing.
        if (logs.back().front() == '|')
            return RotatedLogTarget(logs.back(), root);
        return JoinPath(root, logs.back());
    }
    bool found = false;
    std::string log = MysqlServerSetting(text, "log-error", &found);
    if (log.empty())
        log = MysqlServerSetting(text, "log_error", &found);
    if (log.empty())
        return {}; // the server picks a name of its own (host name + ".err")
    // A relative log is in the data folder.
    return JoinPath(MysqlServerSetting(text, "datadir"), log);
}

std::vector<std::string> ErrorLogTail(const std::string& path, std::size_t count)
{
    return NewLinesSince(path, -1, count);
}

StartWatch WatchStart(const ServerRecord& server)
{
    StartWatch watch;
    watch.errorLog = ServerErrorLog(server);
    if (!watch.errorLog.empty())
        watch.logSize = FileSize(watch.errorLog);
    return watch;
}

namespace {

bool Reported(const std::vector<int>& reported, int port)
{
    return std::find(reported.begin(), reported.end(), port) != reported.end();
}

} // namespace

void ReportPortHolder(int port, std::vector<int>& reported)
{
    if (Reported(reported, port))
        return;
    reported.push_back(port);
    AddMessage(PortHolderText(port));
}

StartFailureFinding ReportStartFailure(const ServerRecord& server, const PortChoice& choice, const StartWatch& watch,
                                       const std::vector<std::string>& netStartLines, std::vector<int>& reported)
{
    StartFailureFinding found;
    const std::string& serviceName = server.ServiceName;
    const int port = choice.port;
    DebugLog("> ReportStartFailure", serviceName);
    bool portSaid = false;
    bool notPort = false;
    auto weigh = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            portSaid = portSaid || NamesPortProblem(line);
            notPort = notPort || NamesConfigurationError(line) || NamesProgramNotStarted(line);
        }
    };
    weigh(netStartLines);

    const CommandResult query = RunForReport("sc query " + serviceName, false);
    std::string code = QueryField(query.Lines, "WIN32_EXIT_CODE");
    notPort = notPort || IsProgramNotStartedCode(code);
    // 1066: the service ended with an error code of its own, which the service manager keeps beside.
    if (code == "1066") {
        std::string own = QueryField(query.Lines, "SERVICE_EXIT_CODE");
        if (!own.empty() && own != "0")
            code += " / " + own;
    }
    AddMessageFmt(GetLang("message/startFailedExitCode", "服务 %s 没有启动，退出代码：%s。"),
                  {serviceName, code.empty() ? std::string("?") : code});

    AddDetail(GetLang("message/serviceManagerReport", "服务管理程序的报告："),
              LastNonEmpty(netStartLines, kReportLines));

    if (!watch.errorLog.empty()) {
        // Every line the log gained: the report shows the last of them, the damage signatures are looked for in
        // all (the last ones may be only the aftermath).
        const std::vector<std::string> gained =
            NewLinesSince(watch.errorLog, watch.logSize, static_cast<std::size_t>(-1));
        const std::vector<std::string> logLines = LastNonEmpty(gained, kReportLines);
        weigh(logLines);
        AddDetail(FormatText(GetLang("message/serverErrorLog", "服务器错误日志 %s 的新内容："),
                             {DisplayPath(watch.errorLog)}),
                  logLines);
        if (!server.IsApache())
            found.mismatchedSetting = RecogniseConfigMismatch(gained);
        if (!found.mismatchedSetting.empty()) {
            // The server's own lines after the refusal speak of corruption: the data was never read, so no damage
            // is looked for and no recovery is offered.
            AddMessageFmt(GetLang("message/mysqlConfigMismatch",
                                  "MySQL 的数据文件夹是用另一个 %s 值创建的，服务器因此拒绝了它。这是配置不符，"
                                  "不是数据损坏；数据文件夹保持原样。"),
                          {found.mismatchedSetting});
            notPort = true;
        } else if (!server.IsApache()) {
            const DamageFinding finding = RecogniseDataDamage(gained);
            found.damage = finding;
            DescribeDamage(finding);
            // A log of a server version whose words are not known: said, so that nobody waits for an offer.
            if (finding.damage == DataDamage::None && !logLines.empty() && !portSaid && !notPort)
                AddMessage(GetLang("message/mysqlLogNoDamage",
                                   "MySQL 的错误日志中没有可识别的数据损坏迹象；数据文件夹保持原样。"));
            notPort = notPort || finding.damage != DataDamage::None;
        }
    }

    if (server.IsApache()) {
        // Apache writes its check to the error output, so the check runs through the command interpreter.
        const CommandResult check = RunForReport(NativePath(server.Exe) + " -t 2>&1", true);
        if (check.ExitStatus != 0) {
            notPort = true;
            const std::string heading = GetLang("message/configCheckFailed", "Apache 配置检查（httpd -t）失败：");
            std::vector<std::string> lines = LastNonEmpty(check.Lines, kReportLines);
            if (lines.empty())
                AddMessage(heading);
            AddDetail(heading, lines);
        }
    }

    if (choice.takenOldPort != 0)
        ReportPortHolder(choice.takenOldPort, reported);
    if (!Reported(reported, port) && ServerPortTaken(server))
        ReportPortHolder(port, reported);
    // A port that is taken may be the cause whatever else went wrong, so it keeps the retry on another port.
    const StartFailureCause cause = portSaid || Reported(reported, port)  ? StartFailureCause::Port
                                    : !found.mismatchedSetting.empty()    ? StartFailureCause::ConfigMismatch
                                    : notPort                             ? StartFailureCause::NotPort
                                                                          : StartFailureCause::Unknown;
    DebugLog("  ReportStartFailure done", cause == StartFailureCause::Port             ? "port"
                                          : cause == StartFailureCause::ConfigMismatch ? "configuration mismatch"
                                          : cause == StartFailureCause::NotPort        ? "not the port"
                                                                                       : "cause unknown");
    found.cause = cause;
    return found;
}

std::string StartFailureReportFile()
{
    return OsEnvironment.RunnerLocation.empty() ? std::string() : OsEnvironment.RunnerLocation + "last-start-failure.txt";
}

void SaveStartFailureReport(const std::vector<std::string>& lines)
{
    const std::string file = StartFailureReportFile();
    if (file.empty())
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    if (!WriteFileAtomic(file, text))
        DebugLog("  SaveStartFailureReport cannot write", file);
}

std::vector<std::string> LastStartFailureReport()
{
    const std::string file = StartFailureReportFile();
    std::string text;
    if (file.empty() || !ReadWholeFile(file, text, nullptr, {1024 * 1024, true}))
        return {};
    std::vector<std::string> lines = SplitLines(text);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace qv
