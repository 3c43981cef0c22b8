// The logs a user reads (the servers', the panel's own, the last failure report), where each lies now, and
// MySQL's error log kept bounded.
#pragma once

#include <string>
#include <string_view>

#include "core/records.h"

namespace qv {

enum class LogKind { ApacheError, ApacheAccess, MysqlError, Panel, Report };
inline constexpr LogKind AllLogKinds[] = {LogKind::ApacheError, LogKind::ApacheAccess, LogKind::MysqlError,
                                          LogKind::Panel, LogKind::Report};

// "apache-error", "apache-access", "mysql-error", "panel", "report": the log's name on quorvelctl's command line.
const char* LogKindWord(LogKind kind);
bool LogKindFromWord(std::string_view word, LogKind& kind);

// The file the log is written to now, from the written configuration files (Apache's ErrorLog and CustomLog,
// through its rotation program when piped; MySQL's log-error), else where the shipped templates put it; the
// panel's debug log and the failure report from the runner folder. Needs the records' paths (LoadConfig and
// the Resolve...Paths routines).
std::string LogFileOf(LogKind kind);

// The file a piped log writes when the program is Apache's rotation program (rotatelogs): its -L link, which
// always names the file being written, else its log file; relative to serverRoot. Empty for another program.
std::string RotatedLogTarget(std::string_view pipe, const std::string& serverRoot);

// Apache's logs as they were before its rotation program wrote them: a plain apache/logs/error.log (or access.log)
// where the rotation keeps its link. The rotation program removes whatever is at its link's place when it starts,
// so such a log (a history of months, perhaps) is renamed first, to "<log>.old" ("<log>.old-yyyymmdd-HHMMSS" when
// that is taken), with a line in the panel. A file that is the rotation's own (the same file as one in its folder)
// is left alone. Runs before Apache is started.
void KeepApacheLogsBeforeRotation();

// What RotateMysqlErrorLog did.
struct LogRotation {
    bool rotated = false;
    std::string file;    // the log
    long long bytes = 0; // its size before
    bool failed = false; // it was due, but could not be moved aside (the server then appends to it as before)
};
// Moves MySQL's error log aside when it is above its bound (config.ini mysql/errorlogmb): the log becomes
// ".1", ".1" becomes ".2", and so on; the oldest beyond mysql/errorlogkeep goes. Only while the server does
// not run (after a Stop, before a Run), so that no line is being written meanwhile.
LogRotation RotateMysqlErrorLog(const ServerRecord& mysql);

} // namespace qv
