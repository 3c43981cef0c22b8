// MySQL's readiness check and the accounts, against the real MariaDB: the server runs with the environment's own
// my.ini template (its placeholders filled in) on a data folder made with the readiness account as the
// environment's launcher makes it (its statement read from the launcher). The check signs in and quits, so ten
// checks leave no "Aborted connection" line in the error log, where one greeting read alone leaves one; the
// account can do nothing; a data folder without it still counts as answering; and an account made for
// 'localhost' signs in over TCP to 127.0.0.1, the way every client of the environment connects.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "e2e_support.h"
#include "platform/loopbackprobe.h"
#include "services/services.h"
#include "support/coverage.h"

namespace fs = std::filesystem;

namespace qv::e2e::probe {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The statement with which the environment's launcher makes the readiness account in a new data folder.
std::string LauncherAccountStatement()
{
    for (const std::string& line : SplitLines(ReadAll(std::string(QV_SOURCE_DIR) + "/env/launchers/mysqld.exe"))) {
        const auto from = line.find("echo \"CREATE USER IF NOT EXISTS 'qv_probe'");
        if (from != std::string::npos && line.back() == '"')
            return line.substr(from + 6, line.size() - from - 7);
    }
    return {};
}

class ProbeAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("command -v mariadbd mariadb-install-db mariadb >/dev/null") != 0)
            QV_SKIP_UNCOVERED("MariaDB's server and client are not installed");
        if (geteuid() != 0)
            QV_SKIP_UNCOVERED("needs root: the data folder's root account signs in through the socket as root");
        PrivateNetwork(); // the server's port meets nothing else on the machine when this can be had
        port_ = FreePort(33306);
        ASSERT_NE(port_, 0);
        root_ = TempFolder("qv-probe-XXXXXX");
        ASSERT_FALSE(root_.empty());
        root_ += "/";
        fs::create_directories(root_ + "mysql/run");
        std::string ini = ReadAll(std::string(QV_SOURCE_DIR) + "/runner/res/mysql/my.ini");
        ASSERT_FALSE(ini.empty());
        ini = ReplaceAll(ReplaceAll(ini, "%APP_LOCATION%", root_), "%MYSQL_PORT%", std::to_string(port_));
        std::ofstream(root_ + "my.ini") << ini;
        const std::string account = LauncherAccountStatement();
        ASSERT_FALSE(account.empty()) << "no CREATE USER of qv_probe in env/launchers/mysqld.exe";
        std::ofstream(root_ + "extra.sql") << "FLUSH PRIVILEGES;\n"
                                           << account << "\n"
                                           << "CREATE USER 'local_user'@'localhost' IDENTIFIED BY 'local_pw_1234';\n";
        std::string out;
        ASSERT_EQ(Shell("mariadb-install-db --defaults-file=" + root_ + "my.ini --user=root --skip-test-db "
                            "--auth-root-authentication-method=socket --extra-file=" + root_ + "extra.sql 2>&1",
                        &out),
                  0)
            << out;
        pid_ = fork();
        if (pid_ == 0) {
            freopen("/dev/null", "w", stderr);
            const std::string defaults = "--defaults-file=" + root_ + "my.ini";
            execlp("mariadbd", "mariadbd", defaults.c_str(), "--user=root", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(Ready()) << ReadAll(Log());
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!root_.empty())
            fs::remove_all(root_);
    }

    std::string Log() const { return root_ + "mysql/data/mysql_error.log"; }

    // Waits until the server is ready for connections (true) or has ended (false), at most 60 s.
    bool Ready()
    {
        for (int i = 0; i < 1200; ++i) {
            if (ReadAll(Log()).find("ready for connections") != std::string::npos)
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits, at most 20 s, until the error log holds count lines with text.
    bool LogHolds(const std::string& text, size_t count)
    {
        for (int i = 0; i < 400; ++i) {
            if (CountOf(ReadAll(Log()), text) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A statement as the data folder's root, through the server's socket.
    int AsRoot(const std::string& sql, std::string* out = nullptr)
    {
        return Shell("mariadb --no-defaults -S " + root_ + "mysql/run/mysqld.sock -uroot -N -e \"" + sql + "\" 2>&1",
                     out);
    }
    // A client over TCP to 127.0.0.1, as the product and phpMyAdmin connect.
    int OverTcp(const std::string& user, const std::string& password, const std::string& sql, std::string* out)
    {
        return Shell("mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P" + std::to_string(port_) + " -u" + user +
                         (password.empty() ? "" : " -p" + password) + " -N -e \"" + sql + "\" 2>&1",
                     out);
    }

    std::string root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST_F(ProbeAccount, TenChecksLeaveNoAbortedConnectionWhereAGreetingAloneLeavesOne)
{
    const std::string aborted = "Aborted connection";
    ASSERT_EQ(CountOf(ReadAll(Log()), aborted), 0u);
    for (int i = 0; i < 10; ++i) {
        const MysqlGreeting check = ReadMysqlGreeting(port_, 20000, kMysqlProbeAccount);
        EXPECT_EQ(check.kind, MysqlGreeting::Kind::Handshake);
        EXPECT_EQ(check.signIn, MysqlGreeting::SignIn::Accepted) << check.signInError;
    }
    // The greeting read alone, last: once its line is in the log, the ten before it would be there too.
    EXPECT_EQ(ReadMysqlGreeting(port_, 20000).kind, MysqlGreeting::Kind::Handshake);
    ASSERT_TRUE(LogHolds(aborted, 1)) << ReadAll(Log());
    EXPECT_EQ(CountOf(ReadAll(Log()), aborted), 1u) << ReadAll(Log());
    EXPECT_EQ(CountOf(ReadAll(Log()), "qv_probe"), 0u) << ReadAll(Log());
}

TEST_F(ProbeAccount, TheAccountCanDoNothingAndADataFolderWithoutItStillAnswers)
{
    std::string out;
    EXPECT_NE(OverTcp("qv_probe", "", "CREATE DATABASE made_by_probe", &out), 0) << out;
    EXPECT_NE(out.find("Access denied"), std::string::npos) << out;
    ASSERT_EQ(AsRoot("SHOW DATABASES", &out), 0) << out;
    EXPECT_EQ(out.find("made_by_probe"), std::string::npos) << out;

    // An older data folder: no such account. The server refuses it, and the greeting still says it answers.
    ASSERT_EQ(AsRoot("DROP USER 'qv_probe'@'127.0.0.1'", &out), 0) << out;
    const MysqlGreeting check = ReadMysqlGreeting(port_, 20000, kMysqlProbeAccount);
    EXPECT_EQ(check.kind, MysqlGreeting::Kind::Handshake);
    EXPECT_EQ(check.signIn, MysqlGreeting::SignIn::Refused);
    EXPECT_EQ(check.signInError, 1045);
}

// The template's server takes a client of 127.0.0.1 for 'localhost': accounts made for either sign in over TCP.
// The root of a new data folder signs in only through the socket as the system's root, never over TCP.
TEST_F(ProbeAccount, AccountsForLocalhostSignInOverTcp)
{
    std::string out;
    ASSERT_EQ(OverTcp("local_user", "local_pw_1234", "SELECT CURRENT_USER()", &out), 0) << out;
    EXPECT_EQ(std::string(TrimControl(out)), "local_user@localhost");
    ASSERT_EQ(OverTcp("qv_probe", "", "SELECT CURRENT_USER()", &out), 0) << out;
    EXPECT_EQ(std::string(TrimControl(out)), "qv_probe@127.0.0.1");
    EXPECT_NE(OverTcp("root", "", "SELECT 1", &out), 0) << out;
}

} // namespace qv::e2e::probe
