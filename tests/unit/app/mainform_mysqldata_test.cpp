// MySQL's data in the start and stop flows: the snapshot's lines, and the questions, steps and lines of the
// recovery after a start that failed on damaged data.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.h"
#include "formfixture.h"

namespace qv::test {
namespace {

using Lines = std::vector<std::string>;

// True when any element of lines equals line exactly; a line that only contains line as a
// substring does not count.
bool Holds(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string kData = "/qv/mysql/data";
// The folder the plan and every Done outcome name as the place the damaged data is kept; each
// recovery question must mention it in its shown form.
const std::string kAside = "/qv/mysql/data.damaged-20261219-080000";

// Builds the outcome one recovery step returns; the kind defaults to Other and the tool's lines to
// none.
RecoveryOutcome Outcome(RecoveryOutcome::Result result, FileErrorKind kind = FileErrorKind::Other, Lines toolLines = {})
{
    RecoveryOutcome out;
    out.result = result;
    // Only a Done step reports where the damaged folder went, so a failed step's line can say the
    // folder stayed as it was.
    out.setAsideFolder = result == RecoveryOutcome::Result::Done ? kAside : "";
    out.errorKind = kind;
    out.toolLines = std::move(toolLines);
    return out;
}

// One row of the recovery table: the damage the failed MySQL start reports, what the plan offers,
// the scripted replies, and the data calls and panel lines Run must produce.
struct RecoveryCase {
    const char* name;
    DataDamage damage;
    bool tool;     // the plan offers the server's repair
    bool snapshot; // the plan has a snapshot
    PathKind kind;
    // Yes/No replies taken in the order questions are asked; the test requires every one to be
    // used, so an extra or missing question fails the row.
    std::deque<bool> answers;
    // Outcomes handed out one per repair or restore call, in order.
    std::deque<RecoveryOutcome> recoveries;
    std::deque<bool> restarts; // Apache, MySQL, then MySQL after a recovery step
    // The exact sequence of data calls the fixture records, compared in full.
    Lines dataCalls;
    // True when Run ends in Running, which the test reads from the Run button being disabled.
    bool running;
    Lines said; // lines the panel holds
};

class RecoveryFlow : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryFlow, OffersRepairThenSnapshotAndStartsAgain)
{
    const RecoveryCase& c = GetParam();
    FormFixture f;
    f.initConfig = [] { ProductSystemConfig.Title = "QV"; };
    f.Start();
    f.restartAnswers = c.restarts;
    f.sandbox.dialogs.yesNoAnswers = c.answers;
    f.recoveries = c.recoveries;
    // The start is reshaped only when the latest call is the MySQL restart and it failed, so
    // Apache's start and a later MySQL start are left alone.
    f.shapeStart = [&](StartOutcome& out) {
        if (f.calls.back() == "restart mysqlqv 1" && !out.running) {
            // Only damaged rows get the NotPort cause; NoDamageNoOffer keeps the default cause and
            // so must end on the plain retry line rather than the damaged-data line.
            if (c.damage != DataDamage::None)
                out.cause = StartFailureCause::NotPort;
            out.damage = {c.damage, "mysql/global_priv"};
        }
    };
    f.plan.damage = c.damage;
    f.plan.dataFolder = kData;
    f.plan.dataKind = c.kind;
    f.plan.setAsideFolder = kAside;
    // The snapshot below is dated now − 1.5, and 1.5 × 24 = 36, so the snapshot question must read
    // 36 hours ago.
    f.plan.now = 46000.5;
    if (c.tool) {
        f.plan.repairTool = "/qv/mysql/bin/aria_chk.exe";
        f.plan.table = "mysql/global_priv";
    }
    if (c.snapshot) {
        f.plan.hasSnapshot = true;
        f.plan.snapshot = {"20261217-120000", kData + ".snapshots/20261217-120000", 46000.5 - 1.5};
    }
    f.Click("ButtonRun");

