// The scheduled backup's registration on Linux with real files and processes: the units written into the user's
// unit folder (XDG_CONFIG_HOME of the test's own), and systemctl (a stand-in first on the search path that
// records its arguments) asked to load and enable the timer, or refusing as it does where no user manager runs.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/records.h"
#include "core/settings.h"
#include "platform/folders.h"
#include "services/backupschedule.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// Records each call's arguments; refuses as systemctl does without a user manager when the file "nobus" is there.
constexpr const char* kSystemctl = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >>"$dir/calls"
if [ -e "$dir/nobus" ]; then
    echo "Failed to connect to bus: No medium found" >&2
    exit 1
fi
exit 0
)";

// Each test gets its own PATH whose first folder holds the recording systemctl script, its own
// XDG_CONFIG_HOME under the temporary folder, and a backup time of 21:05.
class BackupScheduleSystemd : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = root_.path() + "env/";
        // The script must be executable, or the PATH lookup skips it and no call is recorded.
        root_.Write("bin/systemctl", kSystemctl);
        chmod((root_.path() + "bin/systemctl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        // Putting the test's bin folder first makes a bare "systemctl" resolve to the recording
        // script.
        setenv("PATH", (root_.path() + "bin:" + savedPath_).c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_.path() + "config").c_str(), 1);
        sandbox_.os.exePath = env_ + "quorvelctl";
        // Commands the sandbox has no answer for run as real processes, with a 60 s timeout, so
        // the script's exit status and stderr come back.
        sandbox_.os.fallback = [](const std::string& line) {
            const ProcessOutput out = NativePlatform().RunProcess(line, "", true, 60000);
            return FakePlatform::Answer{out.bytes, out.exitStatus, out.timedOut, out.startError};
        };
        // The settings file has to exist before LoadProductSettings reads it, and the records are
        // resolved afterwards against the same folder.
        root_.Write("env/runner/config.ini", "[backup]\ntime = 21:05\n");
        LoadProductSettings();
        ResolveRecordsAt(env_);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }

    std::string UnitFile(const std::string& extension) const
    {
        return root_.path() + "config/systemd/user/" + ScheduleName(env_) + extension;
    }
    // The script appends one line per call, holding that call's arguments, so the expected strings
    // list the calls in order.
    std::string Calls() const { return root_.Read("bin/calls"); }

    Sandbox sandbox_;
    TempDir root_{"qvtimer_"};
    std::string env_, savedPath_;
};

TEST_F(BackupScheduleSystemd, OnWritesTheUnitsAndEnablesTheTimerOffTakesThemAway)
{
    const ScheduleOutcome on = SetBackupSchedule(SchedulerKind::SystemdTimer, true);
    ASSERT_EQ(on.result, ScheduleOutcome::Result::Registered);
    const std::string name = ScheduleName(env_);
    EXPECT_NE(root_.Read("config/systemd/user/" + name + ".timer").find("\nOnCalendar=*-*-* 21:05:00\n"),
              std::string::npos);
    EXPECT_NE(root_.Read("config/systemd/user/" + name + ".service")
                  .find("\nExecStart=\"" + env_ + "quorvelctl\" backup --scheduled --wait-lock 600\n"),
              std::string::npos);
    // The daemon is reloaded before the timer is enabled, so it can see the new unit files.
    EXPECT_EQ(Calls(), "--user daemon-reload\n--user enable --now " + name + ".timer\n");

    // Clearing the log means only the calls made when switching off are compared.
    root_.Write("bin/calls", "");
    const ScheduleOutcome off = SetBackupSchedule(SchedulerKind::SystemdTimer, false);
    EXPECT_EQ(off.result, ScheduleOutcome::Result::Removed);
    EXPECT_EQ(KindOfPath(UnitFile(".timer")), PathKind::Missing);
    EXPECT_EQ(KindOfPath(UnitFile(".service")), PathKind::Missing);
    // Switching off reverses the order: the timer is disabled first, and the reload comes after
    // the files are gone.
    EXPECT_EQ(Calls(), "--user disable --now " + name + ".timer\n--user daemon-reload\n");
}

TEST_F(BackupScheduleSystemd, WithoutAUserManagerTheUnitsStayAndTheRefusalIsSaid)
{
    // The "nobus" file makes the script exit 1 with the bus message, but the unit files are still
    // written.
    root_.Write("bin/nobus", "");
    const ScheduleOutcome on = SetBackupSchedule(SchedulerKind::SystemdTimer, true);
    EXPECT_EQ(on.result, ScheduleOutcome::Result::UnitsOnly);
    EXPECT_EQ(KindOfPath(UnitFile(".timer")), PathKind::File);
    EXPECT_EQ(KindOfPath(UnitFile(".service")), PathKind::File);
    ASSERT_FALSE(on.toolLines.empty());
    EXPECT_EQ(on.toolLines.front(), "Failed to connect to bus: No medium found");
}

TEST_F(BackupScheduleSystemd, ATimeThatIsNoneRegistersNothing)
{
    // An hour of 25 is out of range, so nothing is written (not even the config folder) and
    // systemctl is never called.
    root_.Write("env/runner/config.ini", "[backup]\ntime = 25:00\n");
    LoadProductSettings();
    EXPECT_EQ(SetBackupSchedule(SchedulerKind::SystemdTimer, true).result, ScheduleOutcome::Result::BadSetting);
    EXPECT_EQ(KindOfPath(root_.path() + "config"), PathKind::Missing);
    EXPECT_EQ(Calls(), "");
}

} // namespace
} // namespace qv::test
