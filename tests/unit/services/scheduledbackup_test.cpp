// The scheduled backup's retention (which verified runs are kept), its time setting, and what counts as a good
// backup when the manifests are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/records.h"
#include "services/mysqldata.h"
#include "services/scheduledbackup.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// Builds a retention entry from a run name of the form YYYYMMDD-HHMMSS; SnapshotTime fills its
// start time, and a name it cannot parse fails the test and leaves the time at 0.
RetentionEntry At(const std::string& name)
{
    RetentionEntry e{name, 0};
    EXPECT_TRUE(SnapshotTime(name, e.started)) << name;
    return e;
}

// Yields one 02:30 run per day of 2026 from fromMonth/fromDay through toMonth/toDay inclusive;
// only November is cut at 30 days, so the ranges used here stay within November and December, e.g.
// Daily(11, 20, 12, 17) gives 11 November runs and 17 December runs.
std::vector<RetentionEntry> Daily(int fromMonth, int fromDay, int toMonth, int toDay)
{
    std::vector<RetentionEntry> runs;
    for (int m = fromMonth; m <= toMonth; ++m)
        for (int d = 1; d <= 31; ++d) {
            if ((m == fromMonth && d < fromDay) || (m == toMonth && d > toDay) || (m == 11 && d > 30))
                continue;
            char name[32];
            // For month 12 and day 5 this writes "20261205-023000".
            snprintf(name, sizeof name, "2026%02d%02d-023000", m, d);
            runs.push_back(At(name));
        }
    return runs;
}

// Takes a copy and sorts it, so the comparison ignores the order in which RetainedBackups returns
// names.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// In EveryDay, three daily runs keep the 15th to 17th; two weekly keep the 17th and the 13th, the
// newest of the week before; two monthly keep the 17th and November's newest, the 30th.
TEST(BackupRetention, KeepsTheNewestOfEachDayWeekAndMonth)
{
    // 2026-12-17 is a Thursday: its week began on Monday the 14th; the week before ended on Sunday the 13th.
    const struct {
        const char* name;
        std::vector<RetentionEntry> runs;
        // How many days, weeks and months RetainedBackups keeps the newest run of; 0 turns that
        // rule off.
        int daily, weekly, monthly;
        std::vector<std::string> kept;
    } cases[] = {
        {"EveryDay", Daily(11, 20, 12, 17), 3, 2, 2,
         {"20261130-023000", "20261213-023000", "20261215-023000", "20261216-023000", "20261217-023000"}},
        {"TwoRunsADay",
         {At("20261217-023000"), At("20261217-140000"), At("20261216-023000"), At("20261216-090000")}, 2, 0, 0,
         {"20261216-090000", "20261217-140000"}},
        // Days without a verified run do not use up the daily count.
        {"Gaps", {At("20261217-023000"), At("20261210-023000"), At("20261101-023000")}, 2, 0, 1,
         {"20261210-023000", "20261217-023000"}},
        {"MonthsOnly", Daily(11, 1, 12, 17), 0, 0, 12, {"20261130-023000", "20261217-023000"}},
        {"NothingKeptByNoRule", Daily(12, 1, 12, 3), 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // Names the failing case in gtest's output, since every case runs in the same loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sorted(RetainedBackups(c.runs, c.daily, c.weekly, c.monthly)), Sorted(c.kept));
    }
}

TEST(BackupSettings, TimeOfDay)
{
    // The minute of the day is hours times 60 plus minutes: "02:30" gives 150 and "2:05" gives
    // 125; a one-digit hour is accepted but minutes need two digits.
    const struct {
        const char* text;
        bool ok;
        int minute;
    } cases[] = {{"02:30", true, 150}, {"2:05", true, 125}, {"23:59", true, 1439}, {"24:00", false, 0},
                 {"12:60", false, 0},  {"1230", false, 0},  {"12:3", false, 0},    {"", false, 0},
                 {":30", false, 0},    {"ab:cd", false, 0}};
    for (const auto& c : cases) {
        // Starts at -1 and is checked only when parsing succeeds, so a failed parse may leave it
        // anything.
        int minute = -1;
        EXPECT_EQ(ParseTimeOfDay(c.text, minute), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(minute, c.minute) << c.text;
        }
    }
}

TEST(BackupManifests, OnlyAVerifiedRunWithItsDumpCountsAsGood)
{
    Sandbox sandbox;
    TempDir target{"qvmanifest_"};
    // Writes the run's manifest with its state and size and, when dump is set, the dump file
    // beside it in a folder named after the run.
    auto manifest = [&](const std::string& name, const std::string& state, long long bytes, bool dump) {
        target.Write(name + ".json", R"({"name":")" + name + R"(","startedDays":46373.1,"state":")" + state +
                                         R"(","failure":"none","bytes":)" + std::to_string(bytes) + "}");
        if (dump)
            target.Write(name + "/mysql.sql", "-- Dump completed\n");
    };
    manifest("20261217-010000", "verified", 100, true);
    manifest("20261217-020000", "verified", 100, false); // its dump was removed since
    manifest("20261217-030000", "verified", 0, true);    // no size: not a finished run
    manifest("20261217-040000", "failed", 100, true);
    // Unreadable JSON, then a manifest whose inner name differs from its file name and has no dump
    // folder; neither is expected among the good runs.
    target.Write("20261217-050000.json", "{ not json");
    target.Write("20261217-060000.json", R"({"name":"20261217-999999","state":"verified","bytes":1})");
    std::vector<std::string> good;
    // Counts only records ListBackups reports as Verified; of the four that say "verified", the
    // one without its dump and the one with 0 bytes are expected to be left out.
    for (const BackupRecord& r : ListBackups(target.path()))
        if (r.state == BackupState::Verified)
            good.push_back(r.name);
    EXPECT_EQ(good, std::vector<std::string>{"20261217-010000"});
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

