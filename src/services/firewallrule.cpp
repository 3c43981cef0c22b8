/*
 * Keeps one inbound firewall rule per Apache service, found by a name built from the service's
 * name. KeepWebPortOpen puts the rule again only when it is missing or its port or program
 * differs, and CloseWebPort removes it only when it is found. Both do nothing where no firewall is
 * available, and each outcome becomes a panel message, with failures shown as a hexadecimal error
 * code.
 */
#include "services/firewallrule.h"

#include <cstdio>

#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/firewall.h"

namespace qv {

namespace {

// The program as the firewall compares it: a Windows path with backslashes only.
std::string RuleProgram(const ServerRecord& apache)
{
    std::string program = apache.Exe;
    // Every '/' becomes '\' so that a path differing only in its separators matches the held
    // rule's program.
    for (char& c : program)
        if (c == '/')
            c = '\\';
    return program;
}

std::string ErrorText(long error)
{
    char text[16];
    // The value is masked to 32 bits and printed as eight hex digits; on a 64-bit long,
    // -2147024891 prints as 0x80070005, which fits the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(error) & 0xFFFFFFFFul);
    return text;
}

} // namespace

std::string WebPortRuleName(const ServerRecord& apache)
{
    return "Quorvel web port (" + apache.ServiceName + ")";
}

void KeepWebPortOpen(const ServerRecord& apache, int port)
{
    Firewall& firewall = Fw();
    if (!firewall.Available())
        return;
    InboundRule wanted{WebPortRuleName(apache), RuleProgram(apache), port};
    const std::optional<InboundRule> held = firewall.FindRule(wanted.name);
    // Name equality is given by FindRule, so a moved port or Apache program alone puts the rule
    // again.
    if (!held || held->port != wanted.port || held->program != wanted.program) {
        const long error = firewall.PutRule(wanted);
        if (error == 0)
            AddMessageFmt(GetLang("message/firewallRuleSet",
                                  "防火墙：已允许本地子网中专用网络上的计算机连接 Apache 的端口 %s（入站规则“%s”）。"),
                          {port, wanted.name});
        else
            AddMessageFmt(GetLang("message/firewallRuleFailed",
                                  "无法在防火墙中为 Apache 的端口 %s 添加入站规则（错误 %s）：其他计算机可能无法连接。"),
                          {port, ErrorText(error)});
    }
    // The Public-profile warning is given after every call, whether or not the rule changed.
    if (firewall.CurrentProfiles().publicNetwork)
        AddMessage(GetLang("message/firewallPublicNetwork",
                           "本机连接的网络属于“公用网络”：防火墙不允许其他计算机从这样的网络连接，同事无法访问本产品。"
                           "如果这是办公室的网络，请在 Windows 的网络设置中把它设为“专用网络”。"));
}

void CloseWebPort(const ServerRecord& apache)
{
    Firewall& firewall = Fw();
    if (!firewall.Available())
        return;
    const std::string name = WebPortRuleName(apache);
    // Without a held rule nothing is removed and nothing is said.
    if (!firewall.FindRule(name))
        return;
    const long error = firewall.RemoveRule(name);
    if (error == 0)
        AddMessageFmt(GetLang("message/firewallRuleRemoved", "防火墙：已删除入站规则“%s”。"), {name});
    else
        AddMessageFmt(GetLang("message/firewallRuleRemoveFailed", "无法删除防火墙的入站规则“%s”（错误 %s）。"),
                      {name, ErrorText(error)});
}

} // namespace qv
