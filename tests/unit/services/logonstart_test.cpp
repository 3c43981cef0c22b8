// The panel's start at logon: the desktop entry's Exec value as a desktop launcher reads it back, the
// logon task's command lines as Windows splits them, and the task's registration through the command runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records.h"
#include "platform/cmdline.h"
#include "services/logonstart.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// Worked cases: "100%" becomes "100%%", "$HOME" becomes \\$HOME in the file, and a backslash
// becomes four; spaces, ', ; and & pass unchanged inside the quotes.
TEST(LogonStart, ExecQuotesThePathAsADesktopLauncherReadsIt)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the string escape then doubles every backslash
    // (four for a literal one), and '%' is doubled so that it is no field code.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/quorvel_env/quorvel-panel", R"("/opt/quorvel_env/quorvel-panel")"},
        {"/home/li wei/quorvel env/quorvel-panel", R"("/home/li wei/quorvel env/quorvel-panel")"},
        {"/srv/100%/quorvel-panel", R"("/srv/100%%/quorvel-panel")"},
        {"/srv/$HOME/quorvel-panel", R"("/srv/\\$HOME/quorvel-panel")"},
        {"/srv/a\"b/quorvel-panel", R"("/srv/a\\"b/quorvel-panel")"},
        {"/srv/a`b/quorvel-panel", R"("/srv/a\\`b/quorvel-panel")"},
        {"/srv/a\\b/quorvel-panel", R"("/srv/a\\\\b/quorvel-panel")"},
        {"/srv/a'b;c&d/quorvel-panel", R"("/srv/a'b;c&d/quorvel-panel")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.path), c.exec) << c.path;

    // The entry reuses the quoted argument unchanged and adds the tray flags after it.
    const std::string entry = AutostartEntry("/srv/100%/quorvel-panel", "Quorvel");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/srv/100%%/quorvel-panel\" --tray --after-boot\n"), std::string::npos) << entry;
}

TEST(LogonStart, EachFolderHasAnEntryOfItsOwn)
{
    // The name is derived from the folder alone: the same folder always gives the same name and
    // another folder a different one, as "quorvel-panel-" plus 8 characters.
    const std::string first = LogonStartName("/srv/quorvel/");
    EXPECT_EQ(first, LogonStartName("/srv/quorvel/"));
    EXPECT_NE(first, LogonStartName("/srv/quorvel2/"));
    EXPECT_EQ(first.rfind("quorvel-panel-", 0), 0u);
    EXPECT_EQ(first.size(), std::string("quorvel-panel-").size() + 8);
}

TEST(LogonStart, TheLogonTaskStartsThePanelElevatedInTheTray)
{
    // Split by Windows' rules, the /TR value stays one argument with the executable path quoted
    // inside it, so a path with a space survives; /RL HIGHEST runs it elevated and /SC ONLOGON at
    // logon.
    const std::string line = LogonTaskCreateLine("quorvel-panel-0123abcd", "C:\\Quorvel Env\\quorvel-panel.exe");
    const std::vector<std::string> expected = {"schtasks", "/Create", "/F", "/SC", "ONLOGON", "/RL", "HIGHEST", "/TN",
                                               "quorvel-panel-0123abcd", "/TR",
                                               "\"C:\\Quorvel Env\\quorvel-panel.exe\" --tray --after-boot"};
    EXPECT_EQ(SplitCommandLine(line), expected);
    EXPECT_EQ(SplitCommandLine(LogonTaskDeleteLine("quorvel-panel-0123abcd")),
              (std::vector<std::string>{"schtasks", "/Delete", "/F", "/TN", "quorvel-panel-0123abcd"}));
}

TEST(LogonStart, TheTaskIsRegisteredAndRemovedThroughSchtasksAndItsRefusalIsKept)
{
    Sandbox sandbox;
    OsEnvironment.Location = "C:\\Quorvel\\";
    // The task name comes from the install folder, so the create and delete lines scripted below
    // match what SetLogonStart asks.
    const std::string name = LogonStartName(OsEnvironment.Location);
    const std::string create = LogonTaskCreateLine(name, "C:\\Quorvel\\quorvel-panel.exe");
    const std::string remove = LogonTaskDeleteLine(name);

    sandbox.os.Script(create, "SUCCESS: The scheduled task \"" + name + "\" has successfully been created.\r\n");
    LogonStartOutcome on = SetLogonStart(LogonStartKind::LogonTask, true);
    EXPECT_TRUE(on.done);
    EXPECT_EQ(on.where, name);
    // A successful run keeps no tool lines; only a refusal's output is carried back.
    EXPECT_TRUE(on.toolLines.empty());

    sandbox.os.Script(remove, "ERROR: Access is denied.\r\n", 1);
    const LogonStartOutcome off = SetLogonStart(LogonStartKind::LogonTask, false);
    EXPECT_FALSE(off.done);
    // The refusal is kept as the tool's own line, without its CRLF, for the caller to show.
    EXPECT_EQ(off.toolLines, std::vector<std::string>{"ERROR: Access is denied."});
    // Exactly the two schtasks lines, create then delete, and no other command.
    EXPECT_EQ(sandbox.os.commands, (std::vector<std::string>{create, remove}));
}

} // namespace
} // namespace qv::test
