// Ports on Windows: binding a port as a server does, and who holds a port. Only the Windows platform layer and
// its tests include this; Winsock must be started before these are called.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qv::win32 {

// Windows answers a refused connection by sending its SYN again for about a second before it gives up, so a
// probe of a free port would cost that second. On the loopback address a refusal is final: the socket (a SOCKET)
// is told to send no SYN again (SIO_TCP_INITIAL_RTO, Windows 8 and later; elsewhere the probe's bounded wait
// applies).
void NoSynRetransmissions(std::uintptr_t socket);

// Binds a TCP socket to every address (IPv4, or IPv6 alone) on port as Apache and MySQL bind theirs (no address
// reuse option either way), and listens, then closes it: 0 when the server can have the port there or the family
// does not exist here, otherwise the Winsock error (WSAEADDRINUSE when another program's socket stands in the way,
// also one that the system's TCP table shows on an overlapping address or that an exclusive bind meets;
// WSAEACCES when the system reserves the port). Connections left in TIME_WAIT by a server that just stopped do
// not count.
int TryListenAnyAddress(int port, bool ipv6);
// The same on one numeric address; 0 as well for an address that is no number or not this machine's.
int TryListenAt(int port, const std::string& address);

// The listening socket's owner from the system's TCP tables (IPv4 and IPv6) and its program file's name from
// the process list; pid 4 is the system itself (its web service HTTP.sys).
PortHolderInfo FindPortHolder(int port);

// The program file's name of pid from the process list (no access to the process itself is needed); empty when
// it is not listed.
std::string ProgramOfProcess(unsigned long pid);

} // namespace qv::win32
