// A firewall that keeps its rules in memory and records every change asked of it, in place of the system's
// (platform/firewall.h); installed for its lifetime.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/firewall.h"

namespace qv::test {

class RecordingFirewall final : public Firewall {
public:
    RecordingFirewall() { SetFirewall(this); }
    ~RecordingFirewall() override { SetFirewall(nullptr); }
    RecordingFirewall(const RecordingFirewall&) = delete;
    RecordingFirewall& operator=(const RecordingFirewall&) = delete;

    bool available = true;
    NetworkProfiles profiles{false, true, false};
    long failPuts = 0;                   // the error PutRule answers (0: it works)
    std::map<std::string, InboundRule> rules;
    std::vector<std::string> calls;      // "put NAME PROGRAM PORT", "remove NAME", in order

    bool Available() override { return available; }
    std::optional<InboundRule> FindRule(const std::string& name) override
    {
        auto it = rules.find(name);
        return it == rules.end() ? std::nullopt : std::optional<InboundRule>(it->second);
    }
    long PutRule(const InboundRule& rule) override
    {
        calls.push_back("put " + rule.name + " " + rule.program + " " + std::to_string(rule.port));
        if (failPuts != 0)
            return failPuts;
        rules[rule.name] = rule;
        return 0;
    }
    long RemoveRule(const std::string& name) override
    {
        calls.push_back("remove " + name);
        rules.erase(name);
        return 0;
    }
    NetworkProfiles CurrentProfiles() override { return profiles; }
};

} // namespace qv::test
