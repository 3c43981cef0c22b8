// The main window's part in the logs: the Logs menu that opens the log view, the look at the disks' free space
// before a Run, a backup and a snapshot, and MySQL's error log kept bounded.
#include "app/mainformunit.h"

#include "core/error.h"
#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

namespace {

// Rounds to the nearest whole megabyte by adding half a megabyte before the integer division:
// 1,572,864 bytes (1.5 MB) gives 2, and 1,048,575 gives 1.
std::string Megabytes(long long bytes)
{
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024));
}

// Gives one localized phrase for each kind of space user, with its size in whole megabytes. Only
// the Logs kind also names its folder, and a kind outside the switch gives an empty string.
std::string UserText(const SpaceUser& user)
{
    const std::string mb = Megabytes(user.bytes);
    switch (user.kind) {
    case SpaceUser::Kind::MysqlData:
        return FormatText(GetLang("message/diskUserData", "MySQL 的数据 %s MB"), {mb});
    case SpaceUser::Kind::Snapshots:
        return FormatText(GetLang("message/diskUserSnapshots", "MySQL 数据的快照 %s MB"), {mb});
    case SpaceUser::Kind::Logs:
        return FormatText(GetLang("message/diskUserLogs", "日志 %s：%s MB"), {DisplayPath(user.folder), mb});
    case SpaceUser::Kind::Backups:
        return FormatText(GetLang("message/diskUserBackups", "备份 %s MB"), {mb});
    }
    return {};
}

} // namespace

void TMainForm::BindLogsMenu()
{
    // Pairs each Logs item with the log it opens; the loop below gives every item the Logs menu as
    // parent and a click handler.
    const std::pair<TControlState*, LogKind> items[] = {
        {&MenuItemLogApacheError, LogKind::ApacheError}, {&MenuItemLogApacheAccess, LogKind::ApacheAccess},
        {&MenuItemLogMysqlError, LogKind::MysqlError},   {&MenuItemLogPanel, LogKind::Panel},
        {&MenuItemLogReport, LogKind::Report},
    };
    for (const auto& [item, kind] : items) {
        item->Parent = "MenuItemLogs";
        // The init-capture copies the kind because a structured binding cannot be captured by a
        // lambda before C++20. Each item opens the log view on its own kind.
        item->OnClick = [this, kind = kind] { LogView.Open(kind); };
    }
    MenuItemLogs.AccessKey = 'L';
    MenuItemLogApacheError.AccessKey = 'E';
    MenuItemLogApacheAccess.AccessKey = 'A';
    MenuItemLogMysqlError.AccessKey = 'M';
    MenuItemLogPanel.AccessKey = 'P';
    MenuItemLogReport.AccessKey = 'R';
}

void TMainForm::ApplyLogsMenuTexts()
{
    MenuItemLogs.SetCaption(GetLang("menu/logs", "日志"));
    // Item captions come from TLogViewForm::LogTitle for each kind; only the menu's own caption is
    // a lang key here.
    MenuItemLogApacheError.SetCaption(TLogViewForm::LogTitle(LogKind::ApacheError));
    MenuItemLogApacheAccess.SetCaption(TLogViewForm::LogTitle(LogKind::ApacheAccess));
    MenuItemLogMysqlError.SetCaption(TLogViewForm::LogTitle(LogKind::MysqlError));
    MenuItemLogPanel.SetCaption(TLogViewForm::LogTitle(LogKind::Panel));
    MenuItemLogReport.SetCaption(TLogViewForm::LogTitle(LogKind::Report));
}

void TMainForm::WarnLowDiskSpace()
{
    // Without a disk check action nothing is said. An AppError from the check becomes one panel
    // line and ends the warning.
    if (!actions_.CheckDiskSpace)
        return;
    DiskSpaceReport report;
    try {
        report = actions_.CheckDiskSpace();
    } catch (const AppError& e) {
        AddMessage(e.Text());
        return;
    }
    // Writes one line for each low volume: its folder, its free space and the configured bound in
    // rounded megabytes, and what this environment keeps on that disk, or the "almost none" phrase
    // when no user is listed.
    for (const LowVolume& volume : report.low) {
        std::string users;
        for (const SpaceUser& user : volume.users)
            users += (users.empty() ? "" : GetLang("message/listSeparator", "，")) + UserText(user);
        AddMessageFmt(GetLang("message/diskSpaceLow",
                              "磁盘空间不足：%s 所在的磁盘只剩 %s MB（config.ini 的设置 disk/minfreemb 为 %s MB）。"
                              "此环境在该磁盘上占用：%s。"),
                      {DisplayPath(volume.folder), Megabytes(volume.freeBytes), Megabytes(report.boundBytes),
                       users.empty() ? GetLang("message/diskUserNone", "几乎没有") : users});
    }
}

void TMainForm::RotateMysqlLog()
{
    // A missing action or an AppError ends this the same way as in WarnLowDiskSpace. A rotated log
    // is reported with its size and its new name (the file plus ".1"), and a failed rotation with
    // a warning that the log keeps growing; otherwise nothing is said.
    if (!actions_.RotateMysqlErrorLog)
        return;
    LogRotation rotation;
    try {
        rotation = actions_.RotateMysqlErrorLog();
    } catch (const AppError& e) {
        AddMessage(e.Text());
        return;
    }
    if (rotation.rotated)
        AddMessageFmt(GetLang("message/mysqlLogRotated", "MySQL 的错误日志有 %s MB，超过了上限，已改名为 %s。"),
                      {Megabytes(rotation.bytes), DisplayPath(rotation.file + ".1")});
    else if (rotation.failed)
        AddMessageFmt(
            GetLang("message/mysqlLogRotateFailed", "MySQL 的错误日志 %s 已超过上限，但无法改名，它会继续变大。"),
            {DisplayPath(rotation.file)});
}

} // namespace qv
