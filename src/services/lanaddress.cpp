// ChooseLanAddress: ipconfig's adapters read by the shape of their lines, so that every language of Windows reads
// the same.
#include "services/lanaddress.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/patterns.h"
#include "core/text.h"

namespace qv {

namespace {

struct Adapter {
    std::string name;
    std::string address;       // its first IPv4 address
    bool gateway = false;      // an IPv4 default gateway other than 0.0.0.0
    bool virtualOrVpn = false; // a virtual switch, VPN, tunnel or loopback by its name
    int masks = 0;
    std::string afterMask;     // an IPv4 value after a mask: a gateway, unless another mask follows it
};

bool ParseIpv4(std::string_view text, unsigned long& value)
{
    value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        unsigned long part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            part = part * 10 + static_cast<unsigned long>(text[i++] - '0');
        if (i == start || part > 255)
            return false;
        value = (value << 8) | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

// A subnet mask: ones from the top, then zeros (255.255.255.0), never all zeros.
bool IsMask(const std::string& address)
{
    unsigned long v = 0;
    if (!ParseIpv4(address, v) || v == 0)
        return false;
    const unsigned long inverted = ~v & 0xffffffffUL;
    return (inverted & (inverted + 1)) == 0;
}

bool VirtualName(const std::string& name)
{
    static const std::array<const char*, 22> kinds = {
        "vethernet", "hyper-v",  "wsl",       "virtualbox", "vmware",  "vmnet", "docker", "vpn",
        "tap-",      "tap ",     "tunnel",    "ppp",        "zerotier", "tailscale", "wireguard", "npcap",
        "loopback",  "virbr",    "veth",      "tun",        "wg",      "br-"};
    const std::string lower = ToLowerAscii(name);
    if (lower == "lo" || lower.ends_with(" lo"))
        return true;
    for (const char* kind : kinds)
        if (lower.find(kind) != std::string::npos)
            return true;
    return false;
}

void Close(Adapter& a)
{
    if (!a.afterMask.empty() && a.afterMask != "0.0.0.0")
        a.gateway = true;
    a.afterMask.clear();
}

} // namespace

std::string ChooseLanAddress(const std::vector<std::string>& ipconfigLines)
{
    std::vector<Adapter> adapters(1); // lines before any heading belong to an unnamed adapter
    for (const std::string& raw : ipconfigLines) {
        const std::string_view trimmed = TrimControl(raw);
        if (trimmed.empty())
            continue;
        if (raw.front() != ' ' && raw.front() != '\t') {
            if (trimmed.back() == ':') {
                Close(adapters.back());
                Adapter next;
                next.name = std::string(trimmed.substr(0, trimmed.size() - 1));
                next.virtualOrVpn = VirtualName(next.name);
                adapters.push_back(std::move(next));
            }
            continue;
        }
        Adapter& a = adapters.back();
        std::string value;
        unsigned long parsed = 0;
        if (!FindIPv4Address(trimmed, value)) {
            // A gateway continued on a line of its own.
            if (a.masks > 0 && ParseIpv4(trimmed, parsed))
                a.afterMask = std::string(trimmed);
            continue;
        }
        if (a.masks > 0 && IsMask(value) && !a.afterMask.empty()) {
            a.afterMask.clear(); // a second address and its mask, not a gateway
            ++a.masks;
        } else if (IsMask(value) && !a.address.empty()) {
            ++a.masks;
        } else if (a.masks == 0) {
            if (a.address.empty())
                a.address = value;
        } else {
            a.afterMask = value;
        }
    }
    Close(adapters.back());

    const auto linkLocal = [](const Adapter& a) { return a.address.rfind("169.254.", 0) == 0; };
    const auto usable = [&](const Adapter& a) { return !a.address.empty() && a.address.rfind("127.", 0) != 0; };
    const std::array<std::function<bool(const Adapter&)>, 5> preferences = {
        [&](const Adapter& a) { return a.gateway && !a.virtualOrVpn && !linkLocal(a); },
        [&](const Adapter& a) { return !a.virtualOrVpn && !linkLocal(a); },
        [&](const Adapter& a) { return a.gateway && !linkLocal(a); },
        [&](const Adapter& a) { return !linkLocal(a); },
        [&](const Adapter&) { return true; },
    };
    for (const auto& preferred : preferences)
        for (const Adapter& a : adapters)
            if (usable(a) && preferred(a))
                return a.address;
    return "127.0.0.1";
}

} // namespace qv
