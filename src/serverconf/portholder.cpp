// Who holds a port, in the user's words, and whether a server listens on IPv6 as its configuration says.
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"

namespace qv {

namespace {

const char* KindWord(PortHolderInfo::Kind kind)
{
    switch (kind) {
    case PortHolderInfo::Kind::None:
        return "none";
    case PortHolderInfo::Kind::Process:
        return "process";
    case PortHolderInfo::Kind::OtherUser:
        return "another user";
    case PortHolderInfo::Kind::System:
        return "system";
    case PortHolderInfo::Kind::Unknown:
        break;
    }
    return "unknown";
}

} // namespace

bool ServerListensOnIpv6(const ServerRecord& server)
{
    std::string text;
    if (!ReadWholeFile(server.ConfigFile, text))
        return false;
    if (server.IsApache()) {
        // "Listen 80" binds every address of both families; "Listen 1.2.3.4:80" one IPv4 address.
        for (const std::string& listen : ApacheDirectiveValues(text, "Listen"))
            if (!listen.empty() && (listen.front() == '[' || listen.find(':') == std::string::npos))
                return true;
        return false;
    }
    // Without bind-address the server listens on every address; "*", "::" or an IPv6 address include IPv6.
    bool found = false;
    std::string address = MysqlServerSetting(text, "bind-address", &found);
    return !found || address == "*" || address.find(':') != std::string::npos;
}

std::string PortHolderText(int port)
{
    const PortHolderInfo holder = Os().FindPortHolder(port);
    std::string found = KindWord(holder.kind);
    if (holder.kind == PortHolderInfo::Kind::Process)
        found += " " + holder.program + " pid " + std::to_string(holder.pid);
    if (!holder.user.empty())
        found += " user " + holder.user;
    DebugLog("> FindPortHolder:" + std::to_string(port), found);
    switch (holder.kind) {
    case PortHolderInfo::Kind::Process:
        return FormatText(GetLang("message/portHeldBy", "端口 %s 被程序 %s（进程号 %s）占用。"),
                          {port, holder.program, holder.pid});
    case PortHolderInfo::Kind::OtherUser:
        return FormatText(GetLang("message/portHeldByOtherUser", "端口 %s 被另一个用户（%s）的程序占用。"),
                          {port, holder.user.empty() ? std::string("?") : holder.user});
    case PortHolderInfo::Kind::System:
        return FormatText(GetLang("message/portHeldBySystem",
                                  "端口 %s 被系统进程（进程号 4）占用：Windows 的网站服务（HTTP.sys）在使用它。"),
                          {port});
    case PortHolderInfo::Kind::Unknown:
    case PortHolderInfo::Kind::None:
        break;
    }
    return FormatText(GetLang("message/portHeldUnknown", "端口 %s 不可用，无法查明占用它的程序。"), {port});
}

} // namespace qv
