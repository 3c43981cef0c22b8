// A verified scheduled backup put back in one step: the current data folder is set aside under a dated name
// (never deleted), the server makes a fresh one at its next start, the dump is loaded into it, and the set-aside
// folder is compared with the backup to say which tables changed after it. The same works in another
// environment (another folder, other ports): the dump carries no path and no port.
#pragma once

#include <string>
#include <vector>

#include "services/scheduledbackup.h"

namespace qv {

struct RestorePlan {
    enum class Problem { None, NotFound, NotVerified, NoDataFolder };
    Problem problem = Problem::None;
    BackupRecord record;
    std::string dump;          // its mysql.sql
    std::string dataFolder;    // MySQL's data folder now
    std::string setAsideFolder; // the dated name it gets
};
// which: a run's name in the target, or the path of a run's folder (another environment's backup) with its
// manifest beside it.
RestorePlan PlanRestore(const std::string& which);

// Renames the data folder to the plan's set-aside name (MySQL must be stopped); false with the OS error.
bool SetAsideDataFolder(const RestorePlan& plan, int& error);

struct RestoreLoad {
    bool loaded = false;
    std::string detail;           // the client's words when it failed
    std::vector<TableSum> tables; // the restored tables' statistics
    bool matches = false;         // row counts and checksums equal to the manifest's
};
// Loads the dump into the running server with the backup account and reads the tables back.
RestoreLoad LoadBackupIntoServer(const RestorePlan& plan);

// Tables (db/table) whose files in the set-aside folder were written after the backup's dump.
std::vector<std::string> NewerInSetAside(const RestorePlan& plan);

} // namespace qv
