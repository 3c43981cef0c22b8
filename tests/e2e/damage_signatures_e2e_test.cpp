// The crash signatures the panel looks for in MariaDB's error log, taken from the server itself: a small data
// folder is made with mariadb-install-db, damaged the way each signature names (a table marked crashed, the redo
// log's header or checkpoints zeroed or the log removed, its records garbled after a crash, data files newer than
// the log, a corrupted page, a crash recovery that cannot find a tablespace), and the real server is started on
// it. What it writes must be recognised as that damage, and every text of the table must have been written by
// the server at least once. A folder started with settings it was not made with must be named as that setting,
// never as damage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "e2e_support.h"
#include "services/services.h"
#include "support/coverage.h"

namespace fs = std::filesystem;

namespace qv::e2e::damage {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Overwrites count bytes at offset with value (or with a pattern that no page checksum accepts).
void Overwrite(const std::string& path, long offset, size_t count, char value)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    const std::string bytes(count, value);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void OrByte(const std::string& path, long offset, char bits)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    char byte = 0;
    file.read(&byte, 1);
    file.seekp(offset);
    byte = static_cast<char>(byte | bits);
    file.write(&byte, 1);
}

// A MariaDB server started by the test on a data folder, on its own socket and no TCP port.
class Server {
public:
    Server(const std::string& data, const std::string& log, const char* option = nullptr) : data_(data), log_(log)
    {
        fs::remove(log_);
        pid_ = fork();
        if (pid_ == 0) {
            // What the server says before its log is open (a note on open files) goes nowhere.
            freopen("/dev/null", "w", stderr);
            const std::string datadir = "--datadir=" + data, socket = "--socket=" + data + "/s.sock",
                              logError = "--log-error=" + log, pidFile = "--pid-file=" + data + "/s.pid";
            std::vector<const char*> args = {
                "mariadbd",     "--no-defaults",  datadir.c_str(), "--skip-networking",
                socket.c_str(), logError.c_str(), pidFile.c_str(), "--innodb-buffer-pool-size=16M"};
            if (geteuid() == 0)
                args.push_back("--user=root");
            if (option)
                args.push_back(option);
            args.push_back(nullptr);
            execvp("mariadbd", const_cast<char* const*>(args.data()));
            _exit(127);
        }
    }
    ~Server() { Kill(); }

    // Waits until the server says it is ready (true) or has ended (false), at most 60 s.
    bool Ready()
    {
        for (int i = 0; i < 1200; ++i) {
            if (Slurp(log_).find("ready for connections") != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "mariadbd neither ready nor ended within 60 s: " << log_;
        return false;
    }
    // Shuts the server down cleanly through its client, waiting for its end.
    void Shutdown()
    {
        Shell("mariadb-admin --no-defaults -S " + data_ + "/s.sock -uroot shutdown");
        Wait();
    }
    void Kill()
    {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        Wait();
    }
    std::vector<std::string> Log() const { return SplitLines(Slurp(log_)); }

private:
    void Wait()
    {
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string data_, log_;
    pid_t pid_ = -1;
};

class DamageSignatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("command -v mariadbd mariadb-install-db mariadb mariadb-admin >/dev/null") != 0)
            QV_SKIP_UNCOVERED("MariaDB's server and client are not installed");
        root_ = TempFolder("qv-damage-XXXXXX");
        ASSERT_FALSE(root_.empty());
        root_ += "/";
        std::string out;
        ASSERT_EQ(Shell("mariadb-install-db --no-defaults --datadir=" + root_ + "clean" +
                            (geteuid() == 0 ? " --user=root" : "") + " --auth-root-authentication-method=normal 2>&1",
                        &out),
                  0)
            << out;
        // A database with an InnoDB table, then a clean stop: the folder every case starts from.
        Server server(root_ + "clean", root_ + "clean.log");
        ASSERT_TRUE(server.Ready()) << Slurp(root_ + "clean.log");
        ASSERT_EQ(Sql(root_ + "clean", "CREATE DATABASE q; CREATE TABLE q.t (id INT AUTO_INCREMENT PRIMARY KEY, "
                                       "v INT) ENGINE=InnoDB; USE q; INSERT INTO t (v) SELECT seq FROM seq_1_to_2000"),
                  0);
        server.Shutdown();
    }
    void TearDown() override
    {
        if (!root_.empty())
            fs::remove_all(root_);
    }

    int Sql(const std::string& data, const std::string& sql)
    {
        return Shell("mariadb --no-defaults -S " + data + "/s.sock -uroot -e \"" + sql + "\" >/dev/null 2>&1");
    }

