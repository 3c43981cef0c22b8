// Test stand-in for "ipconfig": a machine with a disconnected wireless adapter and a wired one at 192.168.1.20,
// in the layout and, on a Chinese system, the language of Windows.
#include "standin.h"

using namespace qv::standin;

int main()
{
    if (ChineseSystem()) {
        Out("\r\nWindows IP 配置\r\n\r\n\r\n"
            "无线局域网适配器 WLAN:\r\n\r\n"
            "   媒体状态  . . . . . . . . . . . . : 媒体已断开连接\r\n"
            "   连接特定的 DNS 后缀 . . . . . . . :\r\n\r\n"
            "以太网适配器 以太网:\r\n\r\n"
            "   连接特定的 DNS 后缀 . . . . . . . :\r\n"
            "   本地链接 IPv6 地址. . . . . . . . : fe80::5d2c:1a7e:9b3f:4c21%12\r\n"
            "   IPv4 地址 . . . . . . . . . . . . : 192.168.1.20\r\n"
            "   子网掩码  . . . . . . . . . . . . : 255.255.255.0\r\n"
            "   默认网关. . . . . . . . . . . . . : 192.168.1.1\r\n");
        return 0;
    }
    Out("\r\nWindows IP Configuration\r\n\r\n\r\n"
        "Wireless LAN adapter Wi-Fi:\r\n\r\n"
        "   Media State . . . . . . . . . . . : Media disconnected\r\n"
        "   Connection-specific DNS Suffix  . :\r\n\r\n"
        "Ethernet adapter Ethernet:\r\n\r\n"
        "   Connection-specific DNS Suffix  . :\r\n"
        "   Link-local IPv6 Address . . . . . : fe80::5d2c:1a7e:9b3f:4c21%12\r\n"
        "   IPv4 Address. . . . . . . . . . . : 192.168.1.20\r\n"
        "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
        "   Default Gateway . . . . . . . . . : 192.168.1.1\r\n");
    return 0;
}
