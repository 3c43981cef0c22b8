// The loopback probes of platform/loopbackprobe.h: one small GET, or the first packet of a MySQL server, with a
// time bound in all, no library.
#include "platform/loopbackprobe.h"

#include <chrono>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/ports_win32.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
bool SetNonBlocking(Socket s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
bool ConnectPending() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool StartSockets()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0; // counted: each call is matched by WSACleanup below
}
void StopSockets() { WSACleanup(); }
constexpr int kSendFlags = 0;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
bool SetNonBlocking(Socket s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
bool ConnectPending() { return errno == EINPROGRESS || errno == EINTR; }
bool StartSockets() { return true; }
void StopSockets() {}
constexpr int kSendFlags = MSG_NOSIGNAL; // a server that closed early must not end the program
#endif

using Clock = std::chrono::steady_clock;

// Waits until s can be written (write) or read, at most until deadline. True when it can; a socket whose
// connection failed counts as ready (Windows reports that in the exception set, POSIX as writable), and the
// caller then finds the failure.
bool Await(Socket s, bool write, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        fd_set set;
        fd_set failed;
        FD_ZERO(&set);
        FD_ZERO(&failed);
        FD_SET(s, &set);
        FD_SET(s, &failed);
        timeval bound{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
        const int ready = ::select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr,
                                   write ? &failed : nullptr, &bound);
        if (ready > 0)
            return true;
#ifndef _WIN32
        if (ready < 0 && errno == EINTR)
            continue;
#endif
        return false;
    }
}

// A connected socket to 127.0.0.1:port, made within deadline. contact tells Refused (nothing accepted: also when
// no socket could be made), Silent (still connecting at the deadline) or Answered (connected: the socket is
// returned, non-blocking). noSocket, when given, tells that no socket could be made at all.
Socket ConnectBefore(int port, Clock::time_point deadline, LoopbackContact& contact, bool* noSocket = nullptr,
                     const in_addr* to = nullptr)
{
    contact = LoopbackContact::Refused;
    Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s != kNoSocket && !SetNonBlocking(s)) {
        CloseSocket(s);
        s = kNoSocket;
    }
    if (s == kNoSocket) {
        if (noSocket)
            *noSocket = true;
        return kNoSocket;
    }
#ifdef _WIN32
    win32::NoSynRetransmissions(static_cast<std::uintptr_t>(s));
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (to)
        address.sin_addr = *to;
    else
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && ConnectPending()) {
        if (!Await(s, true, deadline)) {
            contact = LoopbackContact::Silent;
            CloseSocket(s);
            return kNoSocket;
        }
        int error = 0;
        socklen_t size = sizeof error;
        connected =
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
    }
    if (!connected) {
        CloseSocket(s);
        return kNoSocket;
    }
    contact = LoopbackContact::Answered;
    return s;
}

// Keeps printable ASCII of text, at most limit characters; any other byte becomes replacement (none: dropped).
std::string Printable(const std::string& text, std::size_t limit, char replacement)
{
    std::string kept;
    for (char c : text) {
        if (kept.size() >= limit)
            break;
        if (c >= 0x20 && c < 0x7f)
            kept += c;
        else if (replacement != 0)
            kept += replacement;
    }
    return kept;
}

int StatusOf(const std::string& head)
{
    // "HTTP/1.x NNN ..."
    if (head.compare(0, 5, "HTTP/") != 0)
        return 0;
    const auto space = head.find(' ');
    if (space == std::string::npos || space + 4 > head.size())
        return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (head[i] < '0' || head[i] > '9')
            return 0;
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

std::string HeaderValue(const std::string& head, const std::string& lowerName)
{
    std::size_t at = head.find('\n');
    while (at != std::string::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        const std::size_t end = head.find('\n', start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            if (name == lowerName) {
                std::size_t from = colon + 1;
                while (from < line.size() && (line[from] == ' ' || line[from] == '\t'))
                    ++from;
                return line.substr(from);
            }
        }
        at = end;
    }
    return {};
}

} // namespace

bool LoopbackAccepts(int port, int timeoutMs, bool& noSocket)
{
    noSocket = false;
    if (port <= 0 || port > 65535)
        return false;
    if (!StartSockets()) {
        noSocket = true;
        return false;
    }
    LoopbackContact contact;
    Socket s = ConnectBefore(port, Clock::now() + std::chrono::milliseconds(timeoutMs), contact, &noSocket);
    if (s != kNoSocket)
        CloseSocket(s);
    StopSockets();
    return contact == LoopbackContact::Answered;
}