    // A copy of the clean folder after a kill -9 during writes, once the redo log holds a checkpoint with records
    // of the log after it (its checkpoint LSN below the end LSN it noted): the next start must replay them.
    // With everyPage, the last writes before the kill change every row, so that the recovery has log records for
    // every page of the table to apply (new rows may land on pages the log creates afresh, which it never reads).
    std::string Crashed(bool everyPage = false)
    {
        const std::string data = Copy("crashed");
        Server server(data, root_ + "crashed.log");
        EXPECT_TRUE(server.Ready());
        std::string inserts;
        for (int i = 0; i < 300; ++i)
            inserts += "INSERT INTO q.t (v) VALUES (" + std::to_string(i) + ");";
        std::ofstream(root_ + "inserts.sql") << inserts;
        const std::string insert = "mariadb --no-defaults -S " + data + "/s.sock -uroot < " + root_ + "inserts.sql";
        bool checkpointBehind = false;
        for (int round = 0; round < 200 && !checkpointBehind; ++round) {
            Shell(insert);
            const Checkpoint c = LatestCheckpoint(data + "/ib_logfile0");
            checkpointBehind = c.endOffset > c.offset + 4096;
        }
        EXPECT_TRUE(checkpointBehind) << "no checkpoint with log records after it in 200 rounds of inserts";
        // Rows after the latest checkpoint, whatever it was: their pages are still only in the server's memory.
        if (everyPage)
            Sql(data, "UPDATE q.t SET v = v + 1");
        else
            Shell(insert);
        server.Kill();
        return data;
    }

    // The latest checkpoint of a redo log in MariaDB's format of 10.8 and later (its first LSN at byte 8 of the
    // header, the two checkpoint blocks at 4 KB and 8 KB with the checkpoint LSN and the end LSN noted then), as
    // offsets into the file; the log has not wrapped in these small tests, so an offset is the LSN less the first.
    struct Checkpoint {
        long long offset = 0, endOffset = 0;
    };
    static Checkpoint LatestCheckpoint(const std::string& log)
    {
        const std::string bytes = Slurp(log).substr(0, 12288);
        auto number = [&](size_t at) {
            unsigned long long v = 0;
            for (size_t i = 0; i < 8 && at + i < bytes.size(); ++i)
                v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return static_cast<long long>(v);
        };
        const long long first = number(8);
        const size_t block = number(4096) >= number(8192) ? 4096 : 8192;
        return {number(block) - first + 12288, number(block + 8) - first + 12288};
    }

    std::string Copy(const std::string& name, const std::string& from = "clean")
    {
        fs::remove_all(root_ + name);
        fs::copy(root_ + from, root_ + name, fs::copy_options::recursive);
        return root_ + name;
    }

    std::string root_;
};

