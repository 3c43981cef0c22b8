// The address given to colleagues, from ipconfig's adapters as Windows lists them (English and Chinese): the
// adapter that carries the default route, past virtual switches, VPNs and link-local addresses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "services/lanaddress.h"

namespace qv::test {
namespace {

// One ipconfig listing as Windows prints it, and the address expected from it.
struct AddressCase {
    const char* name;
    const char* ipconfig;
    const char* address;
};

// The WSL switch comes first and has no gateway; Wi-Fi's gateway line holds an IPv6 address and
// its IPv4 gateway sits on the unlabelled continuation line, which must still count as the
// gateway.
const char kWslFirst[] = "\r\nWindows IP Configuration\r\n\r\n"
                         "Ethernet adapter vEthernet (WSL):\r\n\r\n"
                         "   Connection-specific DNS Suffix  . :\r\n"
                         "   IPv4 Address. . . . . . . . . . . : 172.20.16.1\r\n"
                         "   Subnet Mask . . . . . . . . . . . : 255.255.240.0\r\n"
                         "   Default Gateway . . . . . . . . . :\r\n\r\n"
                         "Wireless LAN adapter Wi-Fi:\r\n\r\n"
                         "   IPv4 Address. . . . . . . . . . . : 192.168.1.20\r\n"
                         "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
                         "   Default Gateway . . . . . . . . . : fe80::1%12\r\n"
                         "                                       192.168.1.1\r\n";

const char kChineseApipaThenVpn[] = "\r\nWindows IP 配置\r\n\r\n"
                                    "以太网适配器 以太网 2:\r\n\r\n"
                                    "   自动配置 IPv4 地址  . . . . . . . : 169.254.12.7\r\n"
                                    "   子网掩码  . . . . . . . . . . . . : 255.255.0.0\r\n"
                                    "   默认网关. . . . . . . . . . . . . :\r\n\r\n"
                                    "PPP 适配器 Company VPN:\r\n\r\n"
                                    "   IPv4 地址 . . . . . . . . . . . . : 10.8.0.6\r\n"
                                    "   子网掩码  . . . . . . . . . . . . : 255.255.255.255\r\n"
                                    "   默认网关. . . . . . . . . . . . . : 0.0.0.0\r\n\r\n"
                                    "以太网适配器 以太网:\r\n\r\n"
                                    "   IPv4 地址 . . . . . . . . . . . . : 192.168.3.15\r\n"
                                    "   子网掩码  . . . . . . . . . . . . : 255.255.255.0\r\n"
                                    "   默认网关. . . . . . . . . . . . . : 192.168.3.1\r\n";

// Two wired adapters: the first has no gateway (a crossover link to a device), the second carries the route; a
// second address on the first adapter must not count as its gateway.
const char kTwoWired[] = "Ethernet adapter Lab:\r\n"
                         "   IPv4 Address. . . . . . . . . . . : 10.10.0.2\r\n"
                         "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
                         "   IPv4 Address. . . . . . . . . . . : 10.10.1.2\r\n"
                         "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
                         "   Default Gateway . . . . . . . . . :\r\n"
                         "Ethernet adapter Office:\r\n"
                         "   IPv4 Address. . . . . . . . . . . : 172.16.5.9\r\n"
                         "   Subnet Mask . . . . . . . . . . . : 255.255.0.0\r\n"
                         "   Default Gateway . . . . . . . . . : 172.16.0.1\r\n";

// The last rows are fallbacks: with no adapter carrying a route, a virtual switch or link-local
// address is still given; a bare address line with no heading is taken; and with no address at all
// the answer is 127.0.0.1.
const AddressCase kCases[] = {
    {"wsl adapter listed first", kWslFirst, "192.168.1.20"},
    {"link-local and vpn before the wired adapter", kChineseApipaThenVpn, "192.168.3.15"},
    {"second address is no gateway", kTwoWired, "172.16.5.9"},
    {"only a virtual switch", "Ethernet adapter vEthernet (Default Switch):\r\n   IPv4 Address. . : 172.30.0.1\r\n"
                              "   Subnet Mask . . : 255.255.240.0\r\n", "172.30.0.1"},
    {"only link-local", "Ethernet adapter Ethernet:\r\n   Autoconfiguration IPv4 Address. . : 169.254.3.4\r\n"
                        "   Subnet Mask . . : 255.255.0.0\r\n", "169.254.3.4"},
    {"no heading at all", "   IPv4 Address. . . : 192.168.1.20\n", "192.168.1.20"},
    {"no adapters", "no adapters\n", "127.0.0.1"},
    // The Linux environment's stand-in: loopback's extra addresses and a veth link that carries the route.
    {"linux stand-in", "\nIP Configuration\n\n\nEthernet adapter lo:\n\n   IPv4 Address. . . : 192.0.2.77\n"
                       "   Subnet Mask . . . : 255.255.255.255\n\nEthernet adapter eth0:\n\n"
                       "   IPv4 Address. . . : 198.51.100.1\n   Subnet Mask . . . : 255.255.255.0\n"
                       "   Default Gateway . : 198.51.100.2\n", "198.51.100.1"},
};

TEST(ChooseLanAddress, AdapterOfTheDefaultRoute)
{
    for (const AddressCase& c : kCases) {
        // Names the failing row in the output, since every row shares one EXPECT.
        SCOPED_TRACE(c.name);
        // The listings mix CRLF and LF endings, and SplitLines must split both for the parse to
        // see the same lines.
        EXPECT_EQ(ChooseLanAddress(SplitLines(c.ipconfig)), c.address);
    }
}

} // namespace
} // namespace qv::test
