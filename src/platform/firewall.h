// The system's firewall as the panel sees it: inbound rules by name, each for one program and one TCP port, and
// the network profiles in force. One process-wide instance; tests put a recording double in its place with
// SetFirewall(). On Windows it is the firewall's COM interface (INetFwPolicy2, INetFwRule); elsewhere there is no
// firewall to ask (Available() is false and every change is refused with NotAvailable).
#pragma once

#include <optional>
#include <string>

namespace qv {

// An inbound rule that lets one program receive TCP connections on one port, from the local subnet only and on
// private networks only.
struct InboundRule {
    std::string name;    // the rule's name: the key it is found, replaced and removed by
    std::string program; // the program's full path
    int port = 0;
};

// The network profiles in force (any number of them at once: one per connected network's kind).
struct NetworkProfiles {
    bool domain = false;
    bool privateNetwork = false;
    bool publicNetwork = false;
};

class Firewall {
public:
    static constexpr long NotAvailable = -1;
    virtual ~Firewall() = default;

    // Whether a firewall can be asked here at all.
    virtual bool Available() = 0;
    // The inbound rule of that name as the firewall holds it; none when there is none (or nothing to ask).
    virtual std::optional<InboundRule> FindRule(const std::string& name) = 0;
    // Adds rule, enabled, Private profile, local subnet, TCP, after removing every rule of the same name. 0 when
    // done, or the error (an HRESULT on Windows).
    virtual long PutRule(const InboundRule& rule) = 0;
    // Removes every rule of that name: 0 when none is left (also when there was none), or the error.
    virtual long RemoveRule(const std::string& name) = 0;
    virtual NetworkProfiles CurrentProfiles() = 0;
};

// No firewall to ask: POSIX's native one, and the tests' sandbox on every platform.
class NoFirewall final : public Firewall {
public:
    bool Available() override { return false; }
    std::optional<InboundRule> FindRule(const std::string&) override { return std::nullopt; }
    long PutRule(const InboundRule&) override { return NotAvailable; }
    long RemoveRule(const std::string&) override { return NotAvailable; }
    NetworkProfiles CurrentProfiles() override { return {}; }
};

// The process-wide instance: the native one unless a test installed another.
Firewall& Fw();
// Installs a replacement (tests); nullptr restores the native one.
void SetFirewall(Firewall* replacement);
Firewall& NativeFirewall();

} // namespace qv
