// The address colleagues are given for this machine: the one of the adapter that carries the default route.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Chooses from ipconfig's output (Windows' layout, in any language: an adapter's heading line starts at the left
// edge and ends with ":", its settings are indented, an IPv4 address, then its subnet mask, then the default
// gateway, which may stand alone on a line of its own after an IPv6 gateway). In this order of preference: an
// adapter with an IPv4 default gateway that is neither a virtual switch, a VPN or tunnel, nor a loopback; then any
// such adapter's address; then one with a gateway of any kind; then any address but a link-local (169.254.x.x)
// one; then a link-local one; "127.0.0.1" when there is none. Among equals the first listed wins.
std::string ChooseLanAddress(const std::vector<std::string>& ipconfigLines);

} // namespace qv
