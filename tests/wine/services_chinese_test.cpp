// The panel on a Chinese Windows: the tools print in the console's code page 936, and the panel shows their
// lines correctly while its parsers still find the numbers. CTest runs this program in a Chinese locale, from
// which Wine takes its code pages.
#include "support/servers.h"
#include "panel_folder.h"

#include <filesystem>

#include "core/records.h"
#include "platform/files.h"
#include "platform/win32/unicode.h"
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

// quorvelctl's output redirected into a file ("quorvelctl status > out.txt"), which `type` shows in this console:
// the lines in code page 936 with CRLF ends; its JSON stays UTF-8.
std::string RedirectedOutput(const std::string& exe, const std::string& arguments, const std::string& file)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(win32::Widen(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    std::wstring line = win32::Widen("\"" + exe + "\" " + arguments);
    PROCESS_INFORMATION pi{};
    const bool started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    EXPECT_TRUE(started) << GetLastError();
    if (!started)
        return {};
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(file, bytes));
    return bytes;
}

TEST(WineChineseCtl, OutputRedirectedToAFileIsInTheConsoleCodePage)
{
    ASSERT_EQ(GetOEMCP(), 936u) << "the test runs in the zh_CN.UTF-8 locale (LOCPATH, LC_ALL)";
    namespace fs = std::filesystem;
    TempDir dir("qvctlfile_");
    const std::string folder = WindowsPath(dir.path());
    const std::string exe = folder + "quorvelctl.exe";
    fs::copy_file(FsPath(BuildFolder() + "stage\\quorvelctl.exe"), FsPath(exe));

    // No runner folder beside it: the refusal in the built-in Chinese, "...中没有程序的 runner 目录".
    const std::string gbk = "\xD6\xD0\xC3\xBB\xD3\xD0\xB3\xCC\xD0\xF2\xB5\xC4 runner \xC4\xBF\xC2\xBC";
    const std::string text = RedirectedOutput(exe, "status", folder + "out.txt");
    EXPECT_NE(text.find(gbk), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at " << at;

    const std::string json = RedirectedOutput(exe, "status --json", folder + "out.json");
    EXPECT_NE(json.find("中没有程序的 runner 目录"), std::string::npos) << json;
}

} // namespace
} // namespace qv::test