    EXPECT_EQ(f.dataCalls, c.dataCalls);
    // The recovery is planned for what the failed start's outcome found, table included.
    if (std::any_of(c.dataCalls.begin(), c.dataCalls.end(), [](const std::string& call) { return call.rfind("plan", 0) == 0; })) {
        EXPECT_EQ(f.plannedFor.damage, c.damage);
        EXPECT_EQ(f.plannedFor.table, "mysql/global_priv");
    }
    EXPECT_EQ(!f.form->ButtonRun.Enabled(), c.running);
    // The streamed count shows how many questions were asked when replies were left over.
    EXPECT_TRUE(f.sandbox.dialogs.yesNoAnswers.empty()) << "questions asked: " << f.sandbox.dialogs.questions.size();
    const Lines lines = f.PanelLines();
    for (const std::string& line : c.said)
        EXPECT_TRUE(Holds(lines, line)) << line << "\n" << MessagePanelText();
    // A Run that ends in Running checks that the servers answer (the recorded check's line) after saying so.
    if (c.running)
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"QV正在运行，点击“访问”按钮来使用。", "check"}));
    else
        EXPECT_EQ(
            lines[lines.size() - 2],
            c.damage == DataDamage::None
                ? "启动失败，请稍后重试。"
                : "启动失败：MySQL 的数据已损坏，等待不会有帮助。请再次点击启动，并接受它提供的数据恢复（在副本上修复，"
                  "或换用最近的快照）；损坏的数据文件夹会原样保留。");
    // Each question names what it will keep and from where it restores.
    for (const std::string& question : f.sandbox.dialogs.questions)
        EXPECT_NE(question.find(Shown(kAside)), std::string::npos) << question;
    // The repair question, when offered, comes first and names the table; anything after it is the
    // snapshot offer.
    const Lines& questions = f.sandbox.dialogs.questions;
    if (c.tool && !questions.empty()) {
        EXPECT_NE(questions.front().find("mysql/global_priv"), std::string::npos);
    }
    // With the repair tool, one question is the repair, so only a second question is a snapshot
    // offer; without it, any question is.
    if (questions.size() > (c.tool ? 1u : 0u)) {
        EXPECT_NE(questions.back().find("快照 20261217-120000（36 小时前）"), std::string::npos) << questions.back();
    }
}

using R = RecoveryOutcome::Result;
// The closing line of a successful repair; kAsideLineSnapshot below is the same line for a
// restored snapshot.
const std::string kAsideLineRepaired =
    "损坏的 MySQL 数据文件夹已原样保留为 " + Shown(kAside) + "；修复后的副本已放到它的位置。";
const std::string kAsideLineSnapshot =
    "损坏的 MySQL 数据文件夹已原样保留为 " + Shown(kAside) + "；快照 20261217-120000（36 小时前）已放到它的位置。";
// The data call recorded for the snapshot taken before each start; every row's calls begin with
// it.
const std::string kBefore = "snapshot before-start";

