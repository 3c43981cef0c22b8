// The loopback HTTP probe of platform/folderlock.h: one small GET with a time bound, no library.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/folderlock.h"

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
// EINPROGRESS is the usual answer of a non-blocking connect; after EINTR the connection also goes
// on in the background, so both are waited for.
bool ConnectPending() { return errno == EINPROGRESS || errno == EINTR; }
bool StartSockets() { return true; }
void StopSockets() {}
constexpr int kSendFlags = MSG_NOSIGNAL; // a server that closed early must not end the program
#endif

using Clock = std::chrono::steady_clock;

// Waits until s can be written (write) or read, at most until deadline. True when it can.
bool Await(Socket s, bool write, Clock::time_point deadline)
{
    for (;;) {
        // The time left is computed again on each pass, so a select restarted after a signal still
        // ends at the same deadline.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        // Microseconds are split into seconds and the rest: 1,500,000 left gives {1, 500000}.
        timeval bound{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
        // Only one set is passed: the write set while a connect finishes or data is sent, the read
        // set while data is awaited.
        const int ready = ::select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr,
                                   &bound);
        if (ready > 0)
            return true;
#ifndef _WIN32
        if (ready < 0 && errno == EINTR)
            continue;
#endif
        return false;
    }
}

int StatusOf(const std::string& head)
{
    // "HTTP/1.x NNN ..."
    if (head.compare(0, 5, "HTTP/") != 0)
        return 0;
    const auto space = head.find(' ');
    // Three characters must follow the space: "HTTP/1.0 20" is 11 long, and 8 + 4 = 12 > 11 gives
    // 0.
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

// Gives the value of the first header whose lowered name equals lowerName, with leading blanks and
// tabs cut, or empty when there is none. Lines may end in CRLF or LF; the status line is skipped
// because the scan starts after the first newline.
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

LoopbackHttpAnswer LoopbackHttpGet(int port, const std::string& path, int timeoutMs)
{
    LoopbackHttpAnswer answer;
    // Returning here, before StopSockets, keeps the start and cleanup calls matched: cleanup runs
    // only after a successful start.
    if (port <= 0 || port > 65535 || !StartSockets())
        return answer;
    // One deadline covers connect, send and receive together: with timeoutMs 2000 the whole
    // exchange ends within about two seconds.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s != kNoSocket && SetNonBlocking(s)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected && ConnectPending() && Await(s, true, deadline)) {
            int error = 0;
            socklen_t size = sizeof error;
            // SO_ERROR gives the result of the finished connect, since a refused connection also
            // leaves the socket writable. The char* cast fits Windows' getsockopt.
            connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                        error == 0;
        }
        // An empty path is asked as "/", and Connection: close lets the server end its answer by
        // closing.
        const std::string request = "GET " + (path.empty() ? std::string("/") : path) +
                                    " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        std::size_t sent = 0;
        // send may take only part of the request; the loop goes on from what was sent, and a
        // failed send stops the exchange.
        while (connected && sent < request.size() && Await(s, true, deadline)) {
            const auto n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), kSendFlags);
            if (n <= 0)
                connected = false;
            else
                sent += static_cast<std::size_t>(n);
        }
        // Only the head is wanted: read until its blank line, the end of the answer, or 16 KiB.
        std::string head;
        // Reading starts only once the whole request went out. It stops at a blank line in CRLF or
        // bare LF form, at 16384 bytes, at the deadline, or on close or error.
        while (connected && sent == request.size() && head.find("\r\n\r\n") == std::string::npos &&
               head.find("\n\n") == std::string::npos && head.size() < 16384 && Await(s, false, deadline)) {
            char buffer[2048];
            const auto n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // An empty, cut-off or non-HTTP head gives status 0, and then no Location is looked for.
        answer.status = StatusOf(head);
        if (answer.status != 0)
            answer.location = HeaderValue(head, "location");
    }
    if (s != kNoSocket)
        CloseSocket(s);
    StopSockets();
    return answer;
}

} // namespace qv
