// The window's answers to the desktop, decided by the form for both front ends: a second start, and the warning
// about folders that others besides the administrators may change.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formfixture.h"
#include "platform/files.h"

namespace qv::test {
namespace {

// Each distinct folder (the program folder and the folders of Apache's, MySQL's and PHP's program) is asked
// about once; a folder with other writers gets the warning naming them and the line saying what to do, one
// without gets nothing.
TEST(WritableFolders, EachFolderAskedOnceAndWarnedOfWithItsWriters)
{
    FormFixture f;
    f.Start();
    const std::string base = f.folder.path;
    ApacheConfig.Exe = base + "apache\\bin\\httpd.exe";
    MysqlConfig.Exe = base + "mysql\\bin\\mysqld.exe";
    PhpConfig.Exe = base + "apache\\bin\\php.exe"; // shares Apache's folder
    const std::string apacheBin = base + "apache\\bin\\";
    const std::map<std::string, std::vector<std::string>> writers = {
        {apacheBin, {"HOST\\alice", "Users"}},
    };
    std::vector<std::string> asked;
    const std::size_t before = f.PanelLines().size();
    f.form->WarnOfWritableFolders([&](const std::string& folder) {
        asked.push_back(folder);
        auto found = writers.find(folder);
        return found == writers.end() ? std::vector<std::string>{} : found->second;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{base, apacheBin, base + "mysql\\bin\\"}));
    const std::vector<std::string> lines = f.PanelLines();
    ASSERT_EQ(lines.size(), before + 3); // an empty line first
    EXPECT_EQ(lines[before], "");
    EXPECT_EQ(lines[before + 1], "警告：除管理员和 SYSTEM 外，HOST\\alice, Users 也可以修改文件夹 " +
                                     DisplayPath(apacheBin) + "。放在那里的程序会以管理员或服务账户的身份运行。");
    EXPECT_EQ(lines[before + 2].rfind("请在该文件夹的“属性 > 安全”中只给 Administrators 和 SYSTEM 保留", 0), 0u);

    // Nobody else may write anywhere: not a line.
    f.form->WarnOfWritableFolders([](const std::string&) { return std::vector<std::string>{}; });
    EXPECT_EQ(f.PanelLines().size(), before + 3);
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