// The restarts read Apache, MySQL, then MySQL after recovery: {true, false, true} reaches Running
// after recovery, and a two-entry list ends with MySQL failed. In RepairFailsThenSnapshot the
// ToolFailed outcome leads to a second plan and a restore.
INSTANTIATE_TEST_SUITE_P(
    Table, RecoveryFlow,
    ::testing::Values(
        RecoveryCase{"RepairAccepted",
                     DataDamage::MarkedTable,
                     true,
                     true,
                     PathKind::Folder,
                     {true},
                     {Outcome(R::Done)},
                     {true, false, true},
                     {kBefore, "plan", "repair"},
                     true,
                     {kAsideLineRepaired}},
        RecoveryCase{"RepairDeclinedSnapshotAccepted",
                     DataDamage::MarkedTable,
                     true,
                     true,
                     PathKind::Folder,
                     {false, true},
                     {Outcome(R::Done)},
                     {true, false, true},
                     {kBefore, "plan", "restore"},
                     true,
                     {kAsideLineSnapshot}},
        RecoveryCase{
            "RepairFailsThenSnapshot",
            DataDamage::MarkedTable,
            true,
            true,
            PathKind::Folder,
            {true, true},
            {Outcome(R::ToolFailed, FileErrorKind::Other, {"aria_chk: error 126"}), Outcome(R::Done)},
            {true, false, true},
            {kBefore, "plan", "repair", "plan", "restore"},
            true,
            {"修复工具没能修复副本中的数据表；数据文件夹保持原样。", "    aria_chk: error 126", kAsideLineSnapshot}},
        RecoveryCase{"SnapshotDeclined",
                     DataDamage::LogUnreadable,
                     false,
                     true,
                     PathKind::Folder,
                     {false},
                     {},
                     {true, false},
                     {kBefore, "plan"},
                     false,
                     {"MySQL 的数据文件夹保持原样。"}},
        RecoveryCase{"NoSnapshot",
                     DataDamage::LogMismatch,
                     false,
                     false,
                     PathKind::Folder,
                     {},
                     {},
                     {true, false},
                     {kBefore, "plan"},
                     false,
                     {"没有可用于恢复的 MySQL 数据快照；数据文件夹保持原样。"}},
        RecoveryCase{"DataFolderIsALink",
                     DataDamage::PageCorrupt,
                     false,
                     true,
                     PathKind::Link,
                     {},
                     {},
                     {true, false},
                     {kBefore, "plan"},
                     false,
                     {"MySQL 的数据文件夹 " + Shown(kData) + " 是一个链接：面板不会替换它，请自行处理。"}},
        RecoveryCase{"CopyFailsOnAFullDisk",
                     DataDamage::RecoveryFailed,
                     false,
                     true,
                     PathKind::Folder,
                     {true},
                     {Outcome(R::CopyFailed, FileErrorKind::DiskFull)},
                     {true, false},
                     {kBefore, "plan", "restore"},
                     false,
                     {"无法复制数据（磁盘已满）；数据文件夹保持原样。"}},
        RecoveryCase{"RestoredButStillNotStarting",
                     DataDamage::LogUnreadable,
                     false,
                     true,
                     PathKind::Folder,
                     {true},
                     {Outcome(R::Done)},
                     {true, false, false},
                     {kBefore, "plan", "restore"},
                     false,
                     {kAsideLineSnapshot}},
        RecoveryCase{"NoDamageNoOffer",
                     DataDamage::None,
                     false,
                     true,
                     PathKind::Folder,
                     {},
                     {},
                     {true, false, false},
                     {kBefore},
                     false,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The snapshot taken right before the start that failed holds the same data: it is not the one offered.
TEST(RecoveryFlowSnapshot, TheSnapshotOfThisRunIsNotOffered)
{
    FormFixture f;
    f.Start();
    // The snapshot taken before this start reports its own folder, and the plan must be told to
    // skip exactly that folder.
    f.snapshot = [](SnapshotMoment) {
        SnapshotOutcome out;
        out.result = SnapshotOutcome::Result::Taken;
        out.folder = kData + ".snapshots/20261219-080000";
        return out;
    };
    // Apache starts and MySQL fails, which triggers the recovery plan.
    f.restartAnswers = {true, false};
    // Any failed call naming the MySQL service is marked as a log mismatch with the NotPort cause.
    f.shapeStart = [&](StartOutcome& out) {
        if (!out.running && f.calls.back().find("mysqlqv") != std::string::npos) {
            out.cause = StartFailureCause::NotPort;
            out.damage.damage = DataDamage::LogMismatch;
        }
    };
    f.plan.dataKind = PathKind::Folder;
    f.Click("ButtonRun");
    EXPECT_EQ(f.dataCalls, (Lines{kBefore, "plan skipping " + kData + ".snapshots/20261219-080000"}));
    // The next Run that takes none skips none.
    f.dataCalls.clear();
    // With the snapshot hook cleared, no snapshot is reported as taken, so the next plan call
    // carries no skip.
    f.snapshot = {};
    f.restartAnswers = {true, false};
    f.Click("ButtonRun");
    EXPECT_EQ(f.dataCalls, (Lines{kBefore, "plan"}));
}

TEST(MysqlSnapshotLines, AfterAStopThePanelSaysWhatBecameOfTheSnapshot)
{
    using Result = SnapshotOutcome::Result;
    // One stop outcome and the single panel line it must produce.
    struct Case {
        const char* what;
        Result result;
        FileErrorKind kind;
        std::string said; // empty: no line
    };
    const std::string folder = kData + ".snapshots/20261217-120000";
    // The expected lines come from the numbers set in the hook below.
    const Case cases[] = {
        {"taken", Result::Taken, FileErrorKind::Other,
         "已为 MySQL 的数据做快照：" + Shown(folder) + "（35.2 MB，用时 0.8 秒），保留最近 3 个。"},
        {"too large", Result::TooLarge, FileErrorKind::Other,
         "MySQL 的数据大于 2048 MB（config.ini 的设置 mysql/snapshotmaxmb），这次没有做快照。"},
        {"disk full", Result::WriteFailed, FileErrorKind::DiskFull,
         "无法写入快照文件夹 " + Shown(kData + ".snapshots") +
             "（磁盘已满），没有做快照；MySQL 的数据文件夹没有受到影响。"},
        {"read-only", Result::WriteFailed, FileErrorKind::ReadOnly,
         "无法写入快照文件夹 " + Shown(kData + ".snapshots") +
             "（只读或没有写入权限），没有做快照；MySQL 的数据文件夹没有受到影响。"},
        {"a file held by another program", Result::WriteFailed, FileErrorKind::InUse,
         "无法写入快照文件夹 " + Shown(kData + ".snapshots") +
             "（另一个程序正打开其中的文件（杀毒软件、索引服务、OneDrive 等），请稍后再试），没有做快照；MySQL 的数据文件夹"
             "没有受到影响。"},
        {"access denied", Result::WriteFailed, FileErrorKind::AccessDenied,
         "无法写入快照文件夹 " + Shown(kData + ".snapshots") +
             "（拒绝访问：可能有程序正打开其中的文件（杀毒软件、索引服务、OneDrive），或有命令提示符的当前目录在其中，也可能"
             "没有权限），没有做快照；MySQL 的数据文件夹没有受到影响。"},
        {"a link", Result::DataIsLink, FileErrorKind::Other,
         "MySQL 的数据文件夹 " + Shown(kData) + " 是一个链接：面板不为它做快照，也不会替换它。"},
        {"not clean", Result::NotClean, FileErrorKind::Other,
         "MySQL 的错误日志没有显示服务器已正常关闭，因此没有为数据做快照。"},
        {"turned off", Result::Off, FileErrorKind::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        // Both servers are found running, so Stop is enabled and the stop goes through.
        f.apacheStatus = f.mysqlStatus = "running";
        f.snapshot = [&](SnapshotMoment) {
            SnapshotOutcome out;
            out.result = c.result;
            out.dataFolder = kData;
            // Only a taken snapshot reports its own folder; the other results report the snapshots
            // folder, which the write-failure lines name.
            out.folder = c.result == Result::Taken ? folder : kData + ".snapshots";
            // 36909875 / 1048576 ≈ 35.2 MB and 0.84 s shows as 0.8 s; 2048 × 1024 × 1024 bytes is
            // the 2048 MB limit, and kept = 3 is the count kept.
            out.bytes = 36909875;
            out.limitBytes = 2048LL * 1024 * 1024;
            out.seconds = 0.84;
            out.kept = 3;
            out.errorKind = c.kind;
            return out;
        };
        f.Start();
        // Clearing the panel makes back() the stop's own last line.
        ClearMessagePanel();
        f.Click("ButtonStop");
        // A stop takes exactly one snapshot, after the services are down.
        EXPECT_EQ(f.dataCalls, Lines{"snapshot after-stop"});
        EXPECT_TRUE(f.form->ButtonRun.Enabled());
        // Off says nothing, so the last line stays the stopping line.
        EXPECT_EQ(f.PanelLines().back(), c.said.empty() ? "正在停止......" : c.said);
    }
}

TEST(MysqlSnapshotLines, NoSnapshotAfterAFailedStopNorBeforeAStartOfARunningServer)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Start();
    // The first stop answer succeeds and the second fails, so the stop as a whole fails and no
    // snapshot is taken.
    f.stopAnswers = {true, false};
    f.Click("ButtonStop");
    EXPECT_TRUE(f.dataCalls.empty());
    // MySQL still runs: a Run restarts it, and copies nothing of a folder in use.
    f.form->EnterStopped();
    // Both restarts succeed, yet no before-start snapshot is taken, since the running server still
    // holds the data folder.
    f.restartAnswers = {true, true};
    f.Click("ButtonRun");
    EXPECT_TRUE(f.dataCalls.empty());
}

TEST(MysqlSnapshotLines, AnErrorOfTheSnapshotIsALineAndTheStopStands)
{
    FormFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    // The return type is spelled out because the body only throws.
    f.snapshot = [](SnapshotMoment) -> SnapshotOutcome {
        throw SettingValueError("/qv/runner/config.ini", "mysql/snapshotkeep", "three");
    };
    f.Start();
    f.Click("ButtonStop");
    // A snapshot error raises no error box; it becomes one panel line, and Run is enabled again
    // afterwards.
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
    EXPECT_EQ(f.PanelLines().back(),
              Shown("/qv/runner/config.ini") + " 中的设置 mysql/snapshotkeep 的值“three”不是整数。");
    EXPECT_TRUE(f.form->ButtonRun.Enabled());
}

} // namespace
} // namespace qv::test
