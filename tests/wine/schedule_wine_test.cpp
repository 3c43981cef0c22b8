// quorvelctl backup --schedule under Wine: the daily task handed to Task Scheduler through schtasks (a stand-in
// that records its arguments and keeps the task as a file), read back as the scheduler would run it.
#include "panel_folder.h"
#include "ctl_json.h"

#include <nlohmann/json.hpp>

#include "ctl/exitcodes.h"
#include "services/backupschedule.h"

namespace qv::test {
namespace {

using nlohmann::json;

TEST(WineSchedule, TheDailyTaskRunsQuorvelctlBesideThePanelAndGoesAway)
{
    PanelFolder p;
    std::filesystem::copy_file(FsPath(BuildFolder() + "standins\\schtasks.exe"), FsPath(p.system + "\\schtasks.exe"));
    p.dir.Write("runner/config.ini", p.dir.Read("runner/config.ini") + "\r\n[backup]\r\ntime = 03:45\r\n");
    const std::string task = "services/" + ScheduleName(p.location) + ".task";

    int code = -1;
    json doc = CtlJson({"backup", "--schedule", "on"}, code);
    ASSERT_EQ(code, ctl::ExitOk) << doc.dump(2);
    EXPECT_EQ(doc["schedule"].value("result", ""), "registered");
    // What the scheduler keeps, split by the stand-in with the Windows rules: the program beside the panel, quoted.
    EXPECT_EQ(p.dir.Read(task), "st=03:45\ntr=\"" + p.location + "quorvelctl.exe\" backup --scheduled --wait-lock 600\n");
    EXPECT_EQ(p.dir.Read("services/schtasks.calls"),
              "/Create\n/F\n/SC\nDAILY\n/ST\n03:45\n/TN\n" + ScheduleName(p.location) + "\n/TR\n\"" + p.location +
                  "quorvelctl.exe\" backup --scheduled --wait-lock 600\n--\n");

    // A refusal is said in the tool's words and fails.
    p.dir.Write("services/schtasks.refuse", "");
    doc = CtlJson({"backup", "--schedule", "on"}, code);
    EXPECT_EQ(code, ctl::ExitFailed) << doc.dump(2);
    EXPECT_EQ(doc["schedule"].value("toolLines", json::array()), json::array({"ERROR: Access is denied."}));
    std::filesystem::remove(FsPath(p.location + "services\\schtasks.refuse"));

    doc = CtlJson({"backup", "--schedule", "off"}, code);
    EXPECT_EQ(code, ctl::ExitOk) << doc.dump(2);
    EXPECT_EQ(doc["schedule"].value("result", ""), "removed");
    EXPECT_FALSE(std::filesystem::exists(FsPath(p.location + task)));
}

} // namespace
} // namespace qv::test
