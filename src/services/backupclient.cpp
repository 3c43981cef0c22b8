// The environment's MySQL client and dump tools for the scheduled backup and its verify.
#include "services/backupclient.h"

#include <map>

#include "core/error.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/background.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qv::backup {

namespace {

// Doubles each backtick inside the name, so the name a`b becomes `a``b`, which MySQL reads back as
// the identifier a`b.
std::string Backticked(const std::string& name)
{
    std::string out = "`";
    for (char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    return out + "`";
}

// db.table as `db`.`table` (the first dot divides: a database name holds none).
std::string QuotedTable(const std::string& table)
{
    const auto dot = table.find('.');
    return Backticked(table.substr(0, dot)) + "." + Backticked(table.substr(dot + 1));
}

// Backslash-escapes the quote and the backslash, so O'Brien becomes 'O\'Brien'.
std::string SqlText(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields with an empty middle
// one, and a line with no tab gives one field. The client's batch output separates columns with
// tabs.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Accepts one to nineteen ASCII digits only. It rejects a sign, spaces and NULL, so a value that
// is not a plain count is not stored and leaves value unchanged.
bool Whole(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    value = n;
    return true;
}

} // namespace

// Both tools come from the folder of MysqlConfig.Exe, so they are the tools of the server the
// environment runs.
std::string ClientTool()
{
    return FolderOf(MysqlConfig.Exe) + "mysql.exe";
}

std::string DumpTool()
{
    return FolderOf(MysqlConfig.Exe) + "mysqldump.exe";
}

std::string ConnectionOptions(const Connection& connection)
{
    std::string options;
    if (!connection.account.empty())
        options = "--defaults-extra-file=\"" + connection.account + "\" ";
    else
        options = "--no-defaults --user=root ";
    return options + "--protocol=TCP --host=127.0.0.1 --port=" + std::to_string(connection.port);
}

CommandResult RunSqlFile(const Connection& connection, const std::string& sqlFile, int timeoutMs)
{
    // --batch prints rows as tab-separated text, and --skip-column-names drops the header line, so
    // every output line is data that Fields can split. The client's own source command reads the
    // file.
    const std::string line = "\"" + NativePath(ClientTool()) + "\" " + ConnectionOptions(connection) +
                             " --batch --skip-column-names --execute=\"source " + sqlFile + "\"";
    try {
        return ExecuteCommands(WithErrorsCommandLine(line), CommandWait::No, CommandWindow::Hidden, timeoutMs);
    } catch (const AppError& error) {
        CommandResult failed;
        failed.ExitStatus = -1;
        failed.Lines.push_back(error.what());
        return failed;
    }
}

// For each table this emits an optional CHECK TABLE, a count line tagged 'rows' with the name as a
// literal, and CHECKSUM TABLE EXTENDED, which reads every row. For example, "shop.orders" gives
// "rows\tshop.orders\t42" and "shop.orders\t<checksum>". ReadStatistics tells the lines apart by
// their shape, not by their order.
std::string StatisticsSql(const std::vector<std::string>& tables, bool check)
{
    std::string sql;
    for (const std::string& table : tables) {
        if (check)
            sql += "CHECK TABLE " + QuotedTable(table) + ";\n";
        sql += "SELECT 'rows', " + SqlText(table) + ", COUNT(*) FROM " + QuotedTable(table) + ";\n";
        sql += "CHECKSUM TABLE " + QuotedTable(table) + " EXTENDED;\n";
    }
    return sql;
}

void ReadStatistics(const std::vector<std::string>& lines, const std::vector<std::string>& tables,
                    std::vector<TableSum>& sums, std::string& checkFailure)
{
    // Keyed by the table name as it appears in the output. A later line for the same table
    // overwrites an earlier one.
    std::map<std::string, TableSum> found;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Fields(line);
        long long n = 0;
        // Three fields tagged "rows": the count, for example "rows\tshop.orders\t42" sets rows to
        // 42.
        if (f.size() == 3 && f[0] == "rows" && Whole(f[2], n)) {
            found[f[1]].rows = n;
        } else if (f.size() == 2 && Whole(f[1], n)) {
            found[f[0]].checksum = n;
        } else if (f.size() == 4 && f[1] == "check") {
            // CHECK TABLE: Table, Op, Msg_type, Msg_text; "status OK" when sound, notes and warnings aside.
            if (f[2] == "error" || (f[2] == "status" && f[3] != "OK"))
                if (checkFailure.empty())
                    checkFailure = f[0] + ": " + f[3];
        }
    }
    // Output has one entry for each requested table, in the order of tables. A table with no
    // matching line gets a default-constructed TableSum with only its name set.
    sums.clear();
    for (const std::string& table : tables) {
        TableSum sum = found[table];
        sum.table = table;
        sums.push_back(sum);
    }
}

std::vector<std::string> ListTables(const Connection& connection, const std::vector<std::string>& databases,
                                    const std::string& workFolder, std::string& error)
{
    std::string list;
    // {"shop","blog"} becomes "'shop', 'blog'" for the IN list.
    for (const std::string& db : databases)
        list += (list.empty() ? "" : ", ") + SqlText(db);
    const std::string sqlFile = workFolder + "/tables.sql";
    WriteFileAtomic(sqlFile, "SELECT 'table', CONCAT(TABLE_SCHEMA, '.', TABLE_NAME) FROM information_schema.TABLES "
                             "WHERE TABLE_TYPE = 'BASE TABLE' AND TABLE_SCHEMA IN (" +
                                 list + ") ORDER BY TABLE_SCHEMA, TABLE_NAME;\n");
    // The query runs from a file in workFolder with a two-minute limit.
    const CommandResult result = RunSqlFile(connection, NativePath(sqlFile), 120000);
    std::vector<std::string> tables;
    // A nonzero exit or a timeout gives an empty list with error set. On success, error is left as
    // the caller passed it.
    if (result.ExitStatus != 0 || result.TimedOut) {
        error = Complaint(result.Lines);
        return tables;
    }
    // Only two-field lines tagged "table" are kept, so "table\tshop.orders" yields "shop.orders"
    // and other output lines are ignored. The query excludes views.
    for (const std::string& line : result.Lines) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 2 && f[0] == "table")
            tables.push_back(f[1]);
    }
    return tables;
}

// The first line containing "error" or "denied" in any case wins; for example, "ERROR 1045
// (28000): Access denied" is chosen over a warning before it. If there is none, the last line that
// is not blank after trimming is used, and if there is no such line, the result is empty.
std::string Complaint(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (Contains(ToLowerAscii(line), "error") || Contains(ToLowerAscii(line), "denied"))
            return std::string(TrimControl(line));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!TrimControl(*it).empty())
            return std::string(TrimControl(*it));
    return {};
}

} // namespace qv::backup
