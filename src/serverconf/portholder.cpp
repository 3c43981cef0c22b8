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

std::string Unquote(std::string_view v)
{
    v = TrimControl(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

std::vector<std::string> ApacheDirectiveValues(const std::string& configText, const std::string& directive)
{
    std::vector<std::string> values;
    for (const std::string& raw : SplitLines(configText)) {
        std::string_view line = TrimControl(raw);
        if (line.size() <= directive.size() || !EqualsNoCaseAscii(line.substr(0, directive.size()), directive))
            continue;
        const char next = line[directive.size()];
        if (next != ' ' && next != '\t')
            continue;
        std::string_view rest = TrimControl(line.substr(directive.size()));
        // Only the first argument: a quoted one up to its closing quote, else up to the next blank.
        if (!rest.empty() && rest.front() == '"') {
            auto close = rest.find('"', 1);
            values.push_back(std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1)));
        } else {
            auto blank = rest.find_first_of(" \t");
            values.push_back(std::string(rest.substr(0, blank)));
        }
    }
    return values;
}

std::string MysqlServerSetting(const std::string& iniText, const std::string& name, bool* found)
{
    std::string value;
    bool inServer = false, seen = false;
    const std::string wanted = ReplaceAll(ToLowerAscii(name), "-", "_");
    for (const std::string& raw : SplitLines(iniText)) {
        std::string_view line = TrimControl(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::string group = ToLowerAscii(Unquote(line.substr(1, line.find(']') - 1)));
            inServer = group == "mysqld" || group == "server" || group == "mariadb";
            continue;
        }
        if (!inServer)
            continue;
        auto eq = line.find('=');
        std::string key = ReplaceAll(ToLowerAscii(TrimControl(line.substr(0, eq))), "-", "_");
        if (key != wanted)
            continue;
        seen = true; // the last one counts, as the server reads them
        value = eq == std::string_view::npos ? std::string() : Unquote(line.substr(eq + 1));
    }
    if (found)
        *found = seen;
    return value;
}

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
