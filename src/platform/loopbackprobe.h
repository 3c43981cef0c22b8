// Small exchanges with a server on this machine's loopback address (127.0.0.1), without any client library: the
// head of one HTTP GET, and the first packet a MySQL server sends to a new connection. Each is bounded in time in
// all (connection, request, answer); they return codes and the server's own words, never a text of the panel.
#pragma once

#include <string>

namespace qv {

// How far an exchange got.
enum class LoopbackContact {
    Refused,  // nothing accepted the connection: nothing listens on the port (or no socket could be made)
    Silent,   // the connection was not completed in time, or no whole answer came before the bound or the close
    Answered, // the server answered (what it said is in the result)
};

// Whether something on 127.0.0.1:port accepts a connection within timeoutMs (closed again at once). noSocket is
// set when no socket could be made at all.
bool LoopbackAccepts(int port, int timeoutMs, bool& noSocket);

// A plain HTTP/1.0 GET of path on 127.0.0.1:port, bounded by timeoutMs in all (connection, request and the
// answer's head). status is 0 when nothing answered with an HTTP status line; location holds a redirect's
// Location header.
struct LoopbackHttpAnswer {
    LoopbackContact contact = LoopbackContact::Refused;
    int status = 0;
    std::string location;
};
LoopbackHttpAnswer LoopbackHttpGet(int port, const std::string& path, int timeoutMs);

// The same two exchanges with a numeric IPv4 address (this machine's address on the local network, as colleagues
// reach it), with the same bounds; an address that is not numeric IPv4 gets nothing (Refused, false).
LoopbackHttpAnswer AddressHttpGet(const std::string& ipv4, int port, const std::string& path, int timeoutMs);
bool AddressAccepts(const std::string& ipv4, int port, int timeoutMs);

// The first packet of a MySQL or MariaDB server on 127.0.0.1:port, read within timeoutMs: its header (three
// bytes of length, one of sequence), then either the handshake (protocol version 10, then the server's version,
// ended by a NUL byte) or an error packet (0xff, a two-byte error number, the message), which a server sends
// when it turns the connection away before any sign-in (1130: this host is not allowed to connect). Nothing is
// sent to the server.
struct MysqlGreeting {
    enum class Kind {
        Refused,      // nothing accepted the connection
        Silent,       // connected, but no whole first packet came in time, or the connection closed before it
        Handshake,    // a handshake of protocol version 10: serverVersion holds the server's version
        Error,        // an error packet: errorNumber and errorMessage hold the server's error
        Unrecognised, // something answered with a packet that is neither
    };
    // How a sign-in after the handshake went (only tried when an account is given).
    enum class SignIn {
        NotTried, // no account given, or no handshake
        Accepted, // the server took the account; the connection was ended with COM_QUIT
        Refused,  // the server answered with an error (signInError: 1045 when the account does not exist)
        NoAnswer, // no whole answer came in time, or the server sent something else
    };
    Kind kind = Kind::Refused;
    std::string serverVersion; // printable ASCII only, at most 100 characters
    int errorNumber = 0;
    std::string errorMessage; // printable ASCII only (other bytes become '?'), at most 300 characters
    SignIn signIn = SignIn::NotTried;
    int signInError = 0;
};
// With signInUser, after a handshake the probe signs in as that account with an empty password
// (mysql_native_password, protocol 4.1; an authentication switch is answered with the same empty password) and,
// when the server takes it, ends the connection with COM_QUIT. The server takes that for an ordinary end; a
// connection dropped after its greeting is written to the server's error log as "Aborted connection ...
// unauthenticated". The kind, version and error fields say what the greeting said whatever the sign-in did.
MysqlGreeting ReadMysqlGreeting(int port, int timeoutMs, const std::string& signInUser = {});

// What the first bytes a server sent say: Silent while they do not yet hold a whole decision (more may come).
MysqlGreeting ParseMysqlGreeting(const std::string& bytes);

} // namespace qv
