#include "support/sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qv::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket NoSocket = INVALID_SOCKET;
void CloseSocket(Socket s)
{
    closesocket(s);
}
Socket NewSocket(bool nonBlocking)
{
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return NoSocket;
    Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long on = 1;
    if (s != NoSocket && nonBlocking)
        ioctlsocket(s, FIONBIO, &on);
    return s;
}
#else
using Socket = int;
const Socket NoSocket = -1;
void CloseSocket(Socket s)
{
    ::close(s);
}
Socket NewSocket(bool nonBlocking)
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}
#endif

std::intptr_t Stored(Socket s)
{
    return s == NoSocket ? -1 : static_cast<std::intptr_t>(s);
}

sockaddr_in Address(const char* address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

} // namespace

Listener::Listener(const char* address, int port, int backlog, bool listen, bool reuseAddress)
{
    Socket s = NewSocket(false);
    if (s == NoSocket)
        return;
    sockaddr_in a = Address(address, port);
#ifndef _WIN32
    int one = 1; // on Windows this option would let a second socket take the same port
    if (reuseAddress)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listen && ::listen(s, backlog) != 0)) {
        CloseSocket(s);
        return;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    socket_ = Stored(s);
}

Listener::~Listener()
{
    Close();
}

void Listener::Close()
{
    if (socket_ != Invalid)
        CloseSocket(static_cast<Socket>(socket_));
    socket_ = Invalid;
}

PendingConnection::PendingConnection(int port)
{
    Socket s = NewSocket(true);
    if (s == NoSocket)
        return;
    sockaddr_in a = Address("127.0.0.1", port);
    (void)connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socket_ = Stored(s);
}

PendingConnection::~PendingConnection()
{
    if (socket_ != -1)
        CloseSocket(static_cast<Socket>(socket_));
}

} // namespace qv::test
