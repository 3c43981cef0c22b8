// Where the logs a user reads lie, and MySQL's error log moved aside when it grew past its bound.
#include "services/logfiles.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/logfile.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/services.h"

namespace qv {

namespace {

// The one table that both LogKindWord and LogKindFromWord scan. Each kind and each word appears
// once, so the two functions undo each other.
constexpr std::pair<LogKind, const char*> kWords[] = {
    {LogKind::ApacheError, "apache-error"},
    {LogKind::ApacheAccess, "apache-access"},
    {LogKind::MysqlError, "mysql-error"},
    {LogKind::Panel, "panel"},
    {LogKind::Report, "report"},
};

// A path counts as absolute when it is rooted at a slash or backslash, or has a colon as its
// second character: "C:/x" and "/var/log" are absolute, "logs/error.log" is not.
bool IsAbsolute(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// Joins the name under the folder with exactly one separator: "C:/q/apache" and "logs/e.log" give
// "C:/q/apache/logs/e.log". An absolute name, an empty name or an empty folder is returned
// unchanged.
std::string Below(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty() || IsAbsolute(name))
        return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// Returns everything before the last slash or backslash, or an empty string when there is none.
// Applied twice to ".../apache/conf/httpd.conf", it gives ".../apache", which serves as the server
// root when ServerRoot is not written.
std::string FolderOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A command line's words as Apache splits a piped log's command: at blanks, double quotes keeping blanks.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        bool quoted = false;
        // A double quote switches quoting on or off and is dropped from the word, so `a "b c"d`
        // splits into "a" and "b cd".
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                word += line[i];
        }
        words.push_back(word);
    }
    return words;
}

// Apache's log of that directive as its written configuration names it; the piped rotation's current file.
std::string ApacheLog(const char* directive, const char* shippedName)
{
    // The shipped location is used when the configuration is unset or unreadable, or when the
    // directive is absent or its last value is empty. The last occurrence of a directive is the
    // one that counts.
    const std::string shipped = OsEnvironment.Location + "apache/logs/" + shippedName;
    std::string text;
    if (ApacheConfig.ConfigFile.empty() || !ReadWholeFile(ApacheConfig.ConfigFile, text))
        return shipped;
    const std::vector<std::string> logs = ApacheDirectiveValues(text, directive);
    if (logs.empty() || logs.back().empty())
        return shipped;
    const std::vector<std::string> roots = ApacheDirectiveValues(text, "ServerRoot");
    const std::string root = roots.empty() ? FolderOf(FolderOf(ApacheConfig.ConfigFile)) : roots.back();
    // A piped log resolves through RotatedLogTarget, which gives an empty string for any program
    // other than rotatelogs. A syslog target also gives an empty string, since there is no file to
    // read.
    if (logs.back().front() == '|')
        return RotatedLogTarget(logs.back(), root);
    if (logs.back().starts_with("syslog"))
        return {};
    return Below(root, logs.back());
}

} // namespace

const char* LogKindWord(LogKind kind)
{
    for (const auto& [k, word] : kWords)
        if (k == kind)
            return word;
    // A kind that is not in the table gives an empty string.
    return "";
}

bool LogKindFromWord(std::string_view word, LogKind& kind)
{
    for (const auto& [k, w] : kWords)
        if (word == w) {
            kind = k;
            return true;
        }
    return false;
}

std::string RotatedLogTarget(std::string_view pipe, const std::string& serverRoot)
{
    // "|program ...", "||program ..." (no shell) and "|$program ..." (through the shell) alike.
    while (!pipe.empty() && (pipe.front() == '|' || pipe.front() == '$'))
        pipe.remove_prefix(1);
    const std::vector<std::string> words = Words(pipe);
    if (words.empty())
        return {};
    std::string program = ToLowerAscii(words[0]);
    // The program's word is lowercased and stripped of its folder, so "bin/RotateLogs.EXE" matches
    // as "rotatelogs.exe".
    program = program.substr(program.find_last_of("/\\") == std::string::npos ? 0 : program.find_last_of("/\\") + 1);
    if (program != "rotatelogs" && program != "rotatelogs.exe")
        return {};
    std::string link, file;
    // -L, -p and -n each take the next word as their value, and only -L's value is kept. The first
    // word that is not a flag is the file, and it ends the loop. For example, "rotatelogs.exe -l
    // -L logs/error.log logs/error.%Y.log 10M" gives the link "logs/error.log".
    for (std::size_t i = 1; i < words.size() && file.empty(); ++i) {
        const std::string& word = words[i];
        if (word == "-L" || word == "-p" || word == "-n") {
            if (i + 1 < words.size() && word == "-L")
                link = words[i + 1];
            ++i;
        } else if (word.size() > 1 && word[0] == '-') {
            continue; // a flag without a value (-l, -f, -D, -t, -e, -c, -v, -T)
        } else {
            file = word;
        }
    }
    // The link is preferred because it names the file being written now, whereas the file word may
    // be a pattern.
    const std::string current = link.empty() ? file : link;
    return current.empty() ? std::string() : Below(serverRoot, current);
}

