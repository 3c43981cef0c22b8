// Free space of the volumes the environment writes to (MySQL's data and its snapshots, the servers' logs, the
// product's backups), looked at before a Run, a backup and a snapshot, so that a full disk is told before a server
// fails on it with an error of its own.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace qv {

// What the environment keeps on a volume, and how much of it.
struct SpaceUser {
    enum class Kind { MysqlData, Snapshots, Logs, Backups };
    Kind kind;
    std::string folder;
    long long bytes = 0;
};

// One volume below the bound.
struct LowVolume {
    std::string folder; // the first of the environment's folders on it
    long long freeBytes = 0;
    std::vector<SpaceUser> users; // what the environment keeps there, the largest first
};

struct DiskSpaceReport {
    long long boundBytes = 0;   // config.ini disk/minfreemb
    std::vector<LowVolume> low; // empty: every volume has at least the bound free (or could not be asked)
};

// The bound from config.ini "disk/minfreemb" (default 1024, 0: no check); throws SettingValueError for a value
// that is no whole number.
long long DiskSpaceBound();

// The environment's folders (MySQL's data folder from the written my.ini and its snapshot folder beside it, the
// folders of Apache's and MySQL's logs, the product's backup folder), grouped by volume; each volume with less
// free space than the bound, with the sizes of what the environment keeps on it.
DiskSpaceReport CheckDiskSpace();

} // namespace qv
