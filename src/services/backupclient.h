// The MySQL client and dump tools of the environment (beside mysqld.exe), as the scheduled backup and its verify
// run them: command lines, the statistics of tables (row count, checksum, check) and the reading of their lines.
#pragma once

#include <string>
#include <vector>

#include "exec/runner.h"
#include "services/scheduledbackup.h"

namespace qv::backup {

struct Connection {
    int port = 0;
    std::string account; // option file (native path) with the user and password; empty: root without password
};

// The environment's tools beside the MySQL server's program.
std::string ClientTool();
std::string DumpTool();

// The connection options for a tool (account file first, as the tools require).
std::string ConnectionOptions(const Connection& connection);

// Runs the SQL file through the client with its errors joined to its lines; throws nothing (a client that
// could not be started gives exit status -1 and the runner's text as a line).
CommandResult RunSqlFile(const Connection& connection, const std::string& sqlFile, int timeoutMs);

// The SQL that prints "rows<TAB>db.table<TAB>N" and the table's CHECKSUM TABLE line for every table, and, with
// check, CHECK TABLE's lines.
std::string StatisticsSql(const std::vector<std::string>& tables, bool check);
// Reads those lines into sums (one per table, in the order of tables); a table whose check says anything but OK
// goes into checkFailure ("db.table: text").
void ReadStatistics(const std::vector<std::string>& lines, const std::vector<std::string>& tables,
                    std::vector<TableSum>& sums, std::string& checkFailure);

// Base tables of the databases, as db.table; empty with error set when the list could not be read.
std::vector<std::string> ListTables(const Connection& connection, const std::vector<std::string>& databases,
                                    const std::string& workFolder, std::string& error);

// The first of lines that reads like the tool's complaint (or the last line), for a manifest's detail.
std::string Complaint(const std::vector<std::string>& lines);

} // namespace qv::backup
