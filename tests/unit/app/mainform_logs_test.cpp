// The Logs menu and the log view over files the tests write, the disk-space lines before a Run, a backup and
// after a Stop, and MySQL's error log rotation in the start and stop flows.
#include <gtest/gtest.h>

#include <fstream>

#include "app/logviewunit.h"
#include "platform/files.h"
#include "formfixture.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

// Builds the lines "name from" through "name to", both ends included; ("e", 1, 3) gives "e 1", "e
// 2", "e 3", and from greater than to gives no lines.
Lines Numbered(const std::string& name, int from, int to)
{
    Lines lines;
    for (int i = from; i <= to; ++i)
        lines.push_back(name + " " + std::to_string(i));
    return lines;
}

// Ends every line with "\n", the last one too, so a file written from this holds only complete
// lines.
std::string Text(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

Lines Texts(const std::vector<LogLine>& lines)
{
    Lines texts;
    for (const LogLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

// Opens in binary append mode, so the bytes land after the existing text with no newline
// translation; the stream closes at the end of scope and flushes before the next Poll.
void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream f(FsPath(path), std::ios::binary | std::ios::app);
    f << bytes;
}

// Starts the form once per test; View returns the form's own log view, so every Click in a test
// reopens that same view.
class LogView : public ::testing::Test {
protected:
    void SetUp() override { f.Start(); }
    TLogViewForm& View() { return f.form->LogView; }
    FormFixture f;
};

// Each item of the Logs menu opens its file at the end (where the shipped templates put the servers' logs when
// no written configuration names one, the panel's debug log and the failure report in the runner folder).
TEST_F(LogView, EachMenuItemOpensItsLogAtTheEnd)
{
    const std::pair<const char*, const char*> logs[] = {
        {"MenuItemLogApacheError", "apache/logs/error.log"},     {"MenuItemLogApacheAccess", "apache/logs/access.log"},
        {"MenuItemLogMysqlError", "mysql/data/mysql_error.log"}, {"MenuItemLogPanel", "runner/debug.log"},
        {"MenuItemLogReport", "runner/last-start-failure.txt"},
    };
    for (const auto& [item, file] : logs) {
        SCOPED_TRACE(item);
        f.folder.Write(file, Text(Numbered(item, 1, 500)));
        f.Click(item);
        EXPECT_TRUE(View().Visible());
        EXPECT_EQ(Shown(View().File()), Shown(f.folder.path + file));
        EXPECT_EQ(Texts(View().Lines()), Numbered(item, 501 - TLogViewForm::kPageLines, 500));
        // At the end no line is focused, following is on, and End is disabled because the view is
        // already there.
        EXPECT_EQ(View().FocusLine(), -1);
        // The view's caption carries the caption of the menu item that opened it.
        EXPECT_NE(View().Caption().find(f.form->FindControl(item)->Caption()), std::string::npos);
        EXPECT_TRUE(View().CheckBoxFollow.Checked());
        EXPECT_FALSE(View().ButtonEnd.Enabled());
    }
}

TEST_F(LogView, OlderPagesReachTheStartAndTheNewestGoPastTheBound)
{
    // Three pages more than kMaxLines, so paging back to the start must drop the newest lines to
    // stay within the bound.
    const int count = static_cast<int>(TLogViewForm::kMaxLines + 3 * TLogViewForm::kPageLines);
    const std::string log = f.folder.path + "apache/logs/error.log";
    f.folder.Write("apache/logs/error.log", Text(Numbered("e", 1, count)));
    f.Click("MenuItemLogApacheError");
    // Capped at 100 clicks so the test cannot loop forever if Older never disables.
    for (int i = 0; i < 100 && View().ButtonOlder.Enabled(); ++i)
        View().Click("ButtonOlder");
    // The first lines are shown, at most the bound of them; following waits at the end.
    EXPECT_EQ(Texts(View().Lines()), Numbered("e", 1, static_cast<int>(TLogViewForm::kMaxLines)));
    EXPECT_EQ(View().FocusLine(), 0);
    EXPECT_TRUE(View().ButtonEnd.Enabled());
    // The appended line is not shown while the view is away from the end, though following stays
    // checked.
    Append(log, "new\n");
    View().Poll();
    EXPECT_EQ(View().Lines().back().text, "e " + std::to_string(TLogViewForm::kMaxLines));

    View().Click("ButtonEnd");
    // After End the view shows count - kPageLines + 2 through count plus "new": kPageLines - 1 old
    // lines and the appended one, one page in all.
    Lines latest = Numbered("e", count - static_cast<int>(TLogViewForm::kPageLines) + 2, count);
    latest.push_back("new");
    EXPECT_EQ(Texts(View().Lines()), latest);
    EXPECT_EQ(View().Lines().back().text, "new");
    EXPECT_FALSE(View().ButtonEnd.Enabled());
}

TEST_F(LogView, FollowsNewLinesAndAFileThatWasRotated)
{
    const std::string log = f.folder.path + "mysql/data/mysql_error.log";
    f.folder.Write("mysql/data/mysql_error.log", "one\n");
    f.Click("MenuItemLogMysqlError");
    // "thr" has no newline yet: it is shown as a line, and the next Poll completes it in place
    // instead of adding a line.
    Append(log, "two\nthr");
    View().Poll();
    EXPECT_EQ(Texts(View().Lines()), (Lines{"one", "two", "thr"}));
    Append(log, "ee\n");
    View().Poll();
    EXPECT_EQ(Texts(View().Lines()), (Lines{"one", "two", "three"}));
    const std::string memo = View().MemoLog.Text();
    // The memo joins lines with "\r\n" and puts none after the last.
    EXPECT_EQ(memo, "one\r\ntwo\r\nthree");

    // Rotation is a rename plus a fresh file under the old name; the next Poll shows only the
    // fresh file and sets a status text.
    std::filesystem::rename(FsPath(log), FsPath(log + ".1"));
    f.folder.Write("mysql/data/mysql_error.log", "fresh\n");
    View().Poll();
    EXPECT_EQ(Texts(View().Lines()), (Lines{"fresh"}));
    EXPECT_FALSE(View().LabelStatus.Caption().empty());

    // Not following: nothing is added until it follows again.
    View().Click("CheckBoxFollow");
    Append(log, "later\n");
    View().Poll();
    EXPECT_EQ(Texts(View().Lines()), (Lines{"fresh"}));
    // Checking Follow again catches up with the lines appended while it was off.
    View().Click("CheckBoxFollow");
    EXPECT_EQ(Texts(View().Lines()), (Lines{"fresh", "later"}));
}

TEST_F(LogView, FindGoesBackwardsOneHitAfterAnotherAndSaysWhenThereIsNoneLeft)
{
    // Hits sit at indexes 99 and 4000; the second is lower case, so the search ignores case.
    Lines lines = Numbered("line", 1, 5000);
    lines[99] = "AH00094: Command line: 'httpd -d C:/qv/apache'";
    lines[4000] = "[error] ah00094 again";
    f.folder.Write("apache/logs/error.log", Text(lines));
    f.Click("MenuItemLogApacheError");
    View().EditFind.SetText("AH00094");
    View().Click("ButtonFind");
    ASSERT_GE(View().FocusLine(), 0);
    EXPECT_EQ(View().Lines()[static_cast<std::size_t>(View().FocusLine())].text, lines[4000]);
    // The hit is placed with five lines above it: the first shown line is index 3995.
    EXPECT_EQ(View().Lines().front().text, lines[4000 - 5]);
    View().Click("ButtonFind");
    EXPECT_EQ(View().Lines()[static_cast<std::size_t>(View().FocusLine())].text, lines[99]);
    EXPECT_TRUE(View().ButtonEnd.Enabled()); // the view left the end
    // A third Find has no earlier hit and says so in the status line.
    View().Click("ButtonFind");
    EXPECT_EQ(View().LabelStatus.Caption(), "往前没有找到“AH00094”。");
    // The next Find starts from the end again.
    View().Click("ButtonFind");
    EXPECT_EQ(View().Lines()[static_cast<std::size_t>(View().FocusLine())].text, lines[4000]);
}

TEST_F(LogView, AMissingLogSaysSoAndShowsItOnceItIsThere)
{
    // The report file has not been written, so the view is empty and the status names the missing
    // path.
    f.Click("MenuItemLogReport");
    EXPECT_TRUE(View().Lines().empty());
    EXPECT_NE(View().LabelStatus.Caption().find(Shown(f.folder.path + "runner/last-start-failure.txt")),
              std::string::npos);
    // The "\r\n" ending is stripped once the file appears and is polled.
    f.folder.Write("runner/last-start-failure.txt", "report line\r\n");
    View().Poll();
    EXPECT_EQ(Texts(View().Lines()), (Lines{"report line"}));
}

// The paths as the panel shows them ("\\" on Windows).
const std::string kDiskLine =
    "磁盘空间不足：" + DisplayPath("/data/qv") + " 所在的磁盘只剩 12 MB（config.ini 的设置 disk/minfreemb 为 1024 MB）。"
    "此环境在该磁盘上占用：MySQL 的数据 700 MB，日志 " + DisplayPath("/data/qv/apache/logs") + "：300 MB。";

// One volume below the bound: 12 MB free against 1024 MB, used by 700 MB of MySQL data and 300 MB
// of logs, the numbers kDiskLine states.
DiskSpaceReport LowDisk()
{
    DiskSpaceReport report;
    report.boundBytes = 1024LL * 1024 * 1024;
    LowVolume volume;
    volume.folder = "/data/qv";
    volume.freeBytes = 12LL * 1024 * 1024;
    volume.users = {{SpaceUser::Kind::MysqlData, "/data/qv/mysql/data", 700LL * 1024 * 1024},
                    {SpaceUser::Kind::Logs, "/data/qv/apache/logs", 300LL * 1024 * 1024}};
    report.low.push_back(volume);
    return report;
}

TEST(DiskSpaceLines, ALowVolumeIsToldBeforeARunABackupAndAfterAStop)
{
    FormFixture f;
    f.disk = LowDisk();
    f.Start();
    f.restartAnswers = {true, true};
    f.Click("ButtonRun");
    Lines lines = f.PanelLines();
    ASSERT_GE(lines.size(), 3u);
    // Right after the heading, before any service is touched.
    const auto heading = std::find(lines.begin(), lines.end(), "正在启动......");
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*(heading + 1), kDiskLine);
    EXPECT_EQ(f.logCalls.front(), "disk");

    ClearMessagePanel();
    f.Click("ButtonStop");
    // A Stop repeats the disk line as its last line.
    EXPECT_EQ(f.PanelLines().back(), kDiskLine);

    ClearMessagePanel();
    // An empty report has no low volume, so no disk line appears.
    f.disk = DiskSpaceReport{};
    f.Click("ButtonRun");
    for (const std::string& line : f.PanelLines())
        EXPECT_EQ(line.find("磁盘空间不足"), std::string::npos) << line;
}

TEST(MysqlLogRotation, AfterTheSnapshotAtAStopAndBeforeMysqlStartsAtARun)
{
    FormFixture f;
    // The fixture reports the MySQL error log as rotated at 12 MB.
    f.rotation.rotated = true;
    f.rotation.file = "/qv/mysql/data/mysql_error.log";
    f.rotation.bytes = 12LL * 1024 * 1024;
    f.Start();
    f.restartAnswers = {true, true};
    f.Click("ButtonRun");
    // A Run asks for the disk report first, then rotates with the before-start tag.
    EXPECT_EQ(f.logCalls, (Lines{"disk", "rotate after snapshot before-start"}));
    // Before MySQL's start: the start notes where the log's new lines begin in the fresh file.
    const Lines restarts = f.Restarts();
    // Both services started at the first try: one Apache and one MySQL restart.
    ASSERT_EQ(restarts.size(), 2u);
    const Lines lines = f.PanelLines();
    const auto rotated =
        std::find(lines.begin(), lines.end(),
                  "MySQL 的错误日志有 12 MB，超过了上限，已改名为 " + Shown("/qv/mysql/data/mysql_error.log.1") + "。");
    // The rotation line must come earlier in the panel than MySQL's restart line.
    const auto mysqlStart = std::find(lines.begin(), lines.end(), "restart mysqlqv");
    EXPECT_LT(rotated, mysqlStart);

    f.logCalls.clear();
    f.Click("ButtonStop");
    // A Stop rotates with the after-stop tag, again after the disk report.
    EXPECT_EQ(f.logCalls, (Lines{"disk", "rotate after snapshot after-stop"}));

    // A failed stop leaves MySQL running: nothing is rotated under it.
    f.apacheStatus = f.mysqlStatus = "running";
    f.restartAnswers = {true, true};
    f.Click("ButtonRun");
    f.logCalls.clear();
    // Apache's stop succeeds and MySQL's fails, so MySQL is still running.
    f.stopAnswers = {true, false};
    f.Click("ButtonStop");
    // After the failed stop neither the disk report nor a rotation is asked for.
    EXPECT_EQ(f.logCalls, Lines{});
}

} // namespace
} // namespace qv::test
