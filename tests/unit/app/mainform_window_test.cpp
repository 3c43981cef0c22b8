// The window's answers to the desktop, decided by the form for both front ends: a second start, and the warning
// about folders that others besides the administrators may change.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formfixture.h"
#include "core/text.h"
#include "platform/files.h"

namespace qv::test {
namespace {

// Each distinct folder (the program folder and the folders of Apache's, MySQL's and PHP's program) is asked
// about once. The panel gets one line naming the folders that others may write and the report; the report says
// for each folder who may write it, then what to do. Nobody else may write anywhere: not a line.
TEST(WritableFolders, FoldersNamedOnOneLineWithTheirWritersInTheReport)
{
    FormFixture f;
    f.Start();
    const std::string base = f.folder.path;
    ApacheConfig.Exe = base + "apache\\bin\\httpd.exe";
    MysqlConfig.Exe = base + "mysql\\bin\\mysqld.exe";
    PhpConfig.Exe = base + "apache\\bin\\php.exe"; // shares Apache's folder
    const std::string apacheBin = base + "apache\\bin\\";
    const std::string mysqlBin = base + "mysql\\bin\\";
    const std::map<std::string, std::vector<std::string>> writers = {
        {apacheBin, {"HOST\\alice", "Users"}},
        {mysqlBin, {"Users"}},
    };
    std::vector<std::string> asked;
    const std::size_t before = f.PanelLines().size();
    f.form->WarnOfWritableFolders([&](const std::string& folder) {
        asked.push_back(folder);
        auto found = writers.find(folder);
        return found == writers.end() ? std::vector<std::string>{} : found->second;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{base, apacheBin, mysqlBin}));
    const std::string report = OsEnvironment.RunnerLocation + "folder-rights.txt";
    EXPECT_EQ(WritableFoldersReportFile(), report);
    const std::vector<std::string> lines = f.PanelLines();
    ASSERT_EQ(lines.size(), before + 2); // an empty line first
    EXPECT_EQ(lines[before], "");
    EXPECT_EQ(lines[before + 1], "警告：除管理员和 SYSTEM 外，其他账户也可以修改文件夹 " + DisplayPath(apacheBin) + ", " +
                                     DisplayPath(mysqlBin) + "；详情和处理方法见 " + DisplayPath(report) + "。");
    std::string text;
    ASSERT_TRUE(ReadWholeFile(report, text));
    const std::vector<std::string> reportLines = SplitLines(text);
    ASSERT_GE(reportLines.size(), 4u) << text;
    EXPECT_EQ(reportLines[0], "警告：除管理员和 SYSTEM 外，HOST\\alice, Users 也可以修改文件夹 " + DisplayPath(apacheBin) +
                                  "。放在那里的程序会以管理员或服务账户的身份运行。");
    EXPECT_NE(reportLines[1].find("Users 也可以修改文件夹 " + DisplayPath(mysqlBin)), std::string::npos);
    EXPECT_EQ(reportLines[2], "");
    EXPECT_EQ(reportLines[3].rfind("请在该文件夹的“属性 > 安全”中只给 Administrators 和 SYSTEM 保留", 0), 0u);
    EXPECT_NE(text.find("\r\n"), std::string::npos); // for Notepad

    f.form->WarnOfWritableFolders([](const std::string&) { return std::vector<std::string>{}; });
    EXPECT_EQ(f.PanelLines().size(), before + 2);
}

// Without a report to write (no runner folder known), the details stay in the panel.
TEST(WritableFolders, DetailsInThePanelWhenTheReportCannotBeWritten)
{
    FormFixture f;
    f.Start();
    OsEnvironment.RunnerLocation.clear();
    const std::size_t before = f.PanelLines().size();
    f.form->WarnOfWritableFolders([](const std::string&) { return std::vector<std::string>{"Users"}; });
    const std::vector<std::string> lines = f.PanelLines();
    ASSERT_GE(lines.size(), before + 3);
    EXPECT_NE(lines[before + 1].find("Users 也可以修改文件夹 "), std::string::npos) << lines[before + 1];
    EXPECT_EQ(lines.back().rfind("请在该文件夹的“属性 > 安全”中", 0), 0u) << lines.back();
}

// A second start: a window minimised to the tray comes out of it (visible, restored, on the taskbar); a window
// already open is brought to the front and keeps its state.
TEST(WindowStates, SecondStartBringsTheWindowForward)
{
    FormFixture f;
    f.Start();
    auto& w = *f.form;
    w.SetState(WindowState::Minimized);
    w.FormWindowStateChange();
    ASSERT_EQ(w.Presents(true), Presentation::InTray);
    w.ComeForward();
    EXPECT_EQ(w.State(), WindowState::Normal);
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.ShowInTaskBar(), TaskBarPresence::Always);
    EXPECT_EQ(w.BringToFrontCount(), 1);

    w.SetState(WindowState::Maximized);
    w.FormWindowStateChange();
    w.ComeForward();
    EXPECT_EQ(w.State(), WindowState::Maximized);
    EXPECT_EQ(w.BringToFrontCount(), 2);
}

} // namespace
} // namespace qv::test
