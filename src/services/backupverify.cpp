// The verify of a scheduled backup: the dump loaded into a scratch MySQL server of its own (a fresh data folder
// below the work folder, listening on 127.0.0.1 only, on a port chosen now, no grant tables), every table
// checked, counted and checksummed, and the server stopped and its folder removed after.
#include <chrono>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/background.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/backupclient.h"
#include "services/scheduledbackup.h"

namespace qv {

namespace {

using backup::Connection;

constexpr int kReadyBudgetMs = 90000; // a busy machine starts a fresh server in a few seconds
constexpr int kStopBudgetMs = 60000;
constexpr int kPollMs = 250;
constexpr int kLoadTimeoutMs = 6 * 60 * 60 * 1000;
constexpr int kPortAttempts = 3; // a port taken between the look and the server's bind: "Bind on TCP/IP port"

// A port of 127.0.0.1 free now, from a start that differs from run to run.
int ChooseScratchPort(int attempt)
{
    const auto seed = std::chrono::steady_clock::now().time_since_epoch().count();
    int port = 20000 + static_cast<int>((seed / 1000 + attempt * 7919) % 30000);
    for (int tries = 0; tries < 200; ++tries, ++port) {
        if (port > 60000)
            port = 20000;
        bool socketError = false;
        if (Os().TryListenAt(port, "127.0.0.1") == 0 && !Os().ConnectLoopback(port, 200, socketError))
            return port;
    }
    return 0;
}

class ScratchServer {
public:
    explicit ScratchServer(const std::string& folder) : folder_(folder) {}
    ~ScratchServer() { Stop(); }

    // Starts it and waits until the client is answered; false with the server's own words in why.
    bool Start(std::string& why)
    {
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            RemoveFolderTree(folder_ + "/data");
            RemoveFolderTree(folder_ + "/error.log");
            if (!CreateFolders(folder_ + "/data")) {
                why = "cannot make " + folder_;
                return false;
            }
            port_ = ChooseScratchPort(attempt);
            if (port_ == 0) {
                why = "no free port on 127.0.0.1";
                return false;
            }
            const std::string f = NativePath(folder_);
            const std::string line = "\"" + NativePath(MysqlConfig.Exe) + "\" --no-defaults --datadir=\"" + f +
                                     "/data\" --port=" + std::to_string(port_) +
                                     " --bind-address=127.0.0.1 --socket=\"" + f + "/mysql.sock\" --pid-file=\"" + f +
                                     "/mysql.pid\" --log-error=\"" + f +
                                     "/error.log\" --skip-grant-tables --skip-log-bin --skip-name-resolve "
                                     "--innodb-buffer-pool-size=128M --max-allowed-packet=1G";
            try {
                ExecuteCommands(BackgroundCommandLine(line, f + "/console.log"), CommandWait::No,
                                CommandWindow::Hidden, 30000);
            } catch (const AppError& error) {
                why = error.what();
                return false;
            }
            started_ = true;
            if (WaitAnswers())
                return true;
            std::string log, console;
            ReadWholeFile(folder_ + "/error.log", log);
            ReadWholeFile(folder_ + "/console.log", console);
            log += console;
            Stop();
            why = backup::Complaint(SplitLines(log));
            if (!Contains(log, "Bind on TCP/IP port"))
                return false;
        }
        return false;
    }

    Connection connection() const { return Connection{port_, {}}; }

    // Asks it to shut down, waits, ends it when it does not; then removes its folder.
    void Stop()
    {
        if (started_) {
            const std::string sql = folder_ + "/shutdown.sql";
            WriteFileAtomic(sql, "SHUTDOWN;\n");
            backup::RunSqlFile(connection(), NativePath(sql), 30000);
            long long pid = ReadPid();
            bool down = false;
            for (int waited = 0; waited < kStopBudgetMs; waited += kPollMs) {
                bool socketError = false;
                if (!FileExists(folder_ + "/mysql.pid") && !Os().ConnectLoopback(port_, 200, socketError)) {
                    down = true;
                    break;
                }
                Os().SleepMs(kPollMs);
            }
            if (!down && pid > 0) {
                DebugLog("  scratch server did not stop; ended", std::to_string(pid));
                try {
                    ExecuteCommands(KillCommandLine(pid), CommandWait::No, CommandWindow::Hidden, 10000);
                } catch (const AppError&) {
                }
            }
            started_ = false;
        }
        RemoveFolderTree(folder_ + "/data");
    }

private:
    long long ReadPid() const
    {
        std::string text;
        if (!ReadWholeFile(folder_ + "/mysql.pid", text))
            return 0;
        long long pid = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                break;
            pid = pid * 10 + (c - '0');
        }
        return pid;
    }

    bool WaitAnswers()
    {
        const std::string sql = folder_ + "/ping.sql";
        WriteFileAtomic(sql, "SELECT 1;\n");
        for (int waited = 0; waited < kReadyBudgetMs; waited += kPollMs) {
            bool socketError = false;
            if (Os().ConnectLoopback(port_, 200, socketError) &&
                backup::RunSqlFile(connection(), NativePath(sql), 30000).ExitStatus == 0)
                return true;
            std::string log, console;
            ReadWholeFile(folder_ + "/error.log", log);
            ReadWholeFile(folder_ + "/console.log", console);
            if (Contains(log, "Aborting") || Contains(console, "Aborting"))
                return false;
            Os().SleepMs(kPollMs);
        }
        return false;
    }

    std::string folder_;
    int port_ = 0;
    bool started_ = false;
};

} // namespace

VerifyResult VerifyDump(const std::string& dumpFile, const std::vector<TableSum>& expected,
                        const std::string& workFolder)
{
    VerifyResult out;
    // The work folder is the scratch server's own (its data, socket, pid file and logs): the server's account
    // is given it when the server runs as another user.
    ScratchServer server(workFolder);
    std::string why;
    if (!server.Start(why)) {
        out.failure = BackupFailure::ScratchFailed;
        out.detail = why;
        return out;
    }
    const CommandResult load = backup::RunSqlFile(server.connection(), NativePath(dumpFile), kLoadTimeoutMs);
    if (load.ExitStatus != 0 || load.TimedOut) {
        out.failure = BackupFailure::LoadFailed;
        out.detail = backup::Complaint(load.Lines);
        return out;
    }
    std::vector<std::string> tables;
    for (const TableSum& sum : expected)
        tables.push_back(sum.table);
    const std::string sqlFile = workFolder + "/verify.sql";
    WriteFileAtomic(sqlFile, backup::StatisticsSql(tables, true));
    const CommandResult stats = backup::RunSqlFile(server.connection(), NativePath(sqlFile), kLoadTimeoutMs);
    std::string checkFailure;
    backup::ReadStatistics(stats.Lines, tables, out.tables, checkFailure);
    if (stats.ExitStatus != 0 || stats.TimedOut || !checkFailure.empty()) {
        out.failure = BackupFailure::CheckFailed;
        out.detail = checkFailure.empty() ? backup::Complaint(stats.Lines) : checkFailure;
        return out;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TableSum& want = expected[i];
        const TableSum& got = out.tables[i];
        if (want.changedDuringDump)
            continue;
        if (got.rows != want.rows || got.checksum != want.checksum) {
            out.failure = BackupFailure::Mismatch;
            out.detail = want.table + ": " + std::to_string(got.rows) + " rows, checksum " +
                         std::to_string(got.checksum) + "; source " + std::to_string(want.rows) + " rows, checksum " +
                         std::to_string(want.checksum);
            return out;
        }
    }
    return out;
}

} // namespace qv
