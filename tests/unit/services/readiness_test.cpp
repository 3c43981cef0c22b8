// Whether the servers answer after a start: the loopback probes against small servers of the test's own on
// 127.0.0.1 (a MySQL greeting, an error packet, a server that says nothing, HTTP answers and redirects, a port
// where nothing listens), and the readiness lines the panel writes from them.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/loopbackprobe.h"
#include "services/services.h"
#include "support/fakes.h"
#include "support/sockets.h"

namespace qv::test {
namespace {

using Pieces = std::optional<std::vector<std::string>>;

// A MySQL packet: three bytes of length (low first), the sequence number, the payload.
std::string Packet(const std::string& payload, char sequence = 0)
{
    const std::size_t n = payload.size();
    return std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                       static_cast<char>((n >> 16) & 0xff), sequence} +
           payload;
}

// The greeting of a MariaDB server: protocol 10, its version, then the rest of the handshake (thread id, salt...).
std::string Handshake(const std::string& version)
{
    return Packet(std::string("\x0a") + version + std::string("\0\x2a\0\0\0abcdefgh\0\xfe\xf7", 16));
}

std::string ErrorPacket(int number, const std::string& message)
{
    return Packet(std::string("\xff") + static_cast<char>(number & 0xff) + static_cast<char>(number >> 8) + message);
}

std::string HttpAnswer(int status, const std::string& location = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + (location.empty() ? "" : "Location: " + location + "\r\n") +
           "Content-Length: 0\r\n\r\n";
}

// The path of a request head ("GET /path HTTP/1.0").
std::string PathOf(const std::string& request)
{
    const auto from = request.find(' ');
    const auto to = request.find(' ', from + 1);
    return from == std::string::npos || to == std::string::npos ? std::string() : request.substr(from + 1, to - from - 1);
}

std::vector<std::string> Paths(ScriptedServer& server)
{
    std::vector<std::string> paths;
    for (const std::string& request : server.Requests())
        paths.push_back(PathOf(request));
    return paths;
}

TEST(LoopbackProbe, MysqlGreetingTellsWhatTheServerSaid)
{
    using Kind = MysqlGreeting::Kind;
    const std::string hello = Handshake("10.11.6-MariaDB-0+deb12u1");
    struct Case {
        const char* what;
        Pieces sent;
        Kind kind;
        std::string text; // the version or the error message
        int errorNumber = 0;
    } cases[] = {
        {"handshake", std::vector<std::string>{hello}, Kind::Handshake, "10.11.6-MariaDB-0+deb12u1"},
        {"handshake in parts", std::vector<std::string>{hello.substr(0, 2), hello.substr(2, 7), hello.substr(9)},
         Kind::Handshake, "10.11.6-MariaDB-0+deb12u1"},
        {"version with control bytes", std::vector<std::string>{Handshake("5.7\x1b[2J\r\n")}, Kind::Handshake,
         "5.7[2J"},
        {"host not allowed",
         std::vector<std::string>{ErrorPacket(1130, "Host '127.0.0.1' is not allowed to connect to this MariaDB server")},
         Kind::Error, "Host '127.0.0.1' is not allowed to connect to this MariaDB server", 1130},
        {"error with its SQL state", std::vector<std::string>{ErrorPacket(1040, "#08004Too many connections")},
         Kind::Error, "Too many connections", 1040},
        {"older protocol", std::vector<std::string>{Packet(std::string("\x09" "3.23\0", 6))}, Kind::Unrecognised, ""},
        {"not the first packet", std::vector<std::string>{Packet(std::string("\x0a" "5.7\0", 5), 1)},
         Kind::Unrecognised, ""},
        {"an HTTP server", std::vector<std::string>{"HTTP/1.1 400 Bad Request\r\n\r\n"}, Kind::Unrecognised, ""},
        {"closes at once", std::vector<std::string>{}, Kind::Silent, ""},
        {"closes inside the packet", std::vector<std::string>{hello.substr(0, 9)}, Kind::Silent, ""},
        {"says nothing", std::nullopt, Kind::Silent, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server([&](const std::string&) { return c.sent; }, false);
        ASSERT_NE(server.port(), 0);
        // A generous bound for what answers; the silent server is waited for that long, so its bound is short.
        const MysqlGreeting greeting = ReadMysqlGreeting(server.port(), c.sent ? 20000 : 300);
        EXPECT_EQ(greeting.kind, c.kind);
        EXPECT_EQ(c.kind == Kind::Error ? greeting.errorMessage : greeting.serverVersion, c.text);
        EXPECT_EQ(greeting.errorNumber, c.errorNumber);
    }
    Listener notListening("127.0.0.1", 0, 16, false); // bound, so that nobody else takes it, but not listening
    ASSERT_TRUE(notListening.ok());
    EXPECT_EQ(ReadMysqlGreeting(notListening.port(), 20000).kind, Kind::Refused);
}

// After the greeting the probe signs in with its account and an empty password, and says goodbye (COM_QUIT) only
// when the server took the account; whatever the sign-in did, the greeting's verdict stands.
TEST(LoopbackProbe, SignsInAndQuitsWhenTheServerTakesTheAccount)
{
    using SignIn = MysqlGreeting::SignIn;
    const std::string hello = Handshake("10.11.6-MariaDB");
    const std::string ok = Packet(std::string("\0\0\0\x02\0\0\0", 7), 2);
    const std::string quit = "\x01";
    struct Case {
        const char* what;
        std::vector<std::string> replies; // the server's packets, one after each packet of the client
        std::string user;
        int boundMs;
        SignIn signIn;
        int signInError;
        std::size_t received; // packets of the client: its sign-in, an answer to a switch, COM_QUIT
        bool quits;
    } cases[] = {
        {"taken", {hello, ok}, "qv_probe", 20000, SignIn::Accepted, 0, 2, true},
        {"account missing", {hello, ErrorPacket(1045, "#28000Access denied for user 'qv_probe'@'127.0.0.1'")},
         "qv_probe", 20000, SignIn::Refused, 1045, 1, false},
        {"authentication switch",
         {hello, Packet(std::string("\xfe" "mysql_native_password\0" "0123456789abcdefghij\0", 43), 2),
          Packet(std::string("\0\0\0\x02\0\0\0", 7), 4)},
         "qv_probe", 20000, SignIn::Accepted, 0, 3, true},
        {"no answer to the sign-in", {hello}, "qv_probe", 500, SignIn::NoAnswer, 0, 1, false},
        {"no account given", {hello}, "", 20000, SignIn::NotTried, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MysqlConversation server(c.replies);
        ASSERT_NE(server.port(), 0);
        const MysqlGreeting greeting = ReadMysqlGreeting(server.port(), c.boundMs, c.user);
        bool closed = false;
        const std::vector<std::string> received = server.Received(&closed);
        EXPECT_EQ(greeting.kind, MysqlGreeting::Kind::Handshake);
        EXPECT_EQ(greeting.serverVersion, "10.11.6-MariaDB");
        EXPECT_EQ(greeting.signIn, c.signIn);
        EXPECT_EQ(greeting.signInError, c.signInError);
        EXPECT_EQ(closed, !c.quits); // after COM_QUIT the server closes first
        ASSERT_EQ(received.size(), c.received);
        if (!received.empty()) {
            // Protocol 4.1 with plugin authentication; the account, an empty response, the plugin's name.
            const std::string& signIn = received[0];
            ASSERT_GE(signIn.size(), 32u);
            const auto flags = static_cast<unsigned char>(signIn[1]) << 8 | static_cast<unsigned char>(signIn[2]) << 16;
            EXPECT_TRUE(flags & 0x200);   // protocol 4.1
            EXPECT_TRUE(flags & 0x80000); // plugin authentication
            EXPECT_EQ(signIn.substr(32),
                      c.user + std::string("\0\0", 2) + "mysql_native_password" + std::string(1, '\0'));
        }
        if (c.received == 3) {
            EXPECT_EQ(received[1], ""); // the empty password, in the plugin the switch named
        }
        EXPECT_EQ(!received.empty() && received.back() == quit, c.quits);
    }
}

TEST(LoopbackProbe, AddressAnswersAndARedirectOnTheSameServerIsFollowedOnce)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> answers; // path asked, answer sent
        LoopbackContact contact;
        int status;
    } cases[] = {
        {"ok", {{"/a", HttpAnswer(200)}}, LoopbackContact::Answered, 200},
        {"not found counts as an answer", {{"/a", HttpAnswer(404)}}, LoopbackContact::Answered, 404},
        {"server error", {{"/a", HttpAnswer(500)}}, LoopbackContact::Answered, 500},
        {"relative redirect", {{"/a", HttpAnswer(301, "/a/")}, {"/a/", HttpAnswer(200)}}, LoopbackContact::Answered, 200},
        {"redirect to this server by name",
         {{"/a", HttpAnswer(302, "http://localhost:PORT/b?x=1")}, {"/b?x=1", HttpAnswer(204)}},
         LoopbackContact::Answered, 204},
        {"redirect elsewhere is this server's answer", {{"/a", HttpAnswer(302, "http://example.com/")}},
         LoopbackContact::Answered, 302},
        {"followed once only", {{"/a", HttpAnswer(302, "/b")}, {"/b", HttpAnswer(302, "/c")}},
         LoopbackContact::Answered, 302},
        {"not HTTP", {{"/a", "SSH-2.0-OpenSSH\r\n\r\n"}}, LoopbackContact::Silent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<std::size_t> asked{0};
        std::atomic<int> port{0};
        ScriptedServer server(
            [&](const std::string&) -> Pieces {
                const std::size_t i = asked++;
                if (i >= c.answers.size())
                    return std::vector<std::string>{HttpAnswer(599)};
                return std::vector<std::string>{ReplaceAll(c.answers[i].second, "PORT", std::to_string(port.load()))};
            },
            true);
        port = server.port();
        const LoopbackHttpAnswer answer = AskAddress(server.port(), "/a", 20000);
        EXPECT_EQ(answer.contact, c.contact);
        EXPECT_EQ(answer.status, c.status);
        std::vector<std::string> wanted;
        for (const auto& exchange : c.answers)
            wanted.push_back(exchange.first);
        EXPECT_EQ(Paths(server), wanted);
    }

    ScriptedServer silent([](const std::string&) -> Pieces { return std::nullopt; }, true);
    EXPECT_EQ(AskAddress(silent.port(), "/", 300).contact, LoopbackContact::Silent);
    Listener notListening("127.0.0.1", 0, 16, false);
    ASSERT_TRUE(notListening.ok());
    const LoopbackHttpAnswer refused = AskAddress(notListening.port(), "/", 20000);
    EXPECT_EQ(refused.contact, LoopbackContact::Refused);
    EXPECT_EQ(refused.status, 0);
}

// The panel's readiness lines for a product on "/" and phpMyAdmin on "/phpmyadmin" of one HTTP server, and a
// MySQL server, each played by the test, with the servers' error logs in a folder of the test.
struct ReadinessCase {
    const char* name;
    // What the HTTP server answers to the n-th request (from 0) for a path; nullopt: nothing, connection kept.
    std::function<Pieces(const std::string& path, int n)> http; // empty: nothing listens on Apache's port
    Pieces mysql;                                               // unset with mysqlListens false: nothing listens
    bool mysqlListens;
    std::vector<std::string> lines; // {A}, {M}: the ports; {LOG}: the folder of the logs; "*" in a line: any text
    std::vector<int> sleeps;
    bool ready;
    ReadinessBounds bounds{};
};

Pieces Ok(const std::string& path, int)
{
    if (path == "/phpmyadmin")
        return std::vector<std::string>{HttpAnswer(301, "/phpmyadmin/")};
    return std::vector<std::string>{HttpAnswer(200)};
}

// As MariaDB sends it, with "5.5.5-" in front for old replication clients (not shown).
const Pieces kGreeting = std::vector<std::string>{Handshake("5.5.5-10.11.6-MariaDB")};
const std::string kProductAnswers = "产品在 http://127.0.0.1:{A}/ 已应答。";
const std::string kAdminAnswers = "phpMyAdmin 在 http://127.0.0.1:{A}/phpmyadmin 已应答。";
const std::string kMysqlAnswers = "MySQL 在端口 {M} 上已应答（版本 10.11.6-MariaDB）。";
const std::vector<std::string> kApacheLog = {"服务器错误日志 {LOG}error.log 的最后一行：",
                                             "    [php:error] PHP Fatal error:  Uncaught Error"};
const std::vector<std::string> kMysqlLog = {"服务器错误日志 {LOG}mysql.err 的最后一行：",
                                            "    [ERROR] Aborting"};
// A silent server is waited for the whole bound: short ones for those cases.
const ReadinessBounds kShort{300, 300, 250, 5, 20};

class Readiness : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(Readiness, SaysWhatAnswersOrWhatDidNotAndWhy)
{
    const ReadinessCase& c = GetParam();
    Sandbox sandbox;
    TempDir dir("qvready_");
    std::atomic<int> served{0};
    std::optional<ScriptedServer> http;
    std::optional<Listener> apacheClosed;
    if (c.http)
        http.emplace([&](const std::string& request) { return c.http(PathOf(request), served++); }, true);
    else
        apacheClosed.emplace("127.0.0.1", 0, 16, false);
    std::optional<ScriptedServer> mysql;
    std::optional<Listener> mysqlClosed;
    if (c.mysqlListens)
        mysql.emplace([&](const std::string&) { return c.mysql; }, false);
    else
        mysqlClosed.emplace("127.0.0.1", 0, 16, false);
    ApacheConfig.Port = http ? http->port() : apacheClosed->port();
    MysqlConfig.Port = mysql ? mysql->port() : mysqlClosed->port();
    ASSERT_NE(ApacheConfig.Port, 0);
    ASSERT_NE(MysqlConfig.Port, 0);
    // The servers' written configuration names their error logs; the last line that holds something is told.
    const std::string folder = dir.path();
    ApacheConfig.ConfigFile = dir.Write("httpd.conf", "Listen 80\r\nErrorLog \"" + folder + "error.log\"\r\n");
    dir.Write("error.log", "[core:notice] started\r\n[php:error] PHP Fatal error:  Uncaught Error\r\n\r\n");
    MysqlConfig.ConfigFile = dir.Write("my.ini", "[mysqld]\r\nlog-error=" + folder + "mysql.err\r\n");
    dir.Write("mysql.err", "[Note] Starting\n[ERROR] Aborting\n");
    sandbox.os.holders[ApacheConfig.Port] = {PortHolderInfo::Kind::Process, 4242, "httpd.exe", ""};

    ClearMessagePanel();
    EXPECT_EQ(CheckReadiness(c.bounds), c.ready);

    std::vector<std::string> lines = SplitLines(MessagePanelText());
    if (!lines.empty() && lines.front().empty())
        lines.erase(lines.begin());
    ASSERT_EQ(lines.size(), c.lines.size()) << MessagePanelText();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string wanted = ReplaceAll(c.lines[i], "{A}", std::to_string(ApacheConfig.Port));
        wanted = ReplaceAll(wanted, "{M}", std::to_string(MysqlConfig.Port));
        wanted = ReplaceAll(wanted, "{LOG}", DisplayPath(folder));
        const auto star = wanted.find('*');
        if (star == std::string::npos) {
            EXPECT_EQ(lines[i], wanted);
        } else {
            EXPECT_TRUE(lines[i].size() >= wanted.size() - 1 && lines[i].starts_with(wanted.substr(0, star)) &&
                        lines[i].ends_with(wanted.substr(star + 1)))
                << lines[i] << " is not " << wanted;
        }
    }
    EXPECT_EQ(sandbox.os.sleeps, c.sleeps);
}

const int kMaxSleeps = ReadinessBounds{}.maxTries - 1;

INSTANTIATE_TEST_SUITE_P(
    Table, Readiness,
    ::testing::Values(
        ReadinessCase{"EverythingAnswers", Ok, kGreeting, true, {kProductAnswers, kAdminAnswers, kMysqlAnswers}, {}, true},
        // Apache answers 503 while it comes up: asked again after a pause, twice here.
        ReadinessCase{"ApacheComingUp",
                      [](const std::string& path, int n) {
                          return n < 2 ? Pieces(std::vector<std::string>{HttpAnswer(503)}) : Ok(path, n);
                      },
                      kGreeting,
                      true,
                      {kProductAnswers, kAdminAnswers, kMysqlAnswers},
                      {250, 250},
                      true},
        // The product fails on the server, phpMyAdmin does not: the last error-log line tells why.
        ReadinessCase{"ProductServerError",
                      [](const std::string& path, int n) {
                          return path == "/" ? Pieces(std::vector<std::string>{HttpAnswer(500)}) : Ok(path, n);
                      },
                      kGreeting,
                      true,
                      Join({{"http://127.0.0.1:{A}/ 应答了服务器错误（HTTP 500）。"}, kApacheLog,
                            {kAdminAnswers, kMysqlAnswers}}),
                      std::vector<int>(kMaxSleeps, 250),
                      false},
        // Nothing listens on Apache's port: asked a few times (a refusal is at once), phpMyAdmin not asked apart.
        ReadinessCase{"NothingListensOnApachesPort",
                      nullptr,
                      kGreeting,
                      true,
                      Join({{"http://127.0.0.1:{A}/ 没有应答：端口 {A} 上没有程序在监听。"}, kApacheLog, {kMysqlAnswers}}),
                      std::vector<int>(4, 250),
                      false},
        // Something holds Apache's port and says nothing: who it is, and the log.
        ReadinessCase{"ApacheSilent",
                      [](const std::string&, int) -> Pieces { return std::nullopt; },
                      kGreeting,
                      true,
                      Join({{"http://127.0.0.1:{A}/ 在 * 秒内没有应答。", "端口 {A} 被程序 httpd.exe（进程号 4242）占用。"},
                            kApacheLog,
                            {kMysqlAnswers}}),
                      {},
                      false,
                      kShort},
        ReadinessCase{"MysqlTurnsThisMachineAway",
                      Ok,
                      std::vector<std::string>{
                          ErrorPacket(1130, "Host '127.0.0.1' is not allowed to connect to this MariaDB server")},
                      true,
                      {kProductAnswers, kAdminAnswers,
                       "MySQL 在端口 {M} 上应答了，但拒绝了本机的连接（错误 1130：Host '127.0.0.1' is not allowed to "
                       "connect to this MariaDB server）"},
                      {},
                      false},
        ReadinessCase{"NothingListensOnMysqlsPort",
                      Ok,
                      std::nullopt,
                      false,
                      Join({{kProductAnswers, kAdminAnswers, "MySQL 没有应答：端口 {M} 上没有程序在监听。"}, kMysqlLog}),
                      std::vector<int>(4, 250),
                      false},
        ReadinessCase{"SomethingElseOnMysqlsPort",
                      Ok,
                      std::vector<std::string>{"HTTP/1.1 400 Bad Request\r\n\r\n"},
                      true,
                      {kProductAnswers, kAdminAnswers, "端口 {M} 上应答的不是 MySQL。", "端口 {M} 不可用，无法查明占用它的程序。"},
                      {},
                      false},
        ReadinessCase{"MysqlSilent",
                      Ok,
                      std::nullopt,
                      true,
                      Join({{kProductAnswers, kAdminAnswers, "MySQL 没有在端口 {M} 上应答（等了 * 秒）。",
                             "端口 {M} 不可用，无法查明占用它的程序。"},
                            kMysqlLog}),
                      {},
                      false,
                      kShort}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qv::test
