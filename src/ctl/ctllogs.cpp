/*
 * Prints the last lines of one log and, with follow, the lines added later, as text or as JSON.
 * RunLogs picks the file, takes the tail through one LogReader, then either writes one indented
 * JSON document (JSON without follow) or streams lines through LinePrinter, with a head object
 * first in JSON. Under follow the same reader is polled every kFollowPauseMs, and its rotation and
 * skip notes are reported as each round comes.
 */
#include "ctl/ctllogs.h"

#include <nlohmann/json.hpp>

#include "core/logreader.h"
#include "core/records.h"
#include "core/text.h"
#include "ctl/exitcodes.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/logfiles.h"

namespace qv::ctl {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFollowPauseMs = 250;

// The keys complete and cut appear only when they differ from a whole, uncut line, so a reader
// must treat a missing key as complete true and cut false.
Json LineJson(const LogLine& line)
{
    Json j;
    j["offset"] = line.offset;
    j["text"] = line.text;
    if (!line.complete)
        j["complete"] = false;
    if (line.cut)
        j["cut"] = true;
    return j;
}

// Lines as text, or each as a JSON object on a line of its own.
class LinePrinter {
public:
    LinePrinter(std::ostream& out, bool json) : out_(out), json_(json) {}
    // One flush after the whole batch puts each round on a pipe at once without flushing every
    // line.
    void Print(const std::vector<LogLine>& lines)
    {
        for (const LogLine& line : lines) {
            if (json_)
                out_ << LineJson(line).dump() << '\n';
            else
                out_ << line.text << '\n';
        }
        out_ << std::flush;
    }

private:
    std::ostream& out_;
    bool json_;
};

} // namespace

int RunLogs(const Options& o, std::ostream& out, std::ostream& err, const std::function<bool()>& keepFollowing)
{
    LogKind kind = LogKind::ApacheError;
    LogKindFromWord(o.log, kind);
    // Both path sets are resolved before LogFileOf gives the file of the chosen kind.
    ResolveApachePaths();
    ResolveMysqlPaths();
    const std::string file = LogFileOf(kind);

    LogReader reader(file);
    const std::vector<LogLine> lines = reader.Tail(static_cast<std::size_t>(o.lines));
    // A negative size means the file is not there: the message goes to err and the exit code
    // becomes ExitFailed, but follow still waits on the file.
    const bool there = reader.Size() >= 0;
    if (!there)
        err << FormatText(GetLang("ctl/noLog", "日志 %s 不存在：%s"), {o.log, DisplayPath(file)}) << '\n' << std::flush;

    if (o.json && !o.follow) {
        Json doc;
        doc["command"] = "logs";
        doc["log"] = o.log;
        doc["file"] = DisplayPath(file);
        doc["size"] = reader.Size();
        Json shown = Json::array();
        for (const LogLine& line : lines)
            shown.push_back(LineJson(line));
        doc["lines"] = shown;
        doc["exitCode"] = there ? ExitOk : ExitFailed;
        out << doc.dump(2) << '\n' << std::flush;
        return there ? ExitOk : ExitFailed;
    }

    LinePrinter printer(out, o.json);
    if (o.json) {
        // One JSON object a line: first what is read, then each line as it comes.
        Json head;
        head["log"] = o.log;
        head["file"] = DisplayPath(file);
        head["size"] = reader.Size();
        out << head.dump() << '\n';
    }
    // A last line still being written is printed when its end has come.
    std::vector<LogLine> shown = lines;
    if (o.follow && !shown.empty() && !shown.back().complete)
        shown.pop_back();
    printer.Print(shown);
    if (!o.follow)
        return there ? ExitOk : ExitFailed;

    for (;;) {
        // Returns ExitOk even for a log that never appeared, once the caller's check says stop or
        // the output stream has failed, such as on a closed pipe.
        if ((keepFollowing && !keepFollowing()) || !out.good())
            return ExitOk;
        Os().SleepMs(kFollowPauseMs);
        LogReader::FollowNote note;
        std::vector<LogLine> more = reader.Follow(&note);
        if (note.reopened || note.skipped > 0) {
            const std::string said = note.reopened
                                         ? GetLang("ctl/logReopened", "（日志已轮换或被截短，从头读取）")
                                         : FormatText(GetLang("ctl/logSkipped", "（跳过了 %s 字节）"), {note.skipped});
            // In JSON the note is one more object on out, flushed by the Print below; as text it
            // goes to err so out carries only log lines.
            if (o.json)
                out << Json{{"note", said}, {"reopened", note.reopened}, {"skipped", note.skipped}}.dump() << '\n';
            else
                err << said << '\n' << std::flush;
        }
        // Only complete lines: the reader gives an incomplete one again, whole, with a later read.
        if (!more.empty() && !more.back().complete)
            more.pop_back();
        printer.Print(more);
    }
}

} // namespace qv::ctl