TEST_F(DamageSignatures, EachDamageIsNamedFromWhatTheServerWrites)
{
    struct Case {
        const char* what;
        std::function<std::string()> damage; // returns the damaged data folder
        bool starts;                         // the server still starts (it repairs the damage itself)
        DataDamage named;
        const char* option = nullptr; // one more server option for this case
        // A crash leaves the redo log to replay on the garbled pages or not, as the server had flushed them: a
        // start that goes through because the recovery needed none of them is that signature, printed and tried
        // again with a new crash, at most this many times in all.
        int attempts = 1;
    };
    const Case cases[] = {
        {"an Aria privilege table marked crashed, its last repair failed",
         [&] {
             const std::string d = Copy("aria");
             OrByte(d + "/mysql/global_priv.MAI", 27, 0x06);
             return d;
         },
         false, DataDamage::MarkedTable},
        {"an Aria privilege table marked crashed, which the server repairs",
         [&] {
             const std::string d = Copy("aria2");
             OrByte(d + "/mysql/global_priv.MAI", 27, 0x02);
             return d;
         },
         true, DataDamage::MarkedTable},
        {"the redo log's first 4 KB zeroed after a crash",
         [&] {
             const std::string d = Crashed();
             Overwrite(d + "/ib_logfile0", 0, 4096, '\0');
             return d;
         },
         false, DataDamage::LogUnreadable},
        {"the redo log's checkpoint blocks zeroed",
         [&] {
             const std::string d = Copy("checkpoints");
             Overwrite(d + "/ib_logfile0", 4096, 8192, '\0');
             return d;
         },
         false, DataDamage::LogUnreadable},
        {"the redo log removed",
         [&] {
             const std::string d = Copy("nolog");
             fs::remove(d + "/ib_logfile0");
             return d;
         },
         false, DataDamage::LogUnreadable},
        {"the redo log's checkpoint record garbled after a crash",
         [&] {
             const std::string d = Crashed();
             const Checkpoint c = LatestCheckpoint(d + "/ib_logfile0");
             Overwrite(d + "/ib_logfile0", c.endOffset, 64, '\x5a');
             return d;
         },
         false, DataDamage::LogUnreadable},
        {"the redo log's records between the checkpoint and its record garbled after a crash",
         [&] {
             const std::string d = Crashed();
             const Checkpoint c = LatestCheckpoint(d + "/ib_logfile0");
             Overwrite(d + "/ib_logfile0", c.offset + 512, static_cast<size_t>(c.endOffset - c.offset - 1024), '\x5a');
             return d;
         },
         false, DataDamage::LogUnreadable},
        {"data files newer than the redo log",
         [&] {
             const std::string d = Copy("newer");
             {
                 Server server(d, root_ + "newer.log");
                 EXPECT_TRUE(server.Ready());
                 EXPECT_EQ(Sql(d, "USE q; INSERT INTO t (v) SELECT seq FROM seq_1_to_20000"), 0);
                 server.Shutdown();
             }
             fs::copy_file(root_ + "clean/ib_logfile0", d + "/ib_logfile0", fs::copy_options::overwrite_existing);
             return d;
         },
         false, DataDamage::LogMismatch},
        {"a page of the system tablespace garbled",
         [&] {
             const std::string d = Copy("ibdata");
             Overwrite(d + "/ibdata1", 16384 * 5 + 100, 200, '\x5a');
             return d;
         },
         false, DataDamage::PageCorrupt},
        {"a page the crash recovery must write to garbled",
         [&] {
             const std::string d = Crashed(true);
             // Every page of the table's index (from page 3 on): the recovery meets whichever it replays.
             for (long page = 3; page < static_cast<long>(fs::file_size(d + "/q/t.ibd") / 16384); ++page)
                 Overwrite(d + "/q/t.ibd", page * 16384 + 100, 200, '\x5a');
             return d;
         },
         // Without the doublewrite buffer: whether it still holds a copy of the pages depends on what the server
         // had flushed before the crash, and with a copy the recovery mends the page and nothing is damaged.
         false, DataDamage::PageCorrupt, "--innodb-doublewrite=0", 4},
        {"a tablespace the crash recovery needs removed",
         [&] {
             const std::string d = Crashed();
             fs::remove(d + "/q/t.ibd");
             return d;
         },
         false, DataDamage::RecoveryFailed},
    };

    std::set<std::string> written; // the signature texts some server log held
    const std::vector<DamageSignatureText> signatures = DamageSignatureTexts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string logPath = root_ + "damaged.log";
        std::string data;
        std::vector<std::string> log;
        for (int attempt = 1;; ++attempt) {
            data = c.damage();
            Server server(data, logPath, c.option);
            const bool started = server.Ready();
            server.Kill();
            log = server.Log();
            if (started && !c.starts && attempt < c.attempts) {
                std::cout << c.what << ": the server started (attempt " << attempt << " of " << c.attempts
                          << "), the recovery needed none of the damaged pages" << std::endl;
                fs::remove_all(data);
                continue;
            }
            EXPECT_EQ(started, c.starts) << Slurp(logPath);
            break;
        }
        for (const std::string& line : log)
            for (const DamageSignatureText& s : signatures)
                if (ToLowerAscii(line).find(s.text) != std::string::npos) {
                    // A text is only counted for the damage it names.
                    if (s.damage == c.named)
                        written.insert(std::string(s.text));
                }
        EXPECT_EQ(RecogniseDataDamage(log).damage, c.named) << Slurp(logPath);
        fs::remove_all(data);
    }
    for (const DamageSignatureText& s : signatures)
        EXPECT_TRUE(written.count(std::string(s.text))) << "no real log held: " << s.text;

    // A clean start after a crash (the server's own recovery works) is no damage.
    const std::string data = Crashed();
    Server server(data, root_ + "recovered.log");
    EXPECT_TRUE(server.Ready());
    server.Kill();
    EXPECT_EQ(RecogniseDataDamage(server.Log()).damage, DataDamage::None) << Slurp(root_ + "recovered.log");
}

// A data folder made with other settings than my.ini now gives: the server refuses the folder for a page size or
// a system tablespace of another size, and that is recognised as the setting that differs, never as damage (no
// snapshot restore is offered for it). A redo log of another size is no refusal: the server resizes it itself.
TEST_F(DamageSignatures, AnotherConfigurationIsNamedNotDamage)
{
    struct Case {
        const char* what;
        const char* option;
        bool starts;
        const char* setting; // what RecogniseConfigMismatch names, empty when nothing
    };
    const Case cases[] = {
        {"a smaller page size", "--innodb-page-size=4k", false, "innodb_page_size"},
        {"a larger page size", "--innodb-page-size=32k", false, "innodb_page_size"},
        {"a system tablespace of a fixed larger size", "--innodb-data-file-path=ibdata1:50M", false,
         "innodb_data_file_path"},
        {"a smaller redo log than the folder's", "--innodb-log-file-size=8M", true, ""},
        {"a larger redo log than the folder's", "--innodb-log-file-size=200M", true, ""},
    };
    std::set<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = Copy("other");
        const std::string logPath = root_ + "other.log";
        Server server(data, logPath, c.option);
        EXPECT_EQ(server.Ready(), c.starts) << Slurp(logPath);
        server.Kill();
        const std::vector<std::string> log = server.Log();
        EXPECT_EQ(RecogniseConfigMismatch(log), c.setting) << Slurp(logPath);
        EXPECT_EQ(RecogniseDataDamage(log).damage, DataDamage::None) << Slurp(logPath);
        for (const std::string& line : log)
            for (const MismatchSignatureText& s : MismatchSignatureTexts())
                if (ToLowerAscii(line).find(s.text) != std::string::npos && s.setting == c.setting)
                    written.insert(std::string(s.text));
        fs::remove_all(data);
    }
    for (const MismatchSignatureText& s : MismatchSignatureTexts())
        EXPECT_TRUE(written.count(std::string(s.text))) << "no real log held: " << s.text;
}

} // namespace qv::e2e::damage
