// No firewall is asked on POSIX: the environment's servers are reached as the system's own firewall allows.
#include "platform/firewall.h"

namespace qv {

namespace {

class NoFirewall final : public Firewall {
public:
    bool Available() override { return false; }
    std::optional<InboundRule> FindRule(const std::string&) override { return std::nullopt; }
    long PutRule(const InboundRule&) override { return NotAvailable; }
    long RemoveRule(const std::string&) override { return NotAvailable; }
    NetworkProfiles CurrentProfiles() override { return {}; }
};

} // namespace

Firewall& NativeFirewall()
{
    static NoFirewall instance;
    return instance;
}

} // namespace qv