TEST(BackupHealthTold, FailedAndOverdueAreToldGoodIsNot)
{
    const double now = 46373.5; // 17 December 2026, 12:00
    const struct {
        const char* name;
        const char* lastState; // the program folder's record of the last run ("": none)
        double verifiedAgo;    // days since the last verified run (< 0: none)
        BackupHealth health;
    } cases[] = {
        {"NothingYet", "", -1, BackupHealth::NeverRun},
        {"VerifiedThisMorning", "verified", 0.4, BackupHealth::Good},
        {"VerifiedADayAgo", "verified", 1.02, BackupHealth::Good},
        {"ScheduleMissed", "verified", 2.4, BackupHealth::Overdue},
        {"LastFailed", "failed", 1.0, BackupHealth::Failed},
        {"FailedAndNoneGood", "failed", -1, BackupHealth::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh sandbox and folder, with the panel and runner locations pointed
        // into it, so no case sees another's records.
        Sandbox sandbox;
        TempDir root{"qvhealth_"};
        OsEnvironment.Location = root.path();
        OsEnvironment.RunnerLocation = root.path() + "runner/";
        // Creates the backups folder even when a case has no runs.
        root.Write("backups/.keep", "");
        if (c.verifiedAgo >= 0) {
            // The run started verifiedAgo days before now: for ScheduleMissed 46373.5 - 2.4 =
            // 46371.1, which is expected to be Overdue while 1.02 days is still Good.
            const std::string body = R"("startedDays":)" + std::to_string(now - c.verifiedAgo) +
                                     R"(,"state":"verified","failure":"none","bytes":10})";
            root.Write("backups/20261215-023000.json", R"({"name":"20261215-023000",)" + body);
            root.Write("backups/20261215-023000/mysql.sql", "-- Dump completed");
        }
        // An empty lastState writes no record of the last run; a failed one records
        // "target-missing" as its failure.
        if (*c.lastState)
            root.Write("runner/lastbackup.json",
                       std::string(R"({"name":"20261217-023000","startedDays":46373.1,"state":")") + c.lastState +
                           R"(","failure":")" + (std::string(c.lastState) == "failed" ? "target-missing" : "none") +
                           R"(","bytes":10})");
        EXPECT_EQ(CheckBackupHealth(now).health, c.health);
    }
}

} // namespace
} // namespace qv::test
