// Port probing and the automatic move of a service to a free port.
#include <string>
#include <system_error>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"

namespace qv {

namespace {

// A connect on the loopback address is answered at once (accepted or refused); only a port whose listen
// queue is full, or one that a firewall drops, leaves it waiting. One second bounds that wait, so a search
// over many such ports cannot freeze the panel for the system's minutes-long connect time-out.
constexpr int kProbeTimeoutMs = 1000;

constexpr int kHighestPort = 65535;

// The first free port by the server's search policy, from firstCandidate on (one further when the old port is the
// standard one). Passing over the old port, the search goes on to 65535 and gives the old port back when every
// port is taken; ending at the old port, it stops there or on 65535 without a probe.
int SearchPort(const PortSearchPolicy& policy, int oldPort, const std::vector<std::string>& addresses)
{
    const int first = oldPort == policy.standardPort ? policy.firstCandidate + 1 : policy.firstCandidate;
    if (policy.endsAtOldPort) {
        int candidate = first;
        while (candidate != oldPort && candidate < kHighestPort && !CheckPort(candidate, addresses))
            ++candidate;
        return candidate;
    }
    for (int candidate = first; candidate <= kHighestPort; ++candidate) {
        if (candidate == oldPort)
            continue;
        if (CheckPort(candidate, addresses))
            return candidate;
    }
    return oldPort;
}

} // namespace

bool CheckPort(int port)
{
    return CheckPort(port, std::vector<std::string>{"0.0.0.0"});
}

bool CheckPort(int port, const std::vector<std::string>& addresses)
{
    bool socketError = false;
    const bool accepted = Os().ConnectLoopback(port, kProbeTimeoutMs, socketError);
    if (socketError)
        DebugLog("Client socket error!");
    // Nothing answers on the loopback address; the port may still be bound on another address, or reserved
    // by the system, and then the server cannot have it either. So it is bound the way the server binds it.
    std::string bindFailure;
    if (!accepted) {
        for (const std::string& address : addresses) {
            const bool any = address == "0.0.0.0" || address == "::";
            const int error = any ? Os().TryListenAnyAddress(port, address == "::") : Os().TryListenAt(port, address);
            if (error != 0) {
                const bool v6 = address.find(':') != std::string::npos;
                bindFailure = (v6 ? "[" + address + "]:" : address + ":") + std::to_string(port) + " " +
                              std::system_category().message(error) + " (" + std::to_string(error) + ")";
                break;
            }
        }
    }
    const bool free = !accepted && bindFailure.empty();
    DebugLog("> CheckPort:" + std::to_string(port), free ? "true" : "false");
    if (!bindFailure.empty())
        DebugLog("  CheckPort cannot bind", bindFailure);
    return free;
}

bool ServerPortTaken(const ServerRecord& server)
{
    return !CheckPort(server.Port, ServerBindAddresses(server));
}

PortChoice ChooseServicePort(ServerRecord& server, bool secondAttempt)
{
    PortChoice choice;
    const int oldPort = server.Port;

    // With automatic change off nothing is probed; on a second attempt the old port is given up unprobed.
    // Ports are bound where the server binds them (IPv6 too only when it listens there).
    const std::vector<std::string> addresses =
        UserConfiguration.AutoChangePort ? ServerBindAddresses(server) : std::vector<std::string>{};
    bool keep = !UserConfiguration.AutoChangePort || (!secondAttempt && CheckPort(oldPort, addresses));
    if (UserConfiguration.AutoChangePort && !secondAttempt && !keep)
        choice.takenOldPort = oldPort; // who holds it is told after the start's outcome
    if (!keep) {
        const int found = SearchPort(server.PortSearch, oldPort, addresses);
        if (found == oldPort) {
            // The search gave the old port back (every Apache port taken; the MySQL search reached the old
            // port): the service keeps its port, and the line says so rather than announcing a change that did
            // not happen.
            keep = true;
        } else {
            // The user's default follows only when the service has started on the new port (the form decides, from
            // the start's outcome).
            server.Port = found;
            AppendMessager(server.IsApache() ? GetLang("message/portChanged", "更换端口...")
                                             : GetLang("message/portChanged", "已更换端口..."));
        }
    }
    if (keep)
        AppendMessager(GetLang("ui/port", "端口") + ":" + std::to_string(oldPort) + "...");

    // A moved port, or one the user set in the default-port dialog since the files were last written, is
    // written into every file that carries it before the service starts.
    if (server.Port != oldPort || server.PortPending) {
        SetConfigPort(server);
        server.PortPending = false;
    }
    choice.port = server.Port;
    return choice;
}

} // namespace qv
