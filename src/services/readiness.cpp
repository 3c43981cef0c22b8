// After a start: whether the servers answer what the user came for. The product's address and phpMyAdmin's over
// HTTP (any status below 500 counts), and MySQL's greeting on its port; each line says what answered, or what did
// not and what the panel knows of the likely cause (who holds the port, the server's last error-log line).
#include <algorithm>
#include <chrono>
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/services.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kIndent = "    ";

long long MsLeft(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// A time in seconds as the lines show it: whole seconds as "5", others with one decimal ("0.3").
std::string Seconds(Clock::duration spent)
{
    return FormatOneDecimal(std::chrono::duration<double>(spent).count(), true);
}

// Whether a redirect's target is on the server that sent it (127.0.0.1 or localhost at port, the port left out
// when it is 80); a relative target always is.
bool OnSameServer(const std::string& target, int port)
{
    if (!target.empty() && target[0] == '/')
        return true;
    const std::string lower = ToLowerAscii(target);
    for (const char* host : {"http://127.0.0.1", "http://localhost"}) {
        for (const std::string& origin : {std::string(host) + ":" + std::to_string(port),
                                          port == 80 ? std::string(host) : std::string()}) {
            if (origin.empty() || !lower.starts_with(origin))
                continue;
            if (lower.size() == origin.size() || lower[origin.size()] == '/')
                return true;
        }
    }
    return false;
}

// Asks until the answer is final, the tries are spent (fewer for a refused connection: a server may open its
// port a moment after its service reports running, not seconds later) or the time is up. The first try has at
// least firstTryMs, so that a check that starts after the others spent the time still gets its verdict.
template <typename Answer, typename AskFn, typename FinalFn, typename RefusedFn>
Answer AskUntilAnswered(const ReadinessBounds& bounds, Clock::time_point deadline, AskFn ask, FinalFn isFinal,
                        RefusedFn isRefused)
{
    for (int tries = 1;; ++tries) {
        const long long bound = std::max<long long>(MsLeft(deadline), tries == 1 ? bounds.firstTryMs : 0);
        Answer answer = ask(static_cast<int>(bound));
        if (isFinal(answer) || tries >= bounds.maxTries || (isRefused(answer) && tries >= bounds.refusedTries) ||
            MsLeft(deadline) <= bounds.pauseMs)
            return answer;
        Os().SleepMs(bounds.pauseMs);
    }
}

// The last line of the server's error log, with its heading; nothing when the log is unknown or empty.
void ReportLastLogLine(const ServerRecord& server)
{
    const std::string log = ServerErrorLog(server);
    if (log.empty())
        return;
    const std::vector<std::string> lines = ErrorLogTail(log, 1);
    if (lines.empty())
        return;
    AddMessageFmt(GetLang("message/lastErrorLogLine", "服务器错误日志 %s 的最后一行："), {DisplayPath(log)});
    AddMessage(kIndent + lines.back());
}

bool Answered(const LoopbackHttpAnswer& answer)
{
    return answer.contact == LoopbackContact::Answered && answer.status < 500;
}

// Checks one address of Apache and says how it answered (answeredText: its line when it did, %s the address).
LoopbackHttpAnswer CheckAddress(const std::string& address, const std::string& answeredText,
                                const ReadinessBounds& bounds, Clock::time_point deadline, ReadinessWords words)
{
    const int port = ApacheConfig.Port;
    const std::string path = AddressPath(address);
    const auto start = Clock::now();
    const LoopbackHttpAnswer answer = AskUntilAnswered<LoopbackHttpAnswer>(
        bounds, deadline, [&](int ms) { return AskAddress(port, path, ms); }, Answered,
        [](const LoopbackHttpAnswer& a) { return a.contact == LoopbackContact::Refused; });
    DebugLog("  CheckAddress " + address, std::to_string(answer.status));
    switch (answer.contact) {
    case LoopbackContact::Answered:
        if (Answered(answer)) {
            if (words == ReadinessWords::Every)
                AddMessage(FormatText(answeredText, {address}));
        } else {
            AddMessageFmt(GetLang("message/addressServerError", "%s 应答了服务器错误（HTTP %s）。"),
                          {address, answer.status});
            ReportLastLogLine(ApacheConfig);
        }
        break;
    case LoopbackContact::Refused:
        AddMessageFmt(GetLang("message/addressNothingListens", "%s 没有应答：端口 %s 上没有程序在监听。"),
                      {address, port});
        ReportLastLogLine(ApacheConfig);
        break;
    case LoopbackContact::Silent:
        AddMessageFmt(GetLang("message/addressNotAnswered", "%s 在 %s 秒内没有应答。"),
                      {address, Seconds(Clock::now() - start)});
        AddMessage(PortHolderText(port));
        ReportLastLogLine(ApacheConfig);
        break;
    }
    return answer;
}

bool CheckMysql(const ReadinessBounds& bounds, Clock::time_point deadline, ReadinessWords words)
{
    using Kind = MysqlGreeting::Kind;
    const int port = MysqlConfig.Port;
    const auto start = Clock::now();
    // After the greeting the check signs in with its own account and says goodbye, so that the server logs
    // nothing; a data folder without the account refuses it (1045), and the greeting alone decides as before.
    const MysqlGreeting greeting = AskUntilAnswered<MysqlGreeting>(
        bounds, deadline, [&](int ms) { return ReadMysqlGreeting(port, ms, kMysqlProbeAccount); },
        [](const MysqlGreeting& g) { return g.kind != Kind::Refused && g.kind != Kind::Silent; },
        [](const MysqlGreeting& g) { return g.kind == Kind::Refused; });
    DebugLog("  CheckMysql", std::to_string(static_cast<int>(greeting.kind)) + " sign-in " +
                                 std::to_string(static_cast<int>(greeting.signIn)) + " " +
                                 std::to_string(greeting.signInError));
    switch (greeting.kind) {
    case Kind::Handshake: {
        // MariaDB puts "5.5.5-" in front of its version for old replication clients; the user knows it without.
        std::string version = greeting.serverVersion;
        if (version.starts_with("5.5.5-") && Contains(version, "MariaDB"))
            version.erase(0, 6);
        if (words == ReadinessWords::Every)
            AddMessageFmt(GetLang("message/mysqlAnswers", "MySQL 在端口 %s 上已应答（版本 %s）。"), {port, version});
        return true;
    }
    case Kind::Error:
        // It answered, but turns this machine away before any sign-in: the product is turned away the same way.
        AddMessageFmt(GetLang("message/mysqlTurnsAway", "MySQL 在端口 %s 上应答了，但拒绝了本机的连接（错误 %s：%s）"),
                      {port, greeting.errorNumber, greeting.errorMessage});
        return false;
    case Kind::Unrecognised:
        AddMessageFmt(GetLang("message/mysqlNotRecognised", "端口 %s 上应答的不是 MySQL。"), {port});
        AddMessage(PortHolderText(port));
        return false;
    case Kind::Silent:
        AddMessageFmt(GetLang("message/mysqlNotAnswered", "MySQL 没有在端口 %s 上应答（等了 %s 秒）。"),
                      {port, Seconds(Clock::now() - start)});
        AddMessage(PortHolderText(port));
        ReportLastLogLine(MysqlConfig);
        return false;
    case Kind::Refused:
        break;
    }
    AddMessageFmt(GetLang("message/mysqlNothingListens", "MySQL 没有应答：端口 %s 上没有程序在监听。"), {port});
    ReportLastLogLine(MysqlConfig);
    return false;
}

} // namespace