namespace {

// A numeric IPv4 address; false for anything else.
bool ParseIpv4(const std::string& text, in_addr& address)
{
    return !text.empty() && ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

LoopbackHttpAnswer HttpGetAt(const in_addr* to, const std::string& host, int port, const std::string& path,
                             int timeoutMs)
{
    LoopbackHttpAnswer answer;
    if (port <= 0 || port > 65535 || !StartSockets())
        return answer;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Socket s = ConnectBefore(port, deadline, answer.contact, nullptr, to);
    if (s != kNoSocket) {
        answer.contact = LoopbackContact::Silent; // until a status line comes
        const std::string request = "GET " + (path.empty() ? std::string("/") : path) +
                                    " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        bool open = true;
        std::size_t sent = 0;
        while (open && sent < request.size() && Await(s, true, deadline)) {
            const auto n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), kSendFlags);
            if (n <= 0)
                open = false;
            else
                sent += static_cast<std::size_t>(n);
        }
        // Only the head is wanted: read until its blank line, the end of the answer, or 16 KiB.
        std::string head;
        while (open && sent == request.size() && head.find("\r\n\r\n") == std::string::npos &&
               head.find("\n\n") == std::string::npos && head.size() < 16384 && Await(s, false, deadline)) {
            char buffer[2048];
            const auto n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        answer.status = StatusOf(head);
        if (answer.status != 0) {
            answer.contact = LoopbackContact::Answered;
            answer.location = HeaderValue(head, "location");
        }
        CloseSocket(s);
    }
    StopSockets();
    return answer;
}

} // namespace

LoopbackHttpAnswer LoopbackHttpGet(int port, const std::string& path, int timeoutMs)
{
    return HttpGetAt(nullptr, "127.0.0.1", port, path, timeoutMs);
}

LoopbackHttpAnswer AddressHttpGet(const std::string& ipv4, int port, const std::string& path, int timeoutMs)
{
    in_addr to{};
    if (!ParseIpv4(ipv4, to))
        return {};
    return HttpGetAt(&to, ipv4, port, path, timeoutMs);
}

bool AddressAccepts(const std::string& ipv4, int port, int timeoutMs)
{
    in_addr to{};
    if (port <= 0 || port > 65535 || !ParseIpv4(ipv4, to) || !StartSockets())
        return false;
    LoopbackContact contact;
    Socket s = ConnectBefore(port, Clock::now() + std::chrono::milliseconds(timeoutMs), contact, nullptr, &to);
    if (s != kNoSocket)
        CloseSocket(s);
    StopSockets();
    return contact == LoopbackContact::Answered;
}

MysqlGreeting ParseMysqlGreeting(const std::string& bytes)
{
    MysqlGreeting greeting;
    greeting.kind = MysqlGreeting::Kind::Silent;
    if (bytes.size() < 5)
        return greeting;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = byte(0) | (byte(1) << 8) | (static_cast<std::size_t>(byte(2)) << 16);
    const std::size_t have = bytes.size() - 4; // of the payload
    greeting.kind = MysqlGreeting::Kind::Unrecognised;
    // The first packet of a connection has sequence number 0; a greeting or an error is never that long.
    if (byte(3) != 0 || length == 0 || length > 4096)
        return greeting;
    const std::string payload = bytes.substr(4, length);
    if (byte(4) == 0xff) {
        // Error: 0xff, the error number (two bytes, low first), then the message, which a protocol 4.1 server
        // may begin with '#' and a five-character SQL state.
        if (have < length) {
            greeting.kind = MysqlGreeting::Kind::Silent;
            return greeting;
        }
        if (length < 3)
            return greeting;
        greeting.kind = MysqlGreeting::Kind::Error;
        greeting.errorNumber = byte(5) | (byte(6) << 8);
        std::string message = payload.substr(3);
        if (message.size() >= 6 && message[0] == '#')
            message.erase(0, 6);
        greeting.errorMessage = Printable(message, 300, '?');
        return greeting;
    }
    if (byte(4) == 10) {
        // Handshake version 10: the server's version follows, ended by NUL.
        const std::size_t end = payload.find('\0', 1);
        if (end == std::string::npos) {
            if (have < length && have < 256)
                greeting.kind = MysqlGreeting::Kind::Silent; // the rest may still come
            return greeting;
        }
        greeting.kind = MysqlGreeting::Kind::Handshake;
        greeting.serverVersion = Printable(payload.substr(1, end - 1), 100, 0);
        return greeting;
    }
    return greeting;
}

