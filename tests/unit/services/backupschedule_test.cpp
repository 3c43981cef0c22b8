// The scheduled backup's registration texts: what the systemd units and the schtasks command line hand to the
// system, read back the way the system reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "services/backupschedule.h"

namespace qv {
namespace {

// The value of "Key=" in a unit text; empty when the key is not there.
std::string UnitSetting(const std::string& unit, const std::string& key)
{
    const std::string at = "\n" + key + "=";
    const auto start = unit.find(at);
    if (start == std::string::npos)
        return {};
    const auto from = start + at.size();
    return unit.substr(from, unit.find('\n', from) - from);
}

TEST(BackupSchedule, EachFolderHasAScheduleOfItsOwn)
{
    const std::string first = ScheduleName("/srv/quorvel/");
    EXPECT_EQ(first, ScheduleName("/srv/quorvel/"));
    EXPECT_NE(first, ScheduleName("/srv/quorvel2/"));
    EXPECT_EQ(first.rfind("quorvel-backup-", 0), 0u);
    EXPECT_EQ(first.size(), std::string("quorvel-backup-").size() + 8);
}

TEST(BackupSchedule, SystemdUnitsRunTheBackupDailyAtTheTime)
{
    struct Case {
        int minuteOfDay;
        const char* calendar;
    } cases[] = {{0, "*-*-* 00:00:00"}, {2 * 60 + 30, "*-*-* 02:30:00"}, {23 * 60 + 59, "*-*-* 23:59:00"}};
    for (const Case& c : cases) {
        const std::string timer = SystemdTimerUnit(c.minuteOfDay, "/srv/q/");
        EXPECT_EQ(UnitSetting(timer, "OnCalendar"), c.calendar);
        EXPECT_EQ(UnitSetting(timer, "Persistent"), "true") << "a run missed while the machine was off is made";
        EXPECT_EQ(UnitSetting(timer, "WantedBy"), "timers.target");
    }
    // A "%" of the folder is doubled: systemd would read it as a specifier.
    const std::string service = SystemdServiceUnit("/srv/100%/quorvelctl", "/srv/100%/");
    EXPECT_EQ(UnitSetting(service, "Type"), "oneshot");
    EXPECT_EQ(UnitSetting(service, "ExecStart"), "\"/srv/100%%/quorvelctl\" backup --scheduled --wait-lock 600");
    EXPECT_NE(UnitSetting(service, "Description").find("100%%"), std::string::npos);
}

TEST(BackupSchedule, SchtasksGetsTheTaskAsWindowsSplitsTheLine)
{
    const std::string line = SchtasksCreateLine("quorvel-backup-0123abcd", 7 * 60 + 5, "C:\\Quorvel\\quorvelctl.exe");
    const std::vector<std::string> expected = {"schtasks", "/Create", "/F", "/SC", "DAILY", "/ST", "07:05", "/TN",
                                               "quorvel-backup-0123abcd", "/TR",
                                               "\"C:\\Quorvel\\quorvelctl.exe\" backup --scheduled --wait-lock 600"};
    EXPECT_EQ(SplitCommandLine(line), expected);
    EXPECT_EQ(SplitCommandLine(SchtasksDeleteLine("quorvel-backup-0123abcd")),
              (std::vector<std::string>{"schtasks", "/Delete", "/F", "/TN", "quorvel-backup-0123abcd"}));
}

} // namespace
} // namespace qv
