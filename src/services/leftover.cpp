// A server process that no service of this installation runs (left over after the service crashed, or started by
// hand) holding the server's data folder or port: named, and ended when the user agrees.
#include <algorithm>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/mysqldata.h"
#include "services/services.h"

namespace qv {

namespace {

// The files a running MySQL or MariaDB server keeps locked in its data folder: the second server waits for the
// Aria control file (30 s) and then fails at InnoDB's system tablespace.
const char* const kDataLockFiles[] = {"ibdata1", "aria_log_control"};

// Strips a final ".exe" in any case, and only when something is left in front of it: "httpd.EXE"
// becomes "httpd", while ".exe" on its own is returned unchanged.
std::string WithoutExe(std::string program)
{
    if (program.size() > 4 && EqualsNoCaseAscii(program.substr(program.size() - 4), ".exe"))
        program.resize(program.size() - 4);
    return program;
}

} // namespace

// Compares the whole name, without its ".exe", with the program names of this record's kind,
// ignoring case. An Apache record accepts httpd and apache2, and any other record accepts mysqld
// and mariadbd. A value that still has a folder in front matches none of them.
bool IsServerProgram(const ServerRecord& server, const std::string& program)
{
    const std::string name = WithoutExe(program);
    const char* const apache[] = {"httpd", "apache2"};
    const char* const mysql[] = {"mysqld", "mariadbd"};
    for (const char* known : server.IsApache() ? apache : mysql)
        if (EqualsNoCaseAscii(name, known))
            return true;
    return false;
}

std::vector<LeftoverServer> FindLeftoverServers(const ServerRecord& server)
{
    std::vector<LeftoverServer> found;
    // Returns the one entry for this pid and adds it if it is new, so a process that holds both
    // the data files and the port is listed once, with both facts set.
    auto entry = [&](const PortHolderInfo& process) -> LeftoverServer& {
        for (LeftoverServer& known : found)
            if (known.process.pid == process.pid)
                return known;
        // A new entry starts with holdsData false and port 0; the caller then sets whichever fact
        // it found.
        found.push_back({process, false, 0});
        return found.back();
    };
    // Only a MySQL-kind record has its data files checked, and only when its data folder is known;
    // Apache is found by its port alone.
    if (!server.IsApache()) {
        const std::string data = MysqlDataFolder(server);
        if (!data.empty()) {
            std::vector<std::string> files;
            for (const char* file : kDataLockFiles)
                files.push_back(JoinPath(data, file));
            for (const PortHolderInfo& holder : Os().FindFileHolders(files))
                if (holder.kind == PortHolderInfo::Kind::Process && IsServerProgram(server, holder.program))
                    entry(holder).holdsData = true;
        }
    }
    // A port of 0 or less skips the port check entirely.
    if (server.Port > 0) {
        const PortHolderInfo holder = Os().FindPortHolder(server.Port);
        if (holder.kind == PortHolderInfo::Kind::Process && IsServerProgram(server, holder.program))
            entry(holder).port = server.Port;
    }
    // Sorting by pid gives the same order of questions whichever check found a process first.
    std::sort(found.begin(), found.end(),
              [](const LeftoverServer& a, const LeftoverServer& b) { return a.process.pid < b.process.pid; });
    return found;
}

bool EndLeftoverServers(const ServerRecord& server)
{
    // Stays true when nothing is found. It turns false when the user keeps a process or a process
    // cannot be ended, and the loop still goes on to the next one.
    bool allGone = true;
    for (const LeftoverServer& leftover : FindLeftoverServers(server)) {
        const std::string pid = std::to_string(leftover.process.pid);
        const std::string& program = leftover.process.program;
        if (leftover.holdsData)
            AddMessageFmt(GetLang("message/leftoverHoldsData",
                                  "进程 %s（%s）仍占用服务 %s 的数据文件夹：这是遗留的或手动启动的服务器。"),
                          {pid, program, server.ServiceName});
        if (leftover.port != 0)
            AddMessageFmt(GetLang("message/leftoverHoldsPort",
                                  "进程 %s（%s）仍占用服务 %s 的端口 %s：这是遗留的或手动启动的服务器。"),
                          {pid, program, server.ServiceName, leftover.port});
        // Each process gets its own question, and a "no" leaves that process running.
        if (!Ui().AskYesNo(FormatText(GetLang("message/leftoverAsk", "结束进程 %s（%s），以便启动服务 %s？"),
                                      {pid, program, server.ServiceName}))) {
            AddMessageFmt(GetLang("message/leftoverKept", "进程 %s（%s）仍在运行，服务 %s 不会启动。"),
                          {pid, program, server.ServiceName});
            allGone = false;
            continue;
        }
        // The process may take up to kLeftoverGraceMs to end. When it does not, the user is asked
        // to end it by hand.
        if (Os().EndProcess(leftover.process.pid, program, kLeftoverGraceMs)) {
            AddMessageFmt(GetLang("message/leftoverEnded", "进程 %s（%s）已结束。"), {pid, program});
        } else {
            AddMessageFmt(
                GetLang("message/leftoverNotEnded", "无法结束进程 %s（%s）；请自行结束它，然后再次点击启动。"),
                {pid, program});
            allGone = false;
        }
    }
    return allGone;
}

} // namespace qv
