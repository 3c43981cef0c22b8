// The panel on a Chinese Windows: the tools print in the console's code page 936, and the panel shows their
// lines correctly while its parsers still find the numbers. CTest runs this program in a Chinese locale, from
// which Wine takes its code pages.
#include "support/servers.h"
#include "panel_folder.h"

#include "core/records.h"
#include "services/services.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

class WineChinese : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetOEMCP(), 936u) << "the test runs in the zh_CN.UTF-8 locale (LOCPATH, LC_ALL)";
        ResolveRecordsAt(p.location);
    }
    PanelFolder p;
};

TEST_F(WineChinese, ServiceToolOutputInCodePage936)
{
    GetServiceStatus(Server("apacheqv"));
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "failed"); // "1060" read from the converted line

    // The command entry shows every line of the tool as Windows wrote it.
    p.NewPanelLines();
    p.sandbox.dialogs.inputAnswers = {{true, "sc query apacheqv"}};
    p.Click("MenuItemRunCommands");
    EXPECT_EQ(p.NewPanelLines(), (Lines{"", "> 开始执行命令：", "[SC] EnumQueryServicesStatus:OpenService 失败 1060:",
                                        "", "指定的服务未安装。", "", "* 命令执行完毕。"}));
}

TEST_F(WineChinese, LocalAddressFromChineseIpconfig)
{
    EXPECT_EQ(GetLocalIP(), "192.168.1.20");
}

} // namespace
} // namespace qv::test
