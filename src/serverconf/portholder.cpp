// Who holds a port, in the user's words, and the addresses a server binds as its configuration says.
#include <algorithm>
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

namespace {

// One address of a server's configuration as the probe binds it.
void AddBindAddress(std::vector<std::string>& addresses, std::string address)
{
    // A bracketed IPv6 address loses its brackets so that it matches the form CheckPort binds:
    // "[::1]" becomes "::1".
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    if (EqualsNoCaseAscii(address, "localhost"))
        address = "127.0.0.1";
    const bool numeric = !address.empty() && address.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
    if (!numeric)
        address = "0.0.0.0"; // a host name: the server binds what it resolves to, at worst every address
    for (const std::string& known : addresses)
        if (known == address)
            return;
    addresses.push_back(address);
}

} // namespace

std::vector<std::string> ServerBindAddresses(const ServerRecord& server)
{
    std::vector<std::string> addresses;
    std::string text;
    // Without a readable configuration file, the server is assumed to bind every IPv4 address.
    if (!ReadWholeFile(server.ConfigFile, text))
        return {"0.0.0.0"};
    if (server.IsApache()) {
        for (const std::string& listen : ApacheDirectiveValues(text, "Listen")) {
            // "80", "1.2.3.4:80", "[::1]:80".
            const std::size_t colon = listen.rfind(':');
            const bool bracketed = !listen.empty() && listen.front() == '[';
            // A Listen value without a colon outside the brackets names only a port. "80"
            // therefore adds both families, while "[::1]:80" has its last colon at 5, after "]",
            // and yields "[::1]".
            if (colon == std::string::npos || (bracketed && listen.find(']') > colon)) {
                AddBindAddress(addresses, "0.0.0.0");
                AddBindAddress(addresses, "::");
            } else {
                AddBindAddress(addresses, listen.substr(0, colon));
            }
        }
        // An Apache configuration with no Listen line at all is probed on every address of both
        // families.
        if (addresses.empty())
            addresses = {"0.0.0.0", "::"};
        return addresses;
    }
    bool found = false;
    const std::string bind = MysqlServerSetting(text, "bind-address", &found);
    // MariaDB takes a list separated by commas.
    for (std::size_t at = 0; at <= bind.size();) {
        const std::size_t end = std::min(bind.find(',', at), bind.size());
        const std::string one(TrimControl(std::string_view(bind).substr(at, end - at)));
        at = end + 1;
        if (!found || one.empty() || one == "*" || one == "::") {
            AddBindAddress(addresses, "0.0.0.0");
            AddBindAddress(addresses, "::");
        } else {
            AddBindAddress(addresses, one);
        }
    }
    return addresses;
}

std::string PortHolderText(int port)
{
    const PortHolderInfo holder = Os().FindPortHolder(port);
    // The debug word, program, pid and user are logged before the user's line is formatted.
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
    // Unknown and None, and any kind the switch does not return for, get the line that says the
    // holder could not be named.
    return FormatText(GetLang("message/portHeldUnknown", "端口 %s 不可用，无法查明占用它的程序。"), {port});
}

} // namespace qv
