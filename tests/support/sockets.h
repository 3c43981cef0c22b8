// Real loopback sockets for tests, the same on POSIX and Windows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    std::intptr_t native() const { return socket_; }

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

// A server on 127.0.0.1 (a port the system picks) that takes its connections one after the other, on a thread of
// its own. For each one it first reads the request's head (up to its blank line) when readRequest, then sends what
// answer gives for it (the pieces one after the other, with a pause between: a packet that arrives in parts) and
// closes; when answer gives nothing it says nothing and keeps the connection open until the server goes. Every
// wait is bounded (20 s); the destructor ends it.
class ScriptedServer {
public:
    using Answer = std::function<std::optional<std::vector<std::string>>(const std::string& request)>;
    ScriptedServer(Answer answer, bool readRequest);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    int port() const { return port_; }
    // The request heads read so far (with readRequest), or an empty text for each connection taken (without).
    std::vector<std::string> Requests();

private:
    void Serve();

    Answer answer_;
    bool readRequest_;
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A MySQL server's side of one conversation on 127.0.0.1 (a port the system picks), on a thread of its own: it
// takes one connection, sends replies[0], then for each further reply reads one packet of the client and sends the
// reply; after the last it reads what the client still sends until the client closes or sends COM_QUIT. Every
// wait is bounded (20 s). Received() gives the client's packets (payloads, sequence numbers dropped) once the
// conversation ended.
class MysqlConversation {
public:
    explicit MysqlConversation(std::vector<std::string> replies);
    ~MysqlConversation();
    MysqlConversation(const MysqlConversation&) = delete;
    MysqlConversation& operator=(const MysqlConversation&) = delete;
    int port() const { return listener_.port(); }
    // Waits (bounded) for the conversation's end and gives the client's packets, and whether the client closed.
    std::vector<std::string> Received(bool* clientClosed = nullptr);

private:
    Listener listener_;
    std::vector<std::string> replies_;
    std::vector<std::string> received_;
    bool closed_ = false;
    std::thread thread_;
};

} // namespace qv::test
