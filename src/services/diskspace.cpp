/*
 * Finds the disk volumes whose free space is below a configured bound and which of the program's
 * folders use the space on them. It reads the bound, gathers the MySQL data folder, its snapshot
 * folder, the folders of three logs and the backup folder, and asks each folder's volume for its
 * space. Folders whose volumes report equal figures are grouped, folders are measured only on low
 * volumes, and each low volume is reported with its folders, largest first.
 */
#include "services/diskspace.h"

#include <algorithm>

#include "core/messages.h"
#include "core/settings.h"
#include "platform/folders.h"
#include "platform/logfile.h"
#include "services/logfiles.h"
#include "services/mysqldata.h"

namespace qv {

namespace {

// Cuts at the last slash or backslash and drops the separator, so "C:\q\logs\error.log" gives
// "C:\q\logs"; a bare file name gives an empty string, which the loop below skips.
std::string FolderOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

struct Volume {
    long long freeBytes = 0;
    long long totalBytes = 0;
    // The report entry built for this volume: its folder is the first folder found on it, and its
    // users are the measured folders.
    LowVolume low;
};

} // namespace

long long DiskSpaceBound()
{
    // The setting is in megabytes with a default of 1024, so 1073741824 bytes. A negative value is
    // clamped to 0, which turns the check off below. The cast comes before the multiplication, so
    // 4096 MB does not overflow an int.
    return static_cast<long long>(std::max(0, ReadIntegerValue("disk/minfreemb", 1024))) * 1024 * 1024;
}

DiskSpaceReport CheckDiskSpace()
{
    DiskSpaceReport report;
    report.boundBytes = DiskSpaceBound();
    // A bound of zero returns a report with no low volumes and asks no volume.
    if (report.boundBytes <= 0)
        return report;
    const std::string data = MysqlDataFolder(MysqlConfig);
    const std::pair<SpaceUser::Kind, std::string> folders[] = {
        {SpaceUser::Kind::MysqlData, data},
        {SpaceUser::Kind::Snapshots, data.empty() ? std::string() : SnapshotFolderOf(data)},
        {SpaceUser::Kind::Logs, FolderOf(LogFileOf(LogKind::ApacheError))},
        {SpaceUser::Kind::Logs, FolderOf(LogFileOf(LogKind::ApacheAccess))},
        {SpaceUser::Kind::Logs, FolderOf(LogFileOf(LogKind::MysqlError))},
        {SpaceUser::Kind::Backups,
         ProductSystemConfig.Id.empty() ? std::string() : OsEnvironment.Location + ProductSystemConfig.Id + "\\backup"},
    };
    // Volumes told apart by their free and total bytes, asked one right after the other.
    std::vector<Volume> volumes;
    // Folders already asked, compared as exact strings, so two logs in one folder are looked at
    // once.
    std::vector<std::string> seen;
    for (const auto& [kind, folder] : folders) {
        if (folder.empty() || std::find(seen.begin(), seen.end(), folder) != seen.end())
            continue;
        seen.push_back(folder);
        Volume v;
        // A folder whose volume cannot be asked is logged and left out of the report.
        if (!VolumeSpace(folder, v.freeBytes, v.totalBytes)) {
            DebugLog("  CheckDiskSpace cannot ask", folder);
            continue;
        }
        auto same = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& other) {
            return other.totalBytes == v.totalBytes && other.freeBytes == v.freeBytes;
        });
        // The first folder seen on a new volume names that volume and gives its free bytes.
        if (same == volumes.end()) {
            v.low.folder = folder;
            v.low.freeBytes = v.freeBytes;
            volumes.push_back(v);
            same = volumes.end() - 1;
        }
        // The data folder holds the error log: what a folder inside another one holds is counted once.
        bool inside = false;
        // Only folders already measured on this volume are compared, and the separator is added so
        // that "data2" does not count as inside "data". The data folder comes first in the list,
        // so logs below it are skipped.
        for (const SpaceUser& user : same->low.users)
            inside = inside || folder.starts_with(user.folder + "/") || folder.starts_with(user.folder + "\\");
        if (inside)
            continue;
        FolderTotal total;
        // A folder walk happens only on a volume below the bound, so healthy volumes cost nothing.
        // A folder that fails to measure is left out.
        if (same->freeBytes < report.boundBytes && MeasureFolder(folder, -1, total))
            same->low.users.push_back({kind, folder, total.bytes});
    }
    for (Volume& v : volumes) {
        if (v.freeBytes >= report.boundBytes)
            continue;
        // Volumes at or above the bound are dropped. Users are sorted by descending bytes, so a 5
        // GB data folder is listed before 200 MB of logs.
        std::sort(v.low.users.begin(), v.low.users.end(),
                  [](const SpaceUser& a, const SpaceUser& b) { return a.bytes > b.bytes; });
        report.low.push_back(std::move(v.low));
    }
    return report;
}

} // namespace qv