std::string ProductAddress()
{
    return "http://127.0.0.1:" + std::to_string(ApacheConfig.Port) + "/" + ReadValue("product/main", "");
}

std::string PhpmyadminAddress()
{
    return "http://127.0.0.1:" + std::to_string(ApacheConfig.Port) + "/phpmyadmin";
}

std::string AddressPath(const std::string& address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string::npos)
        return address.empty() || address[0] != '/' ? "/" + address : address;
    const auto slash = address.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : address.substr(slash);
}

LoopbackHttpAnswer AskAddress(int port, const std::string& path, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    LoopbackHttpAnswer answer = LoopbackHttpGet(port, path, timeoutMs);
    if (answer.status >= 300 && answer.status < 400 && !answer.location.empty() &&
        OnSameServer(answer.location, port)) {
        // Followed once, within what is left of the bound; a redirect elsewhere is an answer of this server.
        const long long left = MsLeft(deadline);
        LoopbackHttpAnswer next =
            left > 0 ? LoopbackHttpGet(port, AddressPath(answer.location), static_cast<int>(left)) : LoopbackHttpAnswer{};
        if (next.status != 0)
            answer = next;
    }
    return answer;
}

Readiness CheckWhatAnswers(const ReadinessBounds& bounds, ReadinessWords words)
{
    DebugLog("> CheckReadiness");
    Readiness found;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounds.totalMs);
    const LoopbackHttpAnswer product = CheckAddress(
        ProductAddress(), GetLang("message/productAnswers", "产品在 %s 已应答。"), bounds, deadline, words);
    found.product = Answered(product);
    // phpMyAdmin is served by the same Apache: when nothing answered there, the product's lines say it for both.
    if (product.contact == LoopbackContact::Answered)
        found.phpmyadmin =
            Answered(CheckAddress(PhpmyadminAddress(), GetLang("message/phpmyadminAnswers", "phpMyAdmin 在 %s 已应答。"),
                                  bounds, deadline, words));
    found.mysql = CheckMysql(bounds, deadline, words);
    return found;
}

bool CheckReadiness(const ReadinessBounds& bounds)
{
    return CheckWhatAnswers(bounds, ReadinessWords::Every).All();
}

} // namespace qv
