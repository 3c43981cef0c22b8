// The window's answers to the desktop, decided by the form for both front ends: a second start, and the check of
// the folders that others besides the administrators may change.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formfixture.h"
#include "core/messages.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qv::test {
namespace {

// The folders' check runs in the start-up after the settings and before any program or start-up command: each
// distinct folder (the program folder and those of Apache's, MySQL's and PHP's program) is asked about once, an
// ordinary owner counts like a writer, the safe form is offered, and what is declined or fails is said to stay
// unsafe. A folder nobody else may change gets no line.
TEST(ProgramFolders, CheckedBeforeTheFirstProgramAndOfferedTheSafeForm)
{
    FormFixture f;
    const std::string base = f.folder.path;
    std::vector<std::string> asked, fixed;
    std::vector<std::string> callsAtFirstLook;
    std::size_t commandsAtFirstLook = 99;
    std::set<std::string> safe;
    // The program folder: writers in its list; Apache's: an ordinary owner; MySQL's: an owner the fix cannot
    // change; PHP's: nobody else.
    auto others = [&](const std::string& folder) {
        if (asked.empty()) {
            callsAtFirstLook = f.calls;
            commandsAtFirstLook = f.sandbox.os.commands.size();
        }
        asked.push_back(folder);
        TMainForm::FolderOthers o;
        if (safe.count(folder))
            return o;
        if (folder == base)
            o.writers = {"HOST\\alice", "Users"};
        else if (Contains(folder, "apache"))
            o.owner = "HOST\\bob";
        else if (Contains(folder, "mysql"))
            o.owner = "HOST\\carol";
        return o;
    };
    f.form->SetFolderCheck({others, [&](const std::string& folder) {
                                fixed.push_back(folder);
                                if (Contains(folder, "apache"))
                                    safe.insert(folder);
                                return true;
                            }});
    f.sandbox.dialogs.yesNoAnswers = {false, true, true};
    f.Start();

    EXPECT_EQ(callsAtFirstLook, (std::vector<std::string>{"load"}));
    EXPECT_EQ(commandsAtFirstLook, 0u);
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], base);
    const std::string apache = FolderOf(ApacheConfig.Exe), mysql = FolderOf(MysqlConfig.Exe);
    EXPECT_EQ(fixed, (std::vector<std::string>{apache, mysql}));
    EXPECT_EQ(f.sandbox.dialogs.questions.size(), 3u);
    const std::string panel = MessagePanelText();
    for (const std::string& line :
         {"警告：除管理员和 SYSTEM 外，HOST\\alice, Users 也可以修改文件夹 " + DisplayPath(base) +
              "。放在那里的程序会以管理员或服务账户的身份运行。",
          "文件夹 " + DisplayPath(base) + " 保持原样，仍不安全：HOST\\alice, Users 可以在其中放入或替换程序，"
                                          "这些程序会以管理员或服务账户的身份运行。",
          "警告：除管理员和 SYSTEM 外，HOST\\bob（所有者） 也可以修改文件夹 " + DisplayPath(apache) +
              "。放在那里的程序会以管理员或服务账户的身份运行。",
          "文件夹 " + DisplayPath(apache) + " 的权限已设为安全的形式。",
          "无法把文件夹 " + DisplayPath(mysql) + " 的权限设为安全的形式：HOST\\carol（所有者） 仍然可以修改它。"})
        EXPECT_NE(panel.find(line), std::string::npos) << line << "\n" << panel;
    // The checked lines come before the start-up's own.
    EXPECT_LT(panel.find("HOST\\alice"), panel.find("当前目录：")) << panel;
}

// Without a check (the Qt front end, the tests' other forms) no folder is looked at and no line is added.
TEST(ProgramFolders, NoCheckNoLine)
{
    FormFixture f;
    f.Start();
    EXPECT_EQ(MessagePanelText().find("警告：除管理员"), std::string::npos);
    EXPECT_TRUE(f.sandbox.dialogs.questions.empty());
}

// Each distinct folder (the program folder and the folders of Apache's, MySQL's and PHP's program) is asked
// about once. The panel gets one line naming the folders that others may write and the report; the report says
// for each folder who may write it, then what to do. Nobody else may write anywhere: not a line.
TEST(WritableFolders, FoldersNamedOnOneLineWithTheirWritersInTheReport)
{
    FormFixture f;
    f.Start();
    const std::string base = f.folder.path;
    // The servers' programs where the settings put them; PHP's folder has no other writers.
    const std::string apacheBin = base + "apache\\bin\\";
    const std::string mysqlBin = base + "mysql\\bin\\";
    const std::map<std::string, std::vector<std::string>> writers = {
        {apacheBin, {"HOST\\alice", "Users"}},
        {mysqlBin, {"Users"}},
    };
    std::vector<std::string> asked;
    const std::size_t before = f.PanelLines().size();
    f.form->CheckProgramFolders({[&](const std::string& folder) {
                                     asked.push_back(folder);
                                     auto found = writers.find(folder);
                                     TMainForm::FolderOthers o;
                                     if (found != writers.end())
                                         o.writers = found->second;
                                     return o;
                                 },
                                 nullptr});
    EXPECT_EQ(asked, (std::vector<std::string>{base, apacheBin, mysqlBin, base + "php\\"}));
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

    f.form->CheckProgramFolders({[](const std::string&) { return TMainForm::FolderOthers{}; }, nullptr});
    EXPECT_EQ(f.PanelLines().size(), before + 2);
}

// Without a report to write (no runner folder known), the details stay in the panel.
TEST(WritableFolders, DetailsInThePanelWhenTheReportCannotBeWritten)
{
    FormFixture f;
    f.Start();
    OsEnvironment.RunnerLocation.clear();
    const std::size_t before = f.PanelLines().size();
    f.form->CheckProgramFolders({[](const std::string&) { return TMainForm::FolderOthers{"", {"Users"}}; }, nullptr});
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
