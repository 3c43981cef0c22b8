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