namespace {

// A MySQL packet: three bytes of length (low first), the sequence number, the payload.
std::string MysqlPacket(const std::string& payload, unsigned char sequence)
{
    const std::size_t n = payload.size();
    const std::string head{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                           static_cast<char>((n >> 16) & 0xff), static_cast<char>(sequence)};
    return head + payload;
}

bool SendAll(Socket s, const std::string& bytes, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!Await(s, true, deadline))
            return false;
        const auto n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the next whole packet into payload and sequence; pending holds what was read past the previous one. False
// when none came before the deadline, the connection closed, or the packet would be over 64 KiB (no answer to a
// sign-in is).
bool ReadPacket(Socket s, std::string& pending, std::string& payload, unsigned char& sequence,
                Clock::time_point deadline)
{
    for (;;) {
        if (pending.size() >= 4) {
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending[i]); };
            const std::size_t length = byte(0) | (byte(1) << 8) | (static_cast<std::size_t>(byte(2)) << 16);
            if (length > 65536)
                return false;
            if (pending.size() >= 4 + length) {
                sequence = byte(3);
                payload = pending.substr(4, length);
                pending.erase(0, 4 + length);
                return true;
            }
        }
        if (!Await(s, false, deadline))
            return false;
        char buffer[1024];
        const auto n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// The client's answer to the handshake (sequence 1): protocol 4.1 with plugin authentication, no database, the
// account, an empty authentication response (the empty password of mysql_native_password).
std::string SignInPacket(const std::string& user)
{
    constexpr unsigned long kLongPassword = 0x1, kProtocol41 = 0x200, kSecureConnection = 0x8000,
                            kPluginAuth = 0x80000;
    const unsigned long flags = kLongPassword | kProtocol41 | kSecureConnection | kPluginAuth;
    std::string payload;
    for (int i = 0; i < 4; ++i)
        payload += static_cast<char>((flags >> (8 * i)) & 0xff);
    payload += std::string("\0\0\0\x01", 4); // largest packet: 16 MiB
    payload += static_cast<char>(33);         // utf8_general_ci
    payload += std::string(23, '\0');
    payload += user + '\0';
    payload += '\0'; // the authentication response's length: nothing follows
    payload += std::string("mysql_native_password") + '\0';
    return MysqlPacket(payload, 1);
}

// Signs in as user after the handshake and, when the server takes the account, says goodbye with COM_QUIT.
void SignInAndQuit(Socket s, std::string pending, const std::string& user, Clock::time_point deadline,
                   MysqlGreeting& greeting)
{
    greeting.signIn = MysqlGreeting::SignIn::NoAnswer;
    if (!SendAll(s, SignInPacket(user), deadline))
        return;
    std::string payload;
    unsigned char sequence = 0;
    for (int round = 0; round < 2; ++round) {
        if (!ReadPacket(s, pending, payload, sequence, deadline) || payload.empty())
            return;
        const auto head = static_cast<unsigned char>(payload[0]);
        if (head == 0x00) {
            greeting.signIn = MysqlGreeting::SignIn::Accepted;
            // COM_QUIT; the server then closes the connection, which is waited for (within the bound), so that
            // the server has let the connection go before the next check signs in.
            if (SendAll(s, MysqlPacket("\x01", 0), deadline)) {
                char buffer[256];
                while (Await(s, false, deadline) && ::recv(s, buffer, sizeof buffer, 0) > 0) {
                }
            }
            return;
        }
        if (head == 0xff) {
            greeting.signIn = MysqlGreeting::SignIn::Refused;
            if (payload.size() >= 3)
                greeting.signInError = static_cast<unsigned char>(payload[1]) |
                                       (static_cast<unsigned char>(payload[2]) << 8);
            return;
        }
        if (head != 0xfe || round > 0)
            return;
        // An authentication switch to the plugin the account uses: the empty password is an empty answer there.
        if (!SendAll(s, MysqlPacket("", static_cast<unsigned char>(sequence + 1)), deadline))
            return;
    }
}

} // namespace

MysqlGreeting ReadMysqlGreeting(int port, int timeoutMs, const std::string& signInUser)
{
    MysqlGreeting greeting;
    if (port <= 0 || port > 65535 || !StartSockets())
        return greeting;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    LoopbackContact contact = LoopbackContact::Refused;
    Socket s = ConnectBefore(port, deadline, contact);
    if (contact == LoopbackContact::Silent)
        greeting.kind = MysqlGreeting::Kind::Silent;
    if (s != kNoSocket) {
        // The server speaks first; its first packet is read as it comes, until it says enough.
        std::string bytes;
        greeting = ParseMysqlGreeting(bytes);
        while (greeting.kind == MysqlGreeting::Kind::Silent && bytes.size() < 8192 && Await(s, false, deadline)) {
            char buffer[1024];
            const auto n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            greeting = ParseMysqlGreeting(bytes);
        }
        if (greeting.kind == MysqlGreeting::Kind::Handshake && !signInUser.empty()) {
            // The whole handshake first (its version may have come before its end).
            std::string pending = bytes;
            std::string handshake;
            unsigned char sequence = 0;
            if (ReadPacket(s, pending, handshake, sequence, deadline))
                SignInAndQuit(s, pending, signInUser, deadline, greeting);
            else
                greeting.signIn = MysqlGreeting::SignIn::NoAnswer;
        }
        CloseSocket(s);
    }
    StopSockets();
    return greeting;
}

} // namespace qv
