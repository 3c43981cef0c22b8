// Ports on Windows: binding a port as a server does, and who holds a port. Only the Windows platform layer and
// its tests include this; Winsock must be started before these are called.
#pragma once

#include "platform/platform.h"

namespace qv::win32 {

// Binds a TCP socket to every address (IPv4, or IPv6 alone) on port, exclusively, and listens, then closes it:
// 0 when that worked or the family does not exist here, otherwise the Winsock error (WSAEADDRINUSE when some
// program holds the port on any address, WSAEACCES when the system reserves it).
int TryListenAnyAddress(int port, bool ipv6);

// The listening socket's owner from the system's TCP tables (IPv4 and IPv6) and its program file's name from
// the process list; pid 4 is the system itself (its web service HTTP.sys).
PortHolderInfo FindPortHolder(int port);

} // namespace qv::win32
