// The main window's part in keeping MySQL's data: the lines about its snapshots, and the questions and lines of
// its recovery after a start that failed on damaged data. What is done is in services/mysqldata.cpp.
#include <algorithm>
#include <cmath>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qv {

namespace {

constexpr const char* kIndent = "    ";

// Locale-free: the Qt front end sets the desktop's locale, whose decimal separator may be a comma.
std::string Megabytes(long long bytes)
{
    return FormatOneDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// Why a file operation failed, in words.
std::string FileErrorText(FileErrorKind kind, int error)
{
    switch (kind) {
    case FileErrorKind::DiskFull:
        return GetLang("message/fileErrorDiskFull", "磁盘已满");
    case FileErrorKind::ReadOnly:
        return GetLang("message/fileErrorReadOnly", "只读或没有写入权限");
    case FileErrorKind::InUse:
        return GetLang("message/fileErrorInUse", "另一个程序正打开其中的文件（杀毒软件、索引服务、OneDrive 等），"
                                                 "请稍后再试");
    case FileErrorKind::AccessDenied:
        return GetLang("message/fileErrorAccessDenied",
                       "拒绝访问：可能有程序正打开其中的文件（杀毒软件、索引服务、OneDrive），或有命令提示符的"
                       "当前目录在其中，也可能没有权限");
    default:
        return FormatText(GetLang("message/fileErrorOther", "错误 %s"), {error});
    }
}

// How old a snapshot is, in words.
std::string AgeText(double days)
{
    const double hours = std::max(0.0, days * 24.0);
    if (hours < 1.0)
        return GetLang("message/ageUnderHour", "不到 1 小时");
    if (hours < 48.0)
        return FormatText(GetLang("message/ageHours", "%s 小时"), {static_cast<int>(std::floor(hours))});
    return FormatText(GetLang("message/ageDays", "%s 天"), {static_cast<int>(std::floor(hours / 24.0))});
}

} // namespace

void TMainForm::SnapshotMysql(SnapshotMoment moment)
{
    // After a Stop the snapshot is what writes; before a Run the Run's own look at the disk has been made.
    if (moment == SnapshotMoment::AfterStop)
        WarnLowDiskSpace();
    TakeMysqlSnapshot(moment);
    // MySQL does not run at either moment: its error log is moved aside now when it passed its bound, after the
    // snapshot has read how the server last shut down, and before the start notes where its new lines begin.
    RotateMysqlLog();
}

void TMainForm::TakeMysqlSnapshot(SnapshotMoment moment)
{
    if (!actions_.SnapshotMysqlData)
        return;
    SnapshotOutcome out;
    try {
        out = actions_.SnapshotMysqlData(moment);
    } catch (const AppError& e) {
        AddMessage(UserText(e));
        return;
    }
    using Result = SnapshotOutcome::Result;
    if (out.result == Result::Taken && moment == SnapshotMoment::BeforeStart)
        snapshotThisRun_ = out.folder;
    switch (out.result) {
    case Result::Taken:
        AddMessageFmt(
            GetLang("message/mysqlSnapshotTaken", "已为 MySQL 的数据做快照：%s（%s MB，用时 %s 秒），保留最近 %s 个。"),
            {DisplayPath(out.folder), Megabytes(out.bytes), FormatOneDecimal(out.seconds), out.kept});
        return;
    case Result::TooLarge:
        AddMessageFmt(GetLang("message/mysqlSnapshotTooLarge",
                              "MySQL 的数据大于 %s MB（config.ini 的设置 mysql/snapshotmaxmb），这次没有做快照。"),
                      {out.limitBytes / (1024 * 1024)});
        return;
    case Result::DataIsLink:
        AddMessageFmt(
            GetLang("message/mysqlDataIsLink", "MySQL 的数据文件夹 %s 是一个链接：面板不为它做快照，也不会替换它。"),
            {DisplayPath(out.dataFolder)});
        return;
    case Result::NotClean:
        // Before a start the server may well be running, or have been stopped by others: nothing to say then.
        if (moment == SnapshotMoment::AfterStop)
            AddMessage(GetLang("message/mysqlSnapshotNotClean",
                               "MySQL 的错误日志没有显示服务器已正常关闭，因此没有为数据做快照。"));
        return;
    case Result::Unreadable:
        AddMessageFmt(GetLang("message/mysqlSnapshotUnreadable", "无法读取 MySQL 的数据文件夹 %s（%s），没有做快照。"),
                      {DisplayPath(out.dataFolder), FileErrorText(out.errorKind, out.error)});
        return;
    case Result::WriteFailed:
        AddMessageFmt(GetLang("message/mysqlSnapshotWriteFailed",
                              "无法写入快照文件夹 %s（%s），没有做快照；MySQL 的数据文件夹没有受到影响。"),
                      {DisplayPath(out.folder), FileErrorText(out.errorKind, out.error)});
        return;
    case Result::Off:
    case Result::NotDue:
    case Result::NoDataFolder:
        return;
    }
}

bool TMainForm::RecoveryStarted(const RecoveryOutcome& out, const std::string& what)
{
    using Result = RecoveryOutcome::Result;
    const std::string reason = FileErrorText(out.errorKind, out.error);
    switch (out.result) {
    case Result::Done:
        AddMessageFmt(
            GetLang("message/mysqlDataSetAside", "损坏的 MySQL 数据文件夹已原样保留为 %s；%s已放到它的位置。"),
            {DisplayPath(out.setAsideFolder), what});
        return StartServer(MysqlConfig, Attempt::First).running;
    case Result::ToolFailed:
        AddMessage(GetLang("message/mysqlRepairFailed", "修复工具没能修复副本中的数据表；数据文件夹保持原样。"));
        for (const std::string& line : out.toolLines)
            AddMessage(kIndent + line);
        return false;
    case Result::CopyFailed:
        AddMessageFmt(GetLang("message/mysqlCopyFailed", "无法复制数据（%s）；数据文件夹保持原样。"), {reason});
        return false;
    case Result::SetAsideFailed:
        AddMessageFmt(GetLang("message/mysqlSetAsideFailed", "无法将数据文件夹改名（%s）；数据文件夹保持原样。"),
                      {reason});
        return false;
    case Result::PutInPlaceFailed:
        if (out.setAsideFolder.empty())
            AddMessageFmt(
                GetLang("message/mysqlPutInPlaceFailed", "无法将副本放到数据文件夹的位置（%s）；数据文件夹保持原样。"),
                {reason});
        else
            AddMessageFmt(GetLang("message/mysqlPutInPlaceFailedAside",
                                  "无法将副本放到数据文件夹的位置（%s）；损坏的数据文件夹现在位于 %s。"),
                          {reason, DisplayPath(out.setAsideFolder)});
        return false;
    case Result::NotPossible:
        // The folder changed between the question and the step (another program moved it).
        AddMessage(GetLang("message/mysqlDataLeft", "MySQL 的数据文件夹保持原样。"));
        return false;
    }
    return false;
}

bool TMainForm::RecoverMysql(const DamageFinding& damage)
{
    if (!actions_.PlanMysqlRecovery || !actions_.RecoverMysqlData)
        return false;
    RecoveryPlan plan = actions_.PlanMysqlRecovery(damage, snapshotThisRun_);
    if (plan.dataKind == PathKind::Link) {
        AddMessageFmt(GetLang("message/mysqlDataIsLinkNoRecovery",
                              "MySQL 的数据文件夹 %s 是一个链接：面板不会替换它，请自行处理。"),
                      {DisplayPath(plan.dataFolder)});
        return false;
    }
    if (plan.dataKind != PathKind::Folder)
        return false;

    // The server's own repair first: it keeps every change made since the last snapshot.
    if (!plan.repairTool.empty()) {
        if (Ui().AskYesNo(FormatText(
                GetLang("message/askRepairTable",
                        "MySQL 的数据表 %s 已损坏。是否用服务器自带的修复工具 %s 在数据文件夹的副本上修复它？"
                        "修复成功后，损坏的数据文件夹将原样保留为 %s，由修复后的副本代替，然后重新启动 MySQL。"),
                {plan.table, BaseName(plan.repairTool), DisplayPath(plan.setAsideFolder)}))) {
            if (RecoveryStarted(actions_.RecoverMysqlData(plan, RecoveryStep::RepairCopy),
                                GetLang("message/mysqlRepairedCopy", "修复后的副本")))
                return true;
            plan = actions_.PlanMysqlRecovery(damage, snapshotThisRun_);
            if (plan.dataKind != PathKind::Folder)
                return false;
        }
    }

    if (!plan.hasSnapshot) {
        AddMessage(GetLang("message/mysqlNoSnapshot", "没有可用于恢复的 MySQL 数据快照；数据文件夹保持原样。"));
        return false;
    }
    const std::string age = AgeText(plan.now - plan.snapshot.taken);
    if (!Ui().AskYesNo(FormatText(
            GetLang("message/askRestoreSnapshot",
                    "是否将损坏的 MySQL 数据文件夹原样保留为 %s，用快照 %s（%s前）代替它，然后重新启动 MySQL？"
                    "快照之后对数据所做的更改不在快照中。"),
            {DisplayPath(plan.setAsideFolder), plan.snapshot.name, age}))) {
        AddMessage(GetLang("message/mysqlDataLeft", "MySQL 的数据文件夹保持原样。"));
        return false;
    }
    return RecoveryStarted(
        actions_.RecoverMysqlData(plan, RecoveryStep::RestoreSnapshot),
        FormatText(GetLang("message/mysqlSnapshotOf", "快照 %s（%s前）"), {plan.snapshot.name, age}));
}

} // namespace qv
