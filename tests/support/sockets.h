// Real loopback sockets for tests, the same on POSIX and Windows.
#pragma once

#include <cstdint>

namespace qv::test {

// A TCP socket bound to address:port (port 0: the system picks an unused one) and, unless listen is false,
// listening with the given backlog. On POSIX it reuses the address (as servers do) unless reuseAddress is false.
// Closed with the object.
class Listener {
public:
    explicit Listener(const char* address = "127.0.0.1", int port = 0, int backlog = 16, bool listen = true,
                      bool reuseAddress = true);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    void Close();
    bool ok() const { return socket_ != Invalid; }
    int port() const { return port_; }

private:
    static constexpr std::intptr_t Invalid = -1;
    std::intptr_t socket_ = Invalid;
    int port_ = 0;
};

// A non-blocking connection attempt to 127.0.0.1:port, left pending or open until the object goes.
class PendingConnection {
public:
    explicit PendingConnection(int port);
    ~PendingConnection();
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;

private:
    std::intptr_t socket_ = -1;
};

} // namespace qv::test
