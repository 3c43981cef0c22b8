// End to end: the scheduled backup with the real servers. quorvelctl backup --scheduled (as the systemd unit that
// backup --schedule on writes runs it) against a running
// environment whose database the test filled: the run is verified, its manifest holds the row counts and
// checksums the test reads from the source itself, the scratch server is gone after; a run with a wrong password
// is marked failed, counts for nothing, and status says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>

#include "ctl/exitcodes.h"
#include "e2e_support.h"

namespace qv::e2e {
namespace {

using nlohmann::json;

class BackupEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        mysqlPort_ = env_.mysqlPort;
        ASSERT_TRUE(failure.empty()) << failure;
        std::filesystem::create_directories(env_.root + "backups");
        std::string output;
        ASSERT_EQ(Shell(env_.root + "quorvelctl start --wait-ready --timeout 120", &output), ctl::ExitOk) << output;
    }
    void TearDown() override { EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running"; }

    json CtlJson(const std::string& arguments, int& code, const std::string& environment = "")
    {
        std::string output;
        code = Shell("( " + environment + env_.root + "quorvelctl " + arguments + " --json 2>/dev/null )", &output);
        json doc = json::parse(output, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << output;
        return doc;
    }
    // The run as the system's scheduler makes it: registered as a systemd user timer where no user manager runs
    // (a systemctl that refuses as it does then, first on the search path), and the unit's own command line run
    // by hand. Its --json answer, and its exit code in code.
    json RunAsTheTimerWould(int& code)
    {
        const std::string noSystemd = env_.root + "no-systemd/";
        std::filesystem::create_directories(noSystemd);
        {
            std::ofstream tool(noSystemd + "systemctl");
            tool << "#!/bin/sh\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n";
        }
        std::filesystem::permissions(noSystemd + "systemctl", std::filesystem::perms::owner_all);
        json doc = CtlJson("backup --schedule on", code,
                           "XDG_CONFIG_HOME=" + env_.root + "xdg PATH=" + noSystemd + ":$PATH ");
        EXPECT_EQ(doc["schedule"].value("result", ""), "units-only") << doc.dump(2);
        std::string execStart;
        {
            std::ifstream unit(env_.root + "xdg/systemd/user/" + doc["schedule"].value("name", "") + ".service");
            for (std::string line; std::getline(unit, line);)
                if (line.rfind("ExecStart=", 0) == 0)
                    execStart = line.substr(10);
        }
        EXPECT_EQ(execStart, "\"" + env_.root + "quorvelctl\" backup --scheduled --wait-lock 600");
        std::string output;
        code = execStart.empty() ? -1 : Shell("( " + execStart + " --json 2>/dev/null )", &output);
        doc = json::parse(output, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << output;
        return doc;
    }
    // SQL through the environment's client with the product's account; its output lines.
    std::string Sql(const std::string& sql) { return SqlIn(env_, mysqlPort_, sql); }
    static std::string SqlIn(const Environment& env, int port, const std::string& sql)
    {
        std::string output;
        const int code = Shell(env.root + "mysql/bin/mysql.exe --defaults-extra-file=" + env.root +
                                   "mysql/demo-account.cnf --protocol=TCP --host=127.0.0.1 --port=" +
                                   std::to_string(port) + " --batch --skip-column-names quorvel -e \"" + sql +
                                   "\"",
                               &output);
        EXPECT_EQ(code, 0) << sql << "\n" << output;
        return output;
    }
    static json CtlIn(const Environment& env, const std::string& arguments, int& code)
    {
        std::string output;
        code = Shell("( " + env.root + "quorvelctl " + arguments + " --json 2>/dev/null )", &output);
        json doc = json::parse(output, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << output;
        return doc;
    }
    static json Manifest(const std::string& file)
    {
        std::ifstream in(file);
        return json::parse(in, nullptr, false);
    }

    Environment env_;
    int apachePort_ = 0;
    int mysqlPort_ = 0;
};

TEST_F(BackupEnvironmentTest, AScheduledRunIsVerifiedAndAWrongPasswordFails)
{
    Sql("CREATE TABLE tasks (id INT PRIMARY KEY, title VARCHAR(40), due DATE) ENGINE=InnoDB;"
        "INSERT INTO tasks SELECT seq, CONCAT('task ', seq), '2026-12-01' + INTERVAL seq DAY FROM seq_1_to_1000;"
        "CREATE TABLE notes (body BLOB) ENGINE=Aria; INSERT INTO notes SELECT REPEAT('n', seq) FROM seq_1_to_250;"
        "CREATE TABLE empty_one (x INT);");
    const std::map<std::string, long long> rows = {
        {"quorvel.tasks", 1000}, {"quorvel.notes", 250}, {"quorvel.empty_one", 0}};
    std::map<std::string, long long> checksums;
    for (const auto& [table, count] : rows) {
        const std::string line = Sql("CHECKSUM TABLE " + table + " EXTENDED");
        checksums[table] = std::stoll(line.substr(line.find('\t') + 1));
    }

    int code = -1;
    json doc = RunAsTheTimerWould(code);
    ASSERT_EQ(code, ctl::ExitOk) << doc.dump(2);
    ASSERT_EQ(doc["backup"].value("state", ""), "verified") << doc.dump(2);
    const std::string name = doc["backup"].value("name", "");
    const json manifest = Manifest(env_.root + "backups/" + name + ".json");
    ASSERT_FALSE(manifest.is_discarded());
    EXPECT_GT(manifest.value("bytes", 0LL), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(env_.root + "backups/" + name + "/mysql.sql"));
    std::map<std::string, long long> seenRows, seenSums;
    for (const json& t : manifest["tables"]) {
        seenRows[t.value("table", "")] = t.value("rows", -1LL);
        seenSums[t.value("table", "")] = t.value("checksum", -1LL);
    }
    EXPECT_EQ(seenRows, rows);
    EXPECT_EQ(seenSums, checksums);
    // The scratch server is stopped and its folder removed (this environment's: another test's may be running).
    EXPECT_TRUE(ProcessesMentioning(env_.root + "mysql/backup-verify").empty());
    for (const auto& entry : std::filesystem::directory_iterator(env_.root + "mysql"))
        EXPECT_EQ(entry.path().filename().string().find("backup-verify"), std::string::npos) << entry.path();

    // A wrong password: failed with its reason, and the verified run stays the only good one.
    const std::string account = env_.root + "mysql/demo-account.cnf";
    std::string text;
    {
        std::ifstream in(account);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(account, std::ios::trunc);
        out << std::regex_replace(text, std::regex("password=.*"), "password=notTheRightOne123");
    }
    doc = CtlJson("backup --scheduled", code);
    EXPECT_EQ(code, ctl::ExitFailed) << doc.dump(2);
    EXPECT_EQ(doc["backup"].value("failure", ""), "wrong-password") << doc.dump(2);
    int verified = 0;
    for (const auto& entry : std::filesystem::directory_iterator(env_.root + "backups"))
        if (entry.path().extension() == ".json")
            verified += Manifest(entry.path().string()).value("state", "") == "verified";
    EXPECT_EQ(verified, 1);
    doc = CtlJson("status", code);
    EXPECT_EQ(doc["lastBackup"].value("health", ""), "failed") << doc.dump(2);
}

TEST_F(BackupEnvironmentTest, ARestoreBringsTheBackupBackHereAndInASecondEnvironment)
{
    Sql("CREATE TABLE tasks (id INT PRIMARY KEY, title VARCHAR(40)) ENGINE=InnoDB;"
        "INSERT INTO tasks SELECT seq, CONCAT('task ', seq) FROM seq_1_to_500;"
        "CREATE TABLE labels (name VARCHAR(20)) ENGINE=InnoDB; INSERT INTO labels VALUES ('a'), ('b');");
    const std::string tasksSum = Sql("CHECKSUM TABLE tasks EXTENDED");
    int code = -1;
    json doc = RunAsTheTimerWould(code);
    ASSERT_EQ(code, ctl::ExitOk) << doc.dump(2);
    const std::string name = doc["backup"].value("name", "");

    // Work after the backup, then the restore: the data as at the backup, the later work kept aside and named.
    Sql("INSERT INTO tasks VALUES (501, 'after the backup');");
    doc = CtlJson("restore " + name, code);
    EXPECT_EQ(code, ctl::ExitFailed) << "restored without being asked: " << doc.dump(2);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM tasks"), "501\n");
    doc = CtlJson("restore " + name + " --yes", code);
    ASSERT_EQ(code, ctl::ExitOk) << doc.dump(2);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM tasks"), "500\n");
    EXPECT_EQ(Sql("CHECKSUM TABLE tasks EXTENDED"), tasksSum);
    EXPECT_EQ(Sql("SELECT GROUP_CONCAT(name ORDER BY name) FROM labels"), "a,b\n");
    const std::string aside = doc["restore"].value("setAside", "");
    EXPECT_TRUE(std::filesystem::is_directory(aside + "/quorvel")) << aside;
    const json newer = doc["restore"]["newerInSetAside"];
    EXPECT_NE(std::find(newer.begin(), newer.end(), "quorvel/tasks"), newer.end()) << newer.dump();

    // A second environment (its own folder and ports) takes the same backup from the first one's folder.
    // Building an environment points this process's service state and PATH at it: the first one's come back
    // when the second is removed.
    const std::string state = getenv("QV_SERVICE_STATE") ? getenv("QV_SERVICE_STATE") : "";
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    struct Back {
        const std::string &state, &path;
        ~Back()
        {
            setenv("QV_SERVICE_STATE", state.c_str(), 1);
            setenv("PATH", path.c_str(), 1);
        }
    } back{state, path};
    Environment second;
    const int apache2 = FreePort(apachePort_ + 100), mysql2 = FreePort(mysqlPort_ + 100);
    ASSERT_TRUE(second.Build(apache2, mysql2).empty());
    std::string output;
    ASSERT_EQ(Shell(second.root + "quorvelctl start --wait-ready --timeout 120", &output), ctl::ExitOk) << output;
    doc = CtlIn(second, "restore " + env_.root + "backups/" + name + " --yes", code);
    EXPECT_EQ(code, ctl::ExitOk) << doc.dump(2);
    EXPECT_EQ(SqlIn(second, mysql2, "SELECT COUNT(*) FROM tasks"), "500\n");
    EXPECT_EQ(SqlIn(second, mysql2, "CHECKSUM TABLE tasks EXTENDED"), tasksSum);
    EXPECT_EQ(second.Remove(), 0u);
}

} // namespace
} // namespace qv::e2e
