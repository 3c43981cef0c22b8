// Why a service that ran has stopped on its own, or did not come back after the system started: its line and the
// last lines of the server's own error log, said in the panel and kept as the last failure report.
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "services/services.h"

namespace qv {

void ReportServiceDown(const ServerRecord& server, const std::string& headline)
{
    constexpr std::size_t kLogLines = 10;
    std::vector<std::string> report;
    auto say = [&report](const std::string& line) {
        AddMessage(line);
        report.push_back(line);
    };
    say(headline);
    const std::string log = ServerErrorLog(server);
    const std::vector<std::string> tail = log.empty() ? std::vector<std::string>{} : ErrorLogTail(log, kLogLines);
    if (!tail.empty()) {
        say(FormatText(GetLang("message/serverErrorLogEnd", "服务器错误日志 %s 的最后几行："), {DisplayPath(log)}));
        for (const std::string& line : tail)
            say("    " + line);
    }
    SaveStartFailureReport(report);
}

void ReportUnexpectedStop(const ServerRecord& server, int exitCode)
{
    ReportServiceDown(server, FormatText(GetLang("message/serviceStoppedUnexpectedly",
                                                 "服务 %s 意外停止（退出代码 %s），它没有收到停止命令。"),
                                         {server.ServiceName, std::to_string(exitCode)}));
}

} // namespace qv