std::string LogFileOf(LogKind kind)
{
    switch (kind) {
    case LogKind::ApacheError:
        return ApacheLog("ErrorLog", "error.log");
    case LogKind::ApacheAccess:
        return ApacheLog("CustomLog", "access.log");
    case LogKind::MysqlError: {
        // The shipped path is used when MySQL's configuration file is unknown or no log-error
        // value results from it.
        const std::string log = MysqlConfig.ConfigFile.empty() ? std::string() : ServerErrorLog(MysqlConfig);
        return log.empty() ? OsEnvironment.Location + "mysql/data/mysql_error.log" : log;
    }
    case LogKind::Panel:
        return DebugLogFile();
    case LogKind::Report:
        return StartFailureReportFile();
    }
    // This is reached only for a value outside the enum's listed kinds.
    return {};
}

void KeepApacheLogsBeforeRotation()
{
    std::string text;
    if (ApacheConfig.ConfigFile.empty() || !ReadWholeFile(ApacheConfig.ConfigFile, text))
        return;
    const std::vector<std::string> roots = ApacheDirectiveValues(text, "ServerRoot");
    const std::string root = roots.empty() ? FolderOf(FolderOf(ApacheConfig.ConfigFile)) : roots.back();
    // For each directive, only its last value is considered, and only when it is piped.
    for (const char* directive : {"ErrorLog", "CustomLog"}) {
        const std::vector<std::string> logs = ApacheDirectiveValues(text, directive);
        if (logs.empty() || logs.back().empty() || logs.back().front() != '|')
            continue;
        // Only a log the rotation keeps a link to: its -L file beside the files it writes.
        const std::vector<std::string> words = Words(std::string_view(logs.back()).substr(1));
        std::string link, file;
        for (std::size_t i = 1; i < words.size() && file.empty(); ++i) {
            if (words[i] == "-L" || words[i] == "-p" || words[i] == "-n") {
                if (words[i] == "-L" && i + 1 < words.size())
                    link = Below(root, words[i + 1]);
                ++i;
            } else if (words[i].size() < 2 || words[i][0] != '-') {
                file = Below(root, words[i]);
            }
        }
        // Nothing is renamed unless both the link and the file are named and something already
        // stands at the link's place as a regular file.
        if (link.empty() || file.empty() || KindOfPath(link) != PathKind::File)
            continue;
        SharedReadFile current;
        if (!current.Open(link))
            continue;
        // The link is compared with the file itself and with file.1, file.2 and so on, up to
        // file.100; the search stops at the first numbered file that does not exist.
        bool own = current.SameFileAs(file);
        for (int n = 1; n <= 100 && !own && FileExists(file + "." + std::to_string(n)); ++n)
            own = current.SameFileAs(file + "." + std::to_string(n));
        current.Close();
        if (own)
            continue;
        std::string kept = link + ".old";
        if (FileExists(kept))
            kept = link + ".old-" + FormatDayCount(Os().Now(), "%Y%m%d-%H%M%S");
        int error = 0;
        // A failed rename is only written to the debug log, with its error code, and the next
        // directive is still handled.
        if (RenameNoReplace(link, kept, &error))
            AddMessageFmt(GetLang("message/apacheLogKept",
                                  "Apache 的日志 %s 已改名为 %s；从现在起 Apache 的日志按大小轮换，不会再无限增长。"),
                          {DisplayPath(link), DisplayPath(kept)});
        else
            DebugLog("  KeepApacheLogsBeforeRotation cannot rename " + link, std::to_string(error));
    }
}

LogRotation RotateMysqlErrorLog(const ServerRecord& mysql)
{
    LogRotation out;
    out.file = ServerErrorLog(mysql);
    // When there is no log path, the result has rotated and failed both false and bytes 0.
    if (out.file.empty())
        return out;
    out.bytes = FileSize(out.file);
    const LogBounds bounds = ReadLogBounds();
    // The bound is given in mebibytes: with mysqlMb set to 50, the log moves only when it is above
    // 52,428,800 bytes, so a log of exactly that size stays.
    if (out.bytes <= static_cast<long long>(bounds.mysqlMb) * 1024 * 1024)
        return out;
    DebugLog("> RotateMysqlErrorLog", out.file);
    // The oldest goes first, then each moves one up; the log itself last, so that a failure leaves it in place.
    const std::string oldest = out.file + "." + std::to_string(bounds.mysqlKeep);
    RemoveFolderTree(oldest);
    // Each file moves up only after its target has been freed. With mysqlKeep set to 3, the order
    // is: remove .3, move .2 to .3, move .1 to .2, then move the log to .1. These earlier renames
    // are not checked.
    for (int n = bounds.mysqlKeep - 1; n >= 1; --n) {
        const std::string from = out.file + "." + std::to_string(n);
        if (KindOfPath(from) == PathKind::File)
            RenameNoReplace(from, out.file + "." + std::to_string(n + 1));
    }
    int error = 0;
    out.rotated = RenameNoReplace(out.file, out.file + ".1", &error);
    // Only the rename of the log itself decides the outcome.
    out.failed = !out.rotated;
    DebugLog("  RotateMysqlErrorLog Result", out.rotated ? "true" : "false (" + std::to_string(error) + ")");
    return out;
}

} // namespace qv
