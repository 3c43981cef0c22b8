// The firewall's rule for Apache's web port: put once for httpd.exe and the port Apache started on, put again
// only when the port or the program changed, removed with the services; the Public profile said in one line.
#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "services/firewallrule.h"
#include "support/fakes.h"
#include "support/firewall_double.h"

namespace qv::test {
namespace {

class WebPortRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApacheConfig.ServiceName = "apacheqv";
        ApacheConfig.Exe = "C:\\qv/apache/bin/httpd.exe";
    }
    Sandbox sandbox_;
    RecordingFirewall firewall_;
    const std::string rule_ = "Quorvel web port (apacheqv)";
};

TEST_F(WebPortRule, FollowsThePortApacheStartedOnAndGoesWithTheServices)
{
    KeepWebPortOpen(ApacheConfig, 8080);
    KeepWebPortOpen(ApacheConfig, 8080); // the same again: the firewall is not touched
    KeepWebPortOpen(ApacheConfig, 8081); // the port moved
    EXPECT_EQ(firewall_.calls, (std::vector<std::string>{"put " + rule_ + " C:\\qv\\apache\\bin\\httpd.exe 8080",
                                                         "put " + rule_ + " C:\\qv\\apache\\bin\\httpd.exe 8081"}));
    ASSERT_EQ(firewall_.rules.size(), 1u);
    EXPECT_EQ(firewall_.rules.begin()->second.port, 8081);

    // A rule that another hand changed to another program is put back.
    firewall_.rules[rule_].program = "C:\\other\\httpd.exe";
    KeepWebPortOpen(ApacheConfig, 8081);
    EXPECT_EQ(firewall_.calls.size(), 3u);
    EXPECT_EQ(firewall_.rules[rule_].program, "C:\\qv\\apache\\bin\\httpd.exe");

    CloseWebPort(ApacheConfig);
    CloseWebPort(ApacheConfig); // nothing left: nothing asked, nothing said
    EXPECT_TRUE(firewall_.rules.empty());
    EXPECT_EQ(firewall_.calls.back(), "remove " + rule_);
    EXPECT_EQ(firewall_.calls.size(), 4u);
    const std::string panel = MessagePanelText();
    EXPECT_NE(panel.find("8081（入站规则“" + rule_ + "”）"), std::string::npos) << panel;
    EXPECT_EQ(SplitLines(panel).back(), "防火墙：已删除入站规则“" + rule_ + "”。") << panel;
}

TEST_F(WebPortRule, PublicNetworkAndFailuresAreSaid)
{
    firewall_.profiles = {false, false, true};
    firewall_.failPuts = static_cast<long>(0x80070005); // access denied
    KeepWebPortOpen(ApacheConfig, 80);
    const std::string panel = MessagePanelText();
    EXPECT_NE(panel.find("（错误 0x80070005）"), std::string::npos) << panel;
    EXPECT_NE(panel.find("“公用网络”"), std::string::npos) << panel;
    EXPECT_TRUE(firewall_.rules.empty());
}

TEST_F(WebPortRule, NothingWhereNoFirewallCanBeAsked)
{
    firewall_.available = false;
    KeepWebPortOpen(ApacheConfig, 80);
    CloseWebPort(ApacheConfig);
    EXPECT_TRUE(firewall_.calls.empty());
    EXPECT_EQ(MessagePanelText().find("防火墙"), std::string::npos);
}

} // namespace
} // namespace qv::test
