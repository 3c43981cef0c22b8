// The panel's autostart entry on Linux with real files: written into the user's autostart folder (XDG_CONFIG_HOME
// of the test's own) for a program folder whose path holds a blank, "$" and a quote, and read back by GLib's own
// desktop-entry launcher (gio launch), which must start the panel's program with exactly its path and the two
// arguments. Off removes the entry. (GLib looks for the program before it reads the "%%" of a path, so a folder
// with "%" is not tried here; the quoting of "%" is checked in LogonStart.*.)
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records.h"
#include "core/text.h"
#include "services/logonstart.h"
#include "support/fakes.h"
#include "support/wait.h"

namespace qv::test {
namespace {

// The panel's stand-in: writes the path it was started by and each argument on a line of its own.
constexpr const char* kPanel = R"(#!/bin/sh
out="$(dirname "$0")/../started.txt"
for a in "$0" "$@"; do printf '%s\n' "$a"; done >"$out.tmp" && mv "$out.tmp" "$out"
)";

TEST(LogonStartXdg, TheEntryStartsThePanelInTheTrayAndOffRemovesIt)
{
    Sandbox sandbox;
    TempDir root("qvautostart_");
    const std::string env = root.path() + "li wei $HOME \"q\"/";
    root.Write("li wei $HOME \"q\"/quorvel-panel", kPanel);
    ASSERT_EQ(chmod((env + "quorvel-panel").c_str(), 0755), 0);
    OsEnvironment.Location = env;
    setenv("XDG_CONFIG_HOME", (root.path() + "config").c_str(), 1);
    struct Restore {
        ~Restore() { unsetenv("XDG_CONFIG_HOME"); }
    } restore;

    const LogonStartOutcome on = SetLogonStart(LogonStartKind::XdgAutostart, true);
    ASSERT_TRUE(on.done) << on.error;
    const std::string entry = root.path() + "config/autostart/" + LogonStartName(env) + ".desktop";
    EXPECT_EQ(on.where, entry);
    ASSERT_FALSE(root.Read("config/autostart/" + LogonStartName(env) + ".desktop").empty());

    const std::string launch = "gio launch '" + entry + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(launch.c_str()), 0) << "gio (libglib2.0-bin) refused the entry";
    ASSERT_TRUE(WaitUntil([&] { return !root.Read("started.txt").empty(); }, 60000));
    EXPECT_EQ(SplitLines(root.Read("started.txt")),
              (std::vector<std::string>{env + "quorvel-panel", "--tray", "--after-boot"}));

    const LogonStartOutcome off = SetLogonStart(LogonStartKind::XdgAutostart, false);
    EXPECT_TRUE(off.done);
    struct stat info {};
    EXPECT_NE(stat(entry.c_str(), &info), 0) << "the entry is still there";
    // Off with nothing registered has nothing to do.
    EXPECT_TRUE(SetLogonStart(LogonStartKind::XdgAutostart, false).done);

    // An autostart folder that cannot be made: a file in its place.
    root.Write("blocked/autostart", "");
    setenv("XDG_CONFIG_HOME", (root.path() + "blocked").c_str(), 1);
    const LogonStartOutcome refused = SetLogonStart(LogonStartKind::XdgAutostart, true);
    EXPECT_FALSE(refused.done);
    EXPECT_NE(refused.error, 0);
}

} // namespace
} // namespace qv::test
