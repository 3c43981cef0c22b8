// The Windows firewall through its COM interface (INetFwPolicy2, INetFwRule): no netsh, no console window, and
// the errors as HRESULTs. Each call initialises COM for itself, so it serves any thread.
#include "platform/firewall.h"

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include "platform/win32/comref.h"
#include "platform/win32/unicode.h"

namespace qv {

namespace {

// The classes' identifiers, spelt out: the import libraries define the interfaces' identifiers, not these.
constexpr CLSID kNetFwPolicy2 = {0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
constexpr CLSID kNetFwRule = {0x2c5bc43e, 0x3369, 0x4c33, {0xab, 0x0c, 0xbe, 0x94, 0x69, 0x67, 0x7a, 0xf4}};

// Removing a name removes one rule of it at a time; a name is never held by more rules than this.
constexpr int kMaxRulesOfOneName = 16;

using win32::Bstr;
using win32::ComRef;

// COM for the length of one call, in whichever apartment the thread already has.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

private:
    HRESULT hr_;
};

HRESULT Rules(ComRef<INetFwPolicy2>& policy, ComRef<INetFwRules>& rules)
{
    HRESULT hr = CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                  policy.OutVoid());
    if (SUCCEEDED(hr))
        hr = policy->get_Rules(rules.Out());
    return hr;
}

class ComFirewall final : public Firewall {
public:
    bool Available() override
    {
        ComScope com;
        ComRef<INetFwPolicy2> policy;
        ComRef<INetFwRules> rules;
        return SUCCEEDED(Rules(policy, rules));
    }

    std::optional<InboundRule> FindRule(const std::string& name) override
    {
        ComScope com;
        ComRef<INetFwPolicy2> policy;
        ComRef<INetFwRules> rules;
        ComRef<INetFwRule> rule;
        if (FAILED(Rules(policy, rules)) || FAILED(rules->Item(Bstr(name), rule.Out())) || !rule.get())
            return std::nullopt;
        InboundRule found;
        found.name = name;
        Bstr program, ports;
        if (SUCCEEDED(rule->get_ApplicationName(program.Out())))
            found.program = program.Text();
        if (SUCCEEDED(rule->get_LocalPorts(ports.Out()))) {
            try {
                found.port = std::stoi(ports.Text());
            } catch (...) {
                found.port = 0; // several ports or a range: not a rule this program wrote
            }
        }
        return found;
    }

    long PutRule(const InboundRule& wanted) override
    {
        ComScope com;
        ComRef<INetFwPolicy2> policy;
        ComRef<INetFwRules> rules;
        HRESULT hr = Rules(policy, rules);
        if (FAILED(hr))
            return hr;
        RemoveAll(rules.get(), wanted.name);
        ComRef<INetFwRule> rule;
        hr = CoCreateInstance(kNetFwRule, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule), rule.OutVoid());
        if (FAILED(hr))
            return hr;
        const HRESULT steps[] = {
            rule->put_Name(Bstr(wanted.name)),
            rule->put_ApplicationName(Bstr(wanted.program)),
            rule->put_Protocol(NET_FW_IP_PROTOCOL_TCP),
            rule->put_LocalPorts(Bstr(std::to_string(wanted.port))),
            rule->put_RemoteAddresses(Bstr("LocalSubnet")),
            rule->put_Direction(NET_FW_RULE_DIR_IN),
            rule->put_Profiles(NET_FW_PROFILE2_PRIVATE),
            rule->put_Action(NET_FW_ACTION_ALLOW),
            rule->put_Enabled(VARIANT_TRUE),
        };
        for (HRESULT step : steps)
            if (FAILED(step))
                return step;
        return rules->Add(rule.get());
    }

    long RemoveRule(const std::string& name) override
    {
        ComScope com;
        ComRef<INetFwPolicy2> policy;
        ComRef<INetFwRules> rules;
        const HRESULT hr = Rules(policy, rules);
        return FAILED(hr) ? hr : RemoveAll(rules.get(), name);
    }

    NetworkProfiles CurrentProfiles() override
    {
        ComScope com;
        ComRef<INetFwPolicy2> policy;
        NetworkProfiles profiles;
        long types = 0;
        if (FAILED(CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                    policy.OutVoid())) ||
            FAILED(policy->get_CurrentProfileTypes(&types)))
            return profiles;
        profiles.domain = (types & NET_FW_PROFILE2_DOMAIN) != 0;
        profiles.privateNetwork = (types & NET_FW_PROFILE2_PRIVATE) != 0;
        profiles.publicNetwork = (types & NET_FW_PROFILE2_PUBLIC) != 0;
        return profiles;
    }

private:
    static HRESULT RemoveAll(INetFwRules* rules, const std::string& name)
    {
        const Bstr key(name);
        for (int i = 0; i < kMaxRulesOfOneName; ++i) {
            ComRef<INetFwRule> rule;
            if (FAILED(rules->Item(key, rule.Out())) || !rule.get())
                return S_OK;
            const HRESULT hr = rules->Remove(key);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
};

} // namespace

Firewall& NativeFirewall()
{
    static ComFirewall instance;
    return instance;
}

} // namespace qv
