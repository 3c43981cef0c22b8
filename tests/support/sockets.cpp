/*
 * Implements the loopback socket helpers on a thin per-platform layer for creating, closing and
 * addressing sockets. Sockets are kept as std::intptr_t with -1 for none, so the header needs no
 * platform types. ScriptedServer and MysqlConversation each run one thread that waits in select
 * with a 20 s bound. Their destructors open a PendingConnection to their own port, so a thread
 * waiting for a connection wakes and can be joined. ScriptedServer shares requests_ and stop_ with
 * its thread under mutex_, while MysqlConversation's received_ and closed_ are read only after the
 * thread is joined.
 */
#include "support/sockets.h"

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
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
    // WSAStartup runs once per process, on the first socket asked for; if it failed, this and
    // every later call returns NoSocket.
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
    // SOCK_CLOEXEC keeps the socket out of any program the test process later executes.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}
#endif

// Maps the platform's invalid value to -1, the value the header's classes test for.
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
    // On failure socket_ stays Invalid, so ok() is false and port() stays 0.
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
    // Non-blocking, so connect returns at once and the attempt can stay pending even though nobody
    // accepts it.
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

namespace {

// Waits at most 20 s for s to be readable; true when it is.
bool Readable(Socket s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval bound{20, 0};
    // select takes the highest descriptor plus one; a timeout or an error both give false.
    return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &bound) > 0;
}

} // namespace

ScriptedServer::ScriptedServer(Answer answer, bool readRequest) : answer_(std::move(answer)), readRequest_(readRequest)
{
    Socket s = NewSocket(false);
    if (s == NoSocket)
        return;
    sockaddr_in a = Address("127.0.0.1", 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        CloseSocket(s);
        return;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listener_ = Stored(s);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex because the thread checks stop_ under the same mutex after each
        // accept.
        stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        // A connection of its own wakes the thread when it waits for the next one.
        PendingConnection wake(port_);
        thread_.join();
    }
    // The listener is closed only after the join, so the thread never selects on a closed socket.
    if (listener_ != -1)
        CloseSocket(static_cast<Socket>(listener_));
}

std::vector<std::string> ScriptedServer::Requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Serve()
{
    const Socket listener = static_cast<Socket>(listener_);
    for (;;) {
        if (!Readable(listener))
            return;
        // The accept comes before the stop_ check, so the destructor's wake connection is taken
        // here and closed below.
        Socket c = accept(listener, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                if (c != NoSocket)
                    CloseSocket(c);
                return;
            }
        }
        if (c == NoSocket)
            continue;
        std::string request;
        // Reading stops at the blank line, at 16384 bytes, after 20 s of silence, or when the
        // client closes; without readRequest the recorded request stays empty.
        while (readRequest_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
               Readable(c)) {
            char buffer[1024];
            const auto n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        const std::optional<std::vector<std::string>> pieces = answer_(request);
        // With no answer, the connection is held open until the destructor sets stop_ or 20 s
        // pass, and then the thread ends.
        if (!pieces) {
            std::unique_lock<std::mutex> lock(mutex_);
            stopped_.wait_for(lock, std::chrono::seconds(20), [this] { return stop_; });
            CloseSocket(c);
            return;
        }
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string& piece = (*pieces)[i];
#ifdef _WIN32
            send(c, piece.data(), static_cast<int>(piece.size()), 0);
#else
            send(c, piece.data(), piece.size(), MSG_NOSIGNAL); // a client that left must not end the test
#endif
        }
        CloseSocket(c);
    }
}

// ---- A MySQL server's side of one conversation

namespace {

// Reads one packet's payload from c (bounded by Readable's 20 s a read); false when the client closed or went
// silent. closed tells which.
bool ReadClientPacket(Socket c, std::string& pending, std::string& payload, bool& closed)
{
    for (;;) {
        if (pending.size() >= 4) {
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending[i]); };
            // A packet starts with a three-byte little-endian length and a sequence byte, so bytes
            // 05 00 00 00 announce a 5-byte payload after the 4 header bytes. Any further bytes
            // stay in pending for the next packet.
            const std::size_t length = byte(0) | (byte(1) << 8) | (static_cast<std::size_t>(byte(2)) << 16);
            if (pending.size() >= 4 + length) {
                payload = pending.substr(4, length);
                pending.erase(0, 4 + length);
                return true;
            }
        }
        if (!Readable(c))
            return false;
        char buffer[1024];
        const auto n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void SendText(Socket c, const std::string& bytes)
{
#ifdef _WIN32
    send(c, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
    send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
}

} // namespace

MysqlConversation::MysqlConversation(std::vector<std::string> replies) : replies_(std::move(replies))
{
    // Without a listening socket no thread starts, and port() stays 0.
    if (!listener_.ok())
        return;
    thread_ = std::thread([this] {
        Socket c = NoSocket;
        {
            Socket l = static_cast<Socket>(listener_.native());
            // If no client connects within 20 s, the thread ends with nothing received.
            if (Readable(l))
                c = accept(l, nullptr, nullptr);
        }
        if (c == NoSocket)
            return;
        std::string pending;
        std::string payload;
        for (std::size_t i = 0; i < replies_.size(); ++i) {
            // replies_[0] is sent before the client says anything; each later reply first waits
            // for one client packet.
            if (i > 0) {
                if (!ReadClientPacket(c, pending, payload, closed_))
                    break;
                received_.push_back(payload);
            }
            SendText(c, replies_[i]);
        }
        // Then what the client still sends; a COM_QUIT ends the connection, as a server ends it.
        while (!closed_ && ReadClientPacket(c, pending, payload, closed_)) {
            received_.push_back(payload);
            if (payload == "\x01")
                break;
        }
        CloseSocket(c);
    });
}

MysqlConversation::~MysqlConversation()
{
    if (thread_.joinable()) {
        PendingConnection wake(port()); // a thread still waiting for its connection takes this one
        thread_.join();
    }
}

std::vector<std::string> MysqlConversation::Received(bool* clientClosed)
{
    // Joining first makes received_ and closed_ safe to read; a later call finds the thread
    // already joined and returns the same values.
    if (thread_.joinable())
        thread_.join();
    if (clientClosed)
        *clientClosed = closed_;
    return received_;
}

} // namespace qv::test
