// End to end: the panel's own handlers (the toolkit-free form) against Debian's Apache, MariaDB, PHP and
// phpMyAdmin, in an environment that scripts/build-env.sh assembles in a temporary folder. Each test has its
// own environment and its own service state folder (QV_SERVICE_STATE), runs in a private network namespace
// when it can (root), and stops and removes every service it started.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/dispatch.h"
#include "app/formdriver.h"
#include "app/mainformunit.h"
#include "app/statuspoll.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "e2e_support.h"
#include "services/logonstart.h"
#include "services/services.h"
#include "support/coverage.h"
#include "support/interface_thread.h"

namespace fs = std::filesystem;

namespace qv::e2e {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        privateNet_ = PrivateNetwork();
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        mysqlPort_ = env_.mysqlPort;
        ASSERT_TRUE(failure.empty()) << failure;
        root_ = env_.root;
        platform_.exePath = root_ + "quorvel-panel";
    }

    void TearDown() override
    {
        form_.reset();
        sandbox_.reset();
        SetOs(nullptr);
        // Stop and remove whatever the test left registered; nothing of the environment may still run.
        EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running";
    }

    // A panel start: fresh global state, the form created and shown as the front end does it.
    void StartPanel()
    {
        form_.reset();
        sandbox_.reset();
        sandbox_.emplace();
        SetOs(&platform_);
        form_ = std::make_unique<TMainForm>();
        RunHandler([&] { form_->FormCreate(); });
        RunHandler([&] { form_->FormShow(); });
    }

    void ClosePanel()
    {
        RunHandler([&] { form_->Close(); });
        ASSERT_TRUE(form_->Closed());
    }

    std::vector<std::string> Errors() const { return sandbox_->dialogs.errors; }

    std::string ServiceQuery(const std::string& name)
    {
        std::string out;
        Shell(root_ + "sc query " + name, &out);
        for (const char* word : {"START_PENDING", "STOP_PENDING", "RUNNING", "STOPPED", "1060"})
            if (out.find(word) != std::string::npos)
                return word;
        return "?: " + out;
    }

    bool WindowRunning() const
    {
        return !form_->ButtonRun.Enabled() && form_->ButtonVisit.Enabled() && form_->ButtonStop.Enabled();
    }
    bool WindowStopped() const
    {
        return form_->ButtonRun.Enabled() && !form_->ButtonVisit.Enabled() && !form_->ButtonStop.Enabled();
    }

    void ExpectProductPage(int apachePort, int mysqlPort)
    {
        HttpAnswer page = HttpGet(apachePort, "/");
        EXPECT_EQ(page.status, 200) << page.body;
        EXPECT_NE(page.body.find("Database connection OK"), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("port " + std::to_string(mysqlPort)), std::string::npos) << page.body;
    }

    // Wall time of a handler against what it cannot avoid: its child processes (the servers' own start
    // included, since net start returns when the server is ready) and its fixed pauses.
    void ReportTiming(const char* what, std::chrono::steady_clock::time_point since)
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
        long long floor = platform_.commandMs + platform_.sleepMs;
        fprintf(stderr, "%s: %lld ms; commands %lld ms + pauses %lld ms; ratio %.3f\n", what,
                static_cast<long long>(ms.count()), platform_.commandMs, platform_.sleepMs,
                floor > 0 ? static_cast<double>(ms.count()) / static_cast<double>(floor) : 0.0);
    }

    bool privateNet_ = false;
    int apachePort_ = 0;
    int mysqlPort_ = 0;
    Environment env_;
    std::string root_;
    EnvPlatform platform_;
    std::optional<test::Sandbox> sandbox_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(EnvironmentTest, StartUpShowsTheServersVersionsWritesTheConfigurationAndIsStopped)
{
    StartPanel();
    EXPECT_TRUE(Errors().empty()) << Errors().front();

    EXPECT_EQ(ApacheConfig.Version.rfind("Server version: Apache/2.4", 0), 0u) << ApacheConfig.Version;
    EXPECT_NE(MysqlConfig.Version.find("MariaDB"), std::string::npos) << MysqlConfig.Version;
    EXPECT_EQ(PhpConfig.Version.rfind("PHP 8", 0), 0u) << PhpConfig.Version;
    EXPECT_EQ(PhpmyadminConfig.Version.rfind("Version 5", 0), 0u) << PhpmyadminConfig.Version;
    const std::string& panel = MessagePanelText();
    for (const std::string* version : {&ApacheConfig.Version, &MysqlConfig.Version, &PhpConfig.Version})
        EXPECT_NE(panel.find(*version), std::string::npos) << panel;

    const std::string a = std::to_string(apachePort_), m = std::to_string(mysqlPort_);
    EXPECT_NE(ReadFile(root_ + "apache/conf/httpd.conf").find("\r\nListen " + a + "\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(root_ + "apache/conf/httpd.conf").find("DocumentRoot \"" + root_ + "quorvel\""),
              std::string::npos);
    EXPECT_NE(ReadFile(root_ + "mysql/my.ini").find("port=" + m + "\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(root_ + "php/php.ini").find("session.save_path = \"" + root_ + "tmp\""), std::string::npos);
    EXPECT_NE(ReadFile(root_ + "phpmyadmin/config.inc.php").find("['port'] = '" + m + "';"), std::string::npos);
    EXPECT_NE(ReadFile(root_ + "quorvel/config/my.php").find("$config->db->port = '" + m + "';"),
              std::string::npos);

    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "failed");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "failed");
    EXPECT_TRUE(WindowStopped());
    EXPECT_TRUE(form_->MenuItemBackup.Enabled());
    EXPECT_TRUE(form_->MenuItemInitBat.Enabled());
}

TEST_F(EnvironmentTest, RunServesTheProductKeepsRunningAfterCloseThenStopsAndUninstalls)
{
    auto startUp = std::chrono::steady_clock::now();
    StartPanel();
    ReportTiming("start-up", startUp);
    ASSERT_TRUE(Errors().empty()) << Errors().front();

    // Run: both services installed and started, the product answers through Apache, PHP and MariaDB.
    platform_.commandMs = platform_.sleepMs = 0;
    auto run = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ReportTiming("Run click to Running and the readiness lines", run);
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    // The Run ends with the readiness lines: the product, phpMyAdmin and MariaDB answer.
    const std::vector<std::string> lines = SplitLines(MessagePanelText());
    ASSERT_GE(lines.size(), 4u);
    const std::string address = "http://127.0.0.1:" + std::to_string(apachePort_) + "/";
    EXPECT_TRUE(lines[lines.size() - 4].ends_with(" is running. Click \"Open\" to use it.")) << MessagePanelText();
    EXPECT_EQ(lines[lines.size() - 3], "The product answers at " + address + ".") << MessagePanelText();
    EXPECT_EQ(lines[lines.size() - 2], "phpMyAdmin answers at " + address + "phpmyadmin.") << MessagePanelText();
    EXPECT_EQ(lines.back().rfind("MySQL answers on port " + std::to_string(mysqlPort_) + " (version ", 0), 0u)
        << MessagePanelText();
    EXPECT_NE(lines.back().find("MariaDB"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("(version 5.5.5-"), std::string::npos) << lines.back();
    EXPECT_EQ(ServiceQuery("apacheqv"), "RUNNING");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "RUNNING");
    EXPECT_EQ(EnglishStateWord(ApacheConfig.Status), "running");
    EXPECT_EQ(EnglishStateWord(MysqlConfig.Status), "running");
    ExpectProductPage(apachePort_, mysqlPort_);
    HttpAnswer admin = HttpGet(apachePort_, "/phpmyadmin/");
    EXPECT_EQ(admin.status, 200);
    EXPECT_NE(admin.body.find("phpMyAdmin"), std::string::npos);
    // The product's settings and the environment's secrets are not served.
    EXPECT_EQ(HttpGet(apachePort_, "/config/my.php").status, 403);

    RunHandler([&] { form_->ButtonVisitClick(); });
    RunHandler([&] { form_->MenuItemDatabaseClick(); });
    ASSERT_EQ(platform_.opened.size(), 2u);
    EXPECT_EQ(platform_.opened[0], "http://127.0.0.1:" + std::to_string(apachePort_) + "/");
    EXPECT_EQ(platform_.opened[1], "http://127.0.0.1:" + std::to_string(apachePort_) + "/phpmyadmin");
    // Opening phpMyAdmin names the file that holds the account to sign in with, and not what it holds.
    EXPECT_NE(MessagePanelText().find(root_ + "mysql/demo-account.cnf"), std::string::npos) << MessagePanelText();
    // Neither the launcher's readiness watch nor the panel's check left a connection dropped after the greeting.
    EXPECT_EQ(Count(ReadFile(root_ + "mysql/data/mysql_error.log"), "Aborted connection"), 0u)
        << ReadFile(root_ + "mysql/data/mysql_error.log");

    // Closing the panel leaves the services running; the next start finds them so at once.
    ClosePanel();
    EXPECT_EQ(ServiceQuery("apacheqv"), "RUNNING");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "RUNNING");
    StartPanel();
    ASSERT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_TRUE(WindowRunning());
    ExpectProductPage(apachePort_, mysqlPort_);

    // Stop: both stopped, nothing listens any more.
    ASSERT_TRUE(RunHandler([&] { form_->ButtonStopClick(); }));
    EXPECT_TRUE(WindowStopped()) << MessagePanelText();
    EXPECT_EQ(ServiceQuery("apacheqv"), "STOPPED");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "STOPPED");
    EXPECT_FALSE(Listening(apachePort_));
    EXPECT_FALSE(Listening(mysqlPort_));
    EXPECT_TRUE(ProcessesMentioning(root_).empty());

    // Uninstall: no registration left.
    ASSERT_TRUE(RunHandler([&] { form_->MenuItemUninstallServiceClick(); }));
    EXPECT_EQ(ServiceQuery("apacheqv"), "1060");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "1060");
    EXPECT_TRUE(WindowStopped());
}

TEST_F(EnvironmentTest, TakenPortsMoveBothServicesAndEveryFileFollows)
{
    if (!privateNet_)
        QV_SKIP_UNCOVERED("the port search starts at 80 and 3307: only in a network namespace of its own");
    WriteFile(root_ + "runner/config.user.json",
              "{ \"language\" : \"en\", \"apache\" : { \"port\" : " + std::to_string(apachePort_) +
                  " }, \"mysql\" : { \"port\" : " + std::to_string(mysqlPort_) + " }, \"AutoChangePort\" : true }\r\n");
    PortHolder apacheHolder(apachePort_), mysqlHolder(mysqlPort_);
    ASSERT_TRUE(apacheHolder.ok() && mysqlHolder.ok());

    StartPanel();
    ASSERT_TRUE(Errors().empty()) << Errors().front();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();

    // The searches start at 80 and at 3307 (the old ports are not the standard ones).
    const int apacheNew = ApacheConfig.Port, mysqlNew = MysqlConfig.Port;
    EXPECT_EQ(apacheNew, 80);
    EXPECT_EQ(mysqlNew, 3307);
    EXPECT_EQ(UserConfiguration.ApachePort, apacheNew);
    EXPECT_EQ(UserConfiguration.MysqlPort, mysqlNew);
    EXPECT_NE(ReadFile(root_ + "apache/conf/httpd.conf").find("\r\nListen " + std::to_string(apacheNew) + "\r\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(root_ + "mysql/my.ini").find("port=" + std::to_string(mysqlNew)), std::string::npos);
    EXPECT_NE(ReadFile(root_ + "quorvel/config/my.php").find("$config->db->port = '" + std::to_string(mysqlNew)),
              std::string::npos);
    ExpectProductPage(apacheNew, mysqlNew);

    // The user settings carry the new ports after the close.
    ClosePanel();
    std::string settings = ReadFile(root_ + "runner/config.user.json");
    EXPECT_NE(settings.find("\"port\" : " + std::to_string(apacheNew)), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"port\" : " + std::to_string(mysqlNew)), std::string::npos) << settings;
}

TEST_F(EnvironmentTest, BackupSavesDumpAndFilesAndScriptGenerationUsesThisMachinesAddress)
{
    StartPanel();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();

    // Backup: both markers reported, the month's folder holds the dump and the product's files.
    ASSERT_TRUE(RunHandler([&] { form_->MenuItemBackupClick(); }));
    const std::string month = root_ + "quorvel/backup/" + CurrentMonth();
    ASSERT_EQ(sandbox_->dialogs.questions.size(), 1u) << MessagePanelText();
    EXPECT_NE(sandbox_->dialogs.questions[0].find(CurrentMonth()), std::string::npos);
    EXPECT_EQ(MessagePanelText().find("Backup failed"), std::string::npos) << MessagePanelText();
    bool dump = false, files = false;
    for (const auto& entry : fs::directory_iterator(month)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(".sql"))
            dump = ReadFile(entry.path().string()).find("CREATE DATABASE") != std::string::npos;
        if (name.rfind("files_", 0) == 0)
            files = fs::exists(entry.path() / "index.php") && fs::exists(entry.path() / "config" / "my.php");
    }
    EXPECT_TRUE(dump);
    EXPECT_TRUE(files);
    for (const auto& entry : fs::directory_iterator(month))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();

    // Script generation: the start scripts appear in bin/ with this machine's address and the Apache port.
    std::string address = "127.0.0.1";
    if (privateNet_) {
        address = PrivateAddress;
    } else {
        std::string out;
        Shell(root_ + "ipconfig", &out);
        auto at = out.find("IPv4 Address");
        if (at != std::string::npos)
            address = out.substr(out.find(": ", at) + 2, out.find('\n', at) - out.find(": ", at) - 2);
    }
    ASSERT_TRUE(RunHandler([&] { form_->MenuItemInitBatClick(); }));
    EXPECT_TRUE(sandbox_->dialogs.messages.empty()) << sandbox_->dialogs.messages.front();
    std::string script = ReadFile(root_ + "quorvel/bin/start_cron.sh");
    EXPECT_NE(script.find("'http://" + address + ":" + std::to_string(apachePort_) + "/quorvel/'"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("'" + root_ + "php/php.exe'"), std::string::npos) << script;
    EXPECT_TRUE(fs::exists(root_ + "quorvel/bin/sync_mail.sh"));

    // The generated scripts reach the product at the address they were given. Only inside the test's own
    // network namespace: outside it that address belongs to the host's network.
    if (!privateNet_)
        QV_SKIP_UNCOVERED("another machine's view of the product: only in a network namespace of its own");
    std::string out;
    EXPECT_EQ(Shell(root_ + "quorvel/bin/start_cron.sh", &out), 0) << out;
    EXPECT_NE(out.find("cron: done"), std::string::npos) << out;
    // Another machine of the network (another source address) reaches the product at / and /quorvel/, but not
    // phpMyAdmin nor the product's settings; this machine reaches phpMyAdmin at its network address too.
    const int port = apachePort_;
    EXPECT_EQ(HttpGetFrom(OtherMachineAddress, PrivateAddress, port, "/quorvel/").status, 200);
    EXPECT_EQ(HttpGetFrom(OtherMachineAddress, PrivateAddress, port, "/").status, 200);
    EXPECT_EQ(HttpGetFrom(OtherMachineAddress, PrivateAddress, port, "/phpmyadmin/").status, 403);
    EXPECT_EQ(HttpGetFrom(OtherMachineAddress, PrivateAddress, port, "/quorvel/config/my.php").status, 403);
    EXPECT_EQ(HttpGetFrom(PrivateAddress, PrivateAddress, port, "/phpmyadmin/").status, 200);
    EXPECT_EQ(HttpGet(port, "/quorvel/backup/").status, 403);
}

// A port confirmed in the default-port dialog is the one the servers listen on after the next Run.
TEST_F(EnvironmentTest, PortsConfirmedInTheDialogReachTheServers)
{
    const int apacheNew = privateNet_ ? 18081 : FreePort(apachePort_ + 2);
    const int mysqlNew = privateNet_ ? 13307 : FreePort(apacheNew + 1);
    StartPanel();
    ASSERT_TRUE(Errors().empty()) << Errors().front();
    auto& dialog = form_->ConfigPortDialog;
    form_->MenuItem2Click();
    ASSERT_TRUE(dialog.Visible());
    dialog.Edit1.SetText(std::to_string(apacheNew));
    dialog.Edit2.SetText(std::to_string(mysqlNew));
    ASSERT_TRUE(RunHandler([&] { dialog.Button1Click(); }));

    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    EXPECT_EQ(ApacheConfig.Port, apacheNew);
    EXPECT_TRUE(Listening(apacheNew));
    EXPECT_FALSE(Listening(apachePort_));
    EXPECT_TRUE(Listening(mysqlNew));
    ExpectProductPage(apacheNew, mysqlNew);
    RunHandler([&] { form_->ButtonVisitClick(); });
    ASSERT_EQ(platform_.opened.size(), 1u);
    EXPECT_EQ(platform_.opened[0], "http://127.0.0.1:" + std::to_string(apacheNew) + "/");
    EXPECT_EQ(HttpGet(apacheNew, "/").status, 200);
}

// A backup ended by its bound says so and leaves nothing that looks like a backup: here the dump waits on a
// "database" that accepts connections and never answers, and the bound is one second.
TEST_F(EnvironmentTest, BackupEndedByItsBoundLeavesNoFileThatLooksWhole)
{
    const int silentPort = privateNet_ ? 13399 : FreePort(mysqlPort_ + 10);
    PortHolder silent(silentPort);
    ASSERT_TRUE(silent.ok());
    WriteFile(root_ + "runner/config.user.json", "{ \"language\" : \"en\", \"apache\" : { \"port\" : " +
                                                     std::to_string(apachePort_) + " }, \"mysql\" : { \"port\" : " +
                                                     std::to_string(silentPort) + " } }\r\n");
    std::ofstream(root_ + "runner/config.ini", std::ios::app) << "\n[product]\nbackuptimeout = 1\n";
    StartPanel();
    ASSERT_TRUE(Errors().empty()) << Errors().front();

    ASSERT_TRUE(RunHandler([&] { form_->MenuItemBackupClick(); }));
    const std::string& panel = MessagePanelText();
    EXPECT_NE(panel.find("The backup ran longer than its limit of 1 seconds and was ended."), std::string::npos)
        << panel;
    EXPECT_TRUE(sandbox_->dialogs.questions.empty());
    const std::string month = root_ + "quorvel/backup/" + CurrentMonth();
    if (fs::exists(month))
        for (const auto& entry : fs::directory_iterator(month)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with(".sql")) << name;
            EXPECT_FALSE(name.rfind("files_", 0) == 0 && !name.ends_with(".part")) << name;
        }
    EXPECT_TRUE(ProcessesMentioning(root_).empty()); // the bound ended the dump with the script
}

// A server that cannot start: the failure lines, the Stopped state, and nothing of that server left running.
TEST_F(EnvironmentTest, ApacheWhosePortIsHeldFailsAndMysqlIsNotTouched)
{
    PortHolder holder(apachePort_); // automatic port change is off
    ASSERT_TRUE(holder.ok());
    StartPanel();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    EXPECT_TRUE(WindowStopped());
    EXPECT_EQ(ServiceQuery("apacheqv"), "STOPPED");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "1060");
    EXPECT_TRUE(ProcessesMentioning(root_).empty());
    // Two attempts, each reported on a starting line of its own that names the service and its port.
    const std::string& panel = MessagePanelText();
    size_t attempts = 0;
    std::istringstream lines(panel);
    for (std::string line; std::getline(lines, line);)
        if (line.find("apacheqv") != std::string::npos && line.find(std::to_string(apachePort_)) != std::string::npos)
            ++attempts;
    EXPECT_EQ(attempts, 2u) << panel;
    // Below each failure: the exit code, the launcher's word from the service log, and who holds the port
    // (this test program); the configuration itself is sound.
    const std::string held =
        "Port " + std::to_string(apachePort_) + " is held by test_e2e (pid " + std::to_string(getpid()) + ").";
    EXPECT_EQ(Count(panel, "Service apacheqv did not start; exit code 1067."), 2u) << panel;
    EXPECT_EQ(Count(panel, "is already in use by another program"), 2u) << panel;
    EXPECT_EQ(Count(panel, held), 2u) << panel;
    EXPECT_EQ(Count(panel, "configuration check"), 0u) << panel;
}

// The user settings of these tests, with automatic port change on: a failure that is not the port's must not move
// the service to another port.
std::string AutoChangeSettings(int apachePort, int mysqlPort)
{
    return "{ \"language\" : \"en\", \"apache\" : { \"port\" : " + std::to_string(apachePort) +
           " }, \"mysql\" : { \"port\" : " + std::to_string(mysqlPort) + " }, \"AutoChangePort\" : true }\r\n";
}

// A broken line in Apache's template: the report carries the failed configuration check that names it, and
// since the port is not the cause, the start is not tried again on another port.
TEST_F(EnvironmentTest, ApacheWithABrokenTemplateLineShowsTheConfigurationCheck)
{
    std::string tmpl = ReadFile(root_ + "runner/res/apache/conf/httpd.conf");
    WriteFile(root_ + "runner/res/apache/conf/httpd.conf", tmpl + "NoSuchDirectiveQv on\n");
    WriteFile(root_ + "runner/config.user.json", AutoChangeSettings(apachePort_, mysqlPort_));
    StartPanel();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    EXPECT_TRUE(WindowStopped());
    EXPECT_EQ(ApacheConfig.Port, apachePort_);
    EXPECT_EQ(UserConfiguration.ApachePort, apachePort_);
    const std::string& panel = MessagePanelText();
    EXPECT_EQ(Count(panel, "Service apacheqv did not start; exit code"), 1u) << panel;
    EXPECT_EQ(Count(panel, "Apache's configuration check (httpd -t) failed:"), 1u) << panel;
    const auto check = panel.find("Apache's configuration check (httpd -t) failed:");
    EXPECT_NE(panel.find("NoSuchDirectiveQv", check), std::string::npos) << panel;
    EXPECT_EQ(Count(panel, " is held by "), 0u) << panel;
    EXPECT_TRUE(ProcessesMentioning(root_).empty());
}

TEST_F(EnvironmentTest, MysqlWithABrokenTemplateFailsWithoutAHalfMadeDataFolder)
{
    std::string tmpl = ReadFile(root_ + "runner/res/mysql/my.ini");
    WriteFile(root_ + "runner/res/mysql/my.ini", tmpl + "no_such_server_option_qv=1\n");
    WriteFile(root_ + "runner/config.user.json", AutoChangeSettings(apachePort_, mysqlPort_));
    StartPanel();
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    EXPECT_TRUE(WindowStopped());
    // Apache started first and is stopped again, so the Stopped window has nothing running behind it; MySQL
    // is stopped, its data folder not left half made.
    EXPECT_EQ(ServiceQuery("apacheqv"), "STOPPED");
    EXPECT_EQ(ServiceQuery("mysqlqv"), "STOPPED");
    EXPECT_FALSE(Listening(apachePort_));
    EXPECT_FALSE(fs::exists(root_ + "mysql/data"));
    EXPECT_FALSE(Listening(mysqlPort_));
    EXPECT_TRUE(ProcessesMentioning(root_).empty());
    // The report names the failing data folder set-up, from the service log.
    const std::string& panel = MessagePanelText();
    // The server names the unknown option, so the start is not tried again on another port.
    EXPECT_EQ(Count(panel, "Service mysqlqv did not start; exit code"), 1u) << panel;
    EXPECT_EQ(Count(panel, "the data folder could not be initialised"), 1u) << panel;
    EXPECT_EQ(MysqlConfig.Port, mysqlPort_);
    EXPECT_EQ(UserConfiguration.MysqlPort, mysqlPort_);
}

// ---- MySQL's data: snapshots, a server killed outright during writes, and damaged files the panel recovers from.

// The product's account over TCP on 127.0.0.1: sql's rows without headers, in the product's database.
std::string MariadbClient(const std::string& root, int port)
{
    return "mariadb --defaults-file=" + root + "mysql/demo-account.cnf -h 127.0.0.1 -P " + std::to_string(port) +
           " -N -B quorvel";
}
std::string Sql(const std::string& root, int port, const std::string& sql)
{
    std::string out;
    Shell(MariadbClient(root, port) + " -e \"" + sql + "\"", &out);
    return std::string(TrimControl(out));
}

// The environment's MariaDB server process (0 when none runs).
int MariadbPid(const std::string& root)
{
    for (int pid : ProcessesMentioning(root + "mysql/my.ini"))
        if (TrimControl(ReadFile("/proc/" + std::to_string(pid) + "/comm")) == "mariadbd")
            return pid;
    return 0;
}

// Changes bytes of a file in place.
void Patch(const std::string& path, long offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MysqlDataTest : public EnvironmentTest {
protected:
    bool WaitFor(const std::function<bool()>& done, int seconds = 60)
    {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            if (done())
                return true;
        return done();
    }

    // Inserts rows one by one from a client in the background (each insert acknowledged by a SELECT of its number
    // in acked.txt) and kills MariaDB outright once a hundred more were acknowledged. Returns the last number the
    // client saw acknowledged.
    long KillDuringWrites()
    {
        const std::string acked = root_ + "acked.txt";
        fs::remove(acked);
        Shell("( i=0; while [ $i -lt 1000000 ]; do i=$((i+1)); echo \"INSERT INTO t (v) VALUES ($i); SELECT $i;\";"
              " done | " +
              MariadbClient(root_, mysqlPort_) + " -n > " + acked + " 2>&1 ) </dev/null >/dev/null 2>&1 &");
        auto lines = [&] { return Count(ReadFile(acked), "\n"); };
        const size_t before = 100;
        EXPECT_TRUE(WaitFor([&] { return lines() >= before; })) << ReadFile(acked);
        const int pid = MariadbPid(root_);
        EXPECT_GT(pid, 0);
        if (pid > 0)
            kill(pid, SIGKILL);
        EXPECT_TRUE(WaitFor([&] { return ServiceQuery("mysqlqv") == "STOPPED"; }));
        // The client ends on the lost connection; what it saw acknowledged is final then.
        EXPECT_TRUE(WaitFor([&] { return ReadFile(acked).find("ERROR") != std::string::npos; })) << ReadFile(acked);
        long last = 0;
        for (const std::string& line : SplitLines(ReadFile(acked)))
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                last = std::atol(line.c_str());
        return last;
    }

    long Rows() { return std::atol(Sql(root_, mysqlPort_, "SELECT COUNT(*) FROM t").c_str()); }

    void Run()
    {
        ClearMessagePanel();
        ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    }
    void Stop()
    {
        ClearMessagePanel();
        ASSERT_TRUE(RunHandler([&] { form_->ButtonStopClick(); }));
        ASSERT_TRUE(WindowStopped()) << MessagePanelText();
    }
};

TEST_F(MysqlDataTest, SnapshotAtStopKilledServerComesBackDamagedFilesAreRecovered)
{
    StartPanel();
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    ASSERT_EQ(Sql(root_, mysqlPort_,
                  "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT) ENGINE=InnoDB; "
                  "INSERT INTO t (v) VALUES (0); SELECT COUNT(*) FROM t"),
              "1");

    // A clean stop through the panel is followed by a snapshot beside the data folder.
    auto stopAt = std::chrono::steady_clock::now();
    Stop();
    const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
    const std::string data = root_ + "mysql/data";
    std::vector<std::string> snapshots = Entries(data + ".snapshots", "2");
    ASSERT_EQ(snapshots.size(), 1u) << MessagePanelText();
    EXPECT_NE(MessagePanelText().find("Snapshot of MySQL's data taken: " + data + ".snapshots/" + snapshots[0]),
              std::string::npos)
        << MessagePanelText();
    EXPECT_TRUE(fs::exists(data + ".snapshots/" + snapshots[0] + "/quorvel/t.ibd"));
    EXPECT_TRUE(fs::exists(data + "/quorvel/t.ibd"));
    fprintf(stderr, "snapshot of the e2e data folder: %s (Stop with its snapshot: %.2f s)\n",
            MessagePanelText().substr(MessagePanelText().find("Snapshot of")).c_str(), stopSeconds);

    // Killed outright during writes: the next Run brings MySQL back by the server's own crash recovery, with
    // every row the client saw acknowledged; no question, no snapshot of the unclean folder.
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    for (int round = 0; round < 2; ++round) {
        const long acked = KillDuringWrites();
        Run();
        ASSERT_TRUE(WindowRunning()) << MessagePanelText();
        EXPECT_GE(Rows(), acked + 1) << "round " << round;
    }
    EXPECT_TRUE(sandbox_->dialogs.questions.empty());
    const long rows = Rows();
    Stop();

    // A privilege table marked as crashed whose last repair failed (the state's "changed" bits at byte 26 of
    // the Aria index file): the server will not start; the panel repairs it with aria_chk on a copy.
    const std::string priv = data + "/mysql/global_priv.MAI";
    const std::string state = ReadFile(priv).substr(26, 2);
    Patch(priv, 26, std::string{state[0], static_cast<char>(state[1] | 0x06)});
    sandbox_->dialogs.yesNoAnswers = {true};
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    std::string panel = MessagePanelText();
    EXPECT_NE(panel.find("MySQL's table mysql/global_priv is marked as crashed"), std::string::npos) << panel;
    ASSERT_EQ(sandbox_->dialogs.questions.size(), 1u);
    EXPECT_NE(sandbox_->dialogs.questions[0].find("aria_chk.exe"), std::string::npos);
    std::vector<std::string> aside = Entries(root_ + "mysql", "data.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(panel.find("kept as it was in " + root_ + "mysql/" + aside[0] + "; the repaired copy is in its place"),
              std::string::npos)
        << panel;
    EXPECT_EQ(Rows(), rows); // the repair keeps everything
    EXPECT_EQ(ReadFile(root_ + "mysql/" + aside[0] + "/mysql/global_priv.MAI").substr(26, 2)[1], state[1] | 0x06);
    Stop();

    // The redo log's first 4 KB zeroed (the server then finds no valid checkpoint): nothing of the server repairs
    // that, so the last snapshot (taken at the Stop just now) takes the data folder's place.
    Patch(data + "/ib_logfile0", 0, std::string(4096, '\0'));
    sandbox_->dialogs.questions.clear();
    sandbox_->dialogs.yesNoAnswers = {true};
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    panel = MessagePanelText();
    EXPECT_NE(panel.find("redo log (ib_logfile) or its checkpoint cannot be read"), std::string::npos) << panel;
    ASSERT_EQ(sandbox_->dialogs.questions.size(), 1u);
    EXPECT_NE(sandbox_->dialogs.questions[0].find("less than an hour old"), std::string::npos)
        << sandbox_->dialogs.questions[0];
    EXPECT_EQ(Entries(root_ + "mysql", "data.damaged-").size(), 2u);
    EXPECT_EQ(Rows(), rows); // the snapshot of the last clean stop holds every row
    // Three snapshots at most are kept, whatever was taken.
    EXPECT_LE(Entries(data + ".snapshots", "2").size(), 3u);
}

// The window follows the services between clicks, through the watch the program runs beside it: quorvelctl's
// stop and start and a MySQL server killed outright show without a click. Stop on a server that died before the
// window saw it says that it had already stopped.
TEST_F(MysqlDataTest, WindowFollowsQuorvelctlAndAKilledServer)
{
    StartPanel();
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    {
        test::ManualInterfaceThread ui;
        FormDriver driver(*form_, ui.Seam());
        StatusPoll poll(
            *form_, driver, ui.Seam(),
            StatusPoll::ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName, OsEnvironment.Location));
        auto seen = [&](bool running, const char* after) {
            const auto from = std::chrono::steady_clock::now();
            const bool ok = ui.PumpUntil([&] { return running ? WindowRunning() : WindowStopped(); }, nullptr, 10,
                                         std::chrono::seconds(60));
            fprintf(stderr, "window %s %.2f s after %s\n", running ? "Running" : "Stopped",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(), after);
            return ok;
        };
        std::string out;
        ClearMessagePanel();
        ASSERT_EQ(Shell(root_ + "quorvelctl stop 2>&1", &out), 0) << out;
        ASSERT_EQ(ServiceQuery("mysqlqv"), "STOPPED");
        EXPECT_TRUE(seen(false, "quorvelctl stop")) << MessagePanelText();
        EXPECT_NE(MessagePanelText().find("Service mysqlqv is no longer running"), std::string::npos)
            << MessagePanelText();

        ClearMessagePanel();
        ASSERT_EQ(Shell(root_ + "quorvelctl start --wait-ready 2>&1", &out), 0) << out;
        EXPECT_TRUE(seen(true, "quorvelctl start")) << MessagePanelText();
        EXPECT_NE(MessagePanelText().find("started outside the panel"), std::string::npos) << MessagePanelText();

        ClearMessagePanel();
        const int pid = MariadbPid(root_);
        ASSERT_GT(pid, 0);
        kill(pid, SIGKILL);
        EXPECT_TRUE(seen(false, "kill -9 of mysqld")) << MessagePanelText();
        // Not stopped by anybody: the alert says so, not the line of a stop made elsewhere.
        EXPECT_NE(MessagePanelText().find("Service mysqlqv stopped unexpectedly (exit code 1067)"), std::string::npos)
            << MessagePanelText();
        EXPECT_EQ(MessagePanelText().find("Service apacheqv is no longer running"), std::string::npos)
            << MessagePanelText();
    }

    // Without the watch: the window still says Running when Stop is clicked on a server that died.
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    const int pid = MariadbPid(root_);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return ServiceQuery("mysqlqv") == "STOPPED"; }));
    Stop();
    EXPECT_NE(MessagePanelText().find("Stopping service mysqlqv...had already stopped"), std::string::npos)
        << MessagePanelText();
}


// The watch's alert on the real servers: quorvelctl's stop, start and backup and the panel's own Stop and Run raise
// nothing; MySQL killed outright is said within two seconds in a line with the failure report and in a balloon,
// and, once the user chose it in the Service menu, the killed server is started again.
TEST_F(MysqlDataTest, AKilledServerRaisesTheAlertAndComesBackWhenChosenPlannedCyclesStayQuiet)
{
    StartPanel();
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    test::ManualInterfaceThread ui;
    FormDriver driver(*form_, ui.Seam());
    std::atomic<int> looks{0};
    const StatusPoll::Query query = StatusPoll::ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName,
                                                             OsEnvironment.Location, FolderLockFile());
    StatusPoll poll(*form_, driver, ui.Seam(), [&] {
        ObservedServices seen = query();
        ++looks;
        return seen;
    });
    // Two more looks applied after the event: one that may have begun before it, one wholly after.
    auto lookedTwice = [&] {
        const int from = looks;
        return ui.PumpUntil([&] { return looks >= from + 2 && !driver.Busy(); }, nullptr, 10,
                            std::chrono::seconds(60));
    };
    auto work = [&](const char* control) {
        EXPECT_TRUE(driver.Choose(control));
        return ui.PumpUntil([&] { return !driver.Busy(); }, nullptr, 10, std::chrono::seconds(120));
    };
    const std::string alert = "stopped unexpectedly";

    std::string out;
    ClearMessagePanel();
    // Two cycles here; bench/restart_figures.sh asks for more through QV_WATCH_CYCLES.
    const char* cyclesWanted = std::getenv("QV_WATCH_CYCLES");
    const int cycles = cyclesWanted ? std::max(1, std::atoi(cyclesWanted)) : 2;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ASSERT_EQ(Shell(root_ + "quorvelctl stop 2>&1", &out), 0) << out;
        ASSERT_TRUE(lookedTwice());
        ASSERT_EQ(Shell(root_ + "quorvelctl start --wait-ready 2>&1", &out), 0) << out;
        ASSERT_TRUE(lookedTwice());
        ASSERT_EQ(Shell(root_ + "quorvelctl backup 2>&1", &out), 0) << out;
        ASSERT_TRUE(lookedTwice());
        ASSERT_TRUE(work("ButtonStop")) << MessagePanelText();
        ASSERT_TRUE(lookedTwice());
        ASSERT_TRUE(work("ButtonRun")) << MessagePanelText();
        ASSERT_TRUE(WindowRunning()) << MessagePanelText();
        ASSERT_TRUE(lookedTwice());
    }
    EXPECT_EQ(MessagePanelText().find(alert), std::string::npos) << MessagePanelText();
    EXPECT_EQ(form_->Balloon().serial, 0);
    fprintf(stderr, "planned cycles (quorvelctl stop/start/backup, Stop/Run): %d, alerts: %zu\n", cycles,
            static_cast<std::size_t>(form_->Balloon().serial));

    // kill -9: the alert with the report from MySQL's own error log, and the balloon.
    ClearMessagePanel();
    int pid = MariadbPid(root_);
    ASSERT_GT(pid, 0);
    auto killedAt = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    ASSERT_TRUE(ui.PumpUntil([&] { return MessagePanelText().find(alert) != std::string::npos; }, nullptr, 10,
                             std::chrono::seconds(60)));
    fprintf(stderr, "kill -9 of mysqld to the panel's line: %.2f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count());
    std::string panel = MessagePanelText();
    EXPECT_NE(panel.find("Service mysqlqv stopped unexpectedly (exit code 1067): it was not asked to stop."),
              std::string::npos)
        << panel;
    EXPECT_NE(panel.find("The last lines of the server error log"), std::string::npos) << panel;
    EXPECT_EQ(panel.find("apacheqv stopped unexpectedly"), std::string::npos) << panel;
    EXPECT_EQ(form_->Balloon().serial, 1);
    EXPECT_NE(form_->Balloon().text.find("MySQL (mysqlqv) stopped unexpectedly."), std::string::npos);
    EXPECT_TRUE(WindowStopped());
    // The report is kept as the last failure report (quorvelctl and the Logs menu show it).
    EXPECT_NE(ReadFile(StartFailureReportFile()).find("stopped unexpectedly"), std::string::npos);

    // The user chooses restarts: the next kill -9 brings MySQL back by itself.
    ASSERT_TRUE(driver.Choose("MenuItemRestartOnFailure"));
    ASSERT_TRUE(UserConfiguration.RestartOnFailure);
    ASSERT_TRUE(work("ButtonRun")) << MessagePanelText();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();
    ASSERT_TRUE(lookedTwice());
    ClearMessagePanel();
    pid = MariadbPid(root_);
    ASSERT_GT(pid, 0);
    killedAt = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    ASSERT_TRUE(ui.PumpUntil([&] { return MessagePanelText().find("Service mysqlqv has been restarted.") !=
                                          std::string::npos && !driver.Busy(); },
                             nullptr, 10, std::chrono::seconds(120)))
        << MessagePanelText();
    fprintf(stderr, "kill -9 of mysqld to MySQL running again: %.2f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count());
    EXPECT_EQ(ServiceQuery("mysqlqv"), "RUNNING");
    EXPECT_NE(MariadbPid(root_), pid);
    EXPECT_TRUE(WindowRunning()) << MessagePanelText();
    EXPECT_NE(form_->Balloon().text.find("Restarting it."), std::string::npos);
}

// The panel started with the system, on the real environment: the Service menu's option writes the autostart entry
// that starts this environment's panel in the tray and removes it again; a panel started with "--tray --after-boot"
// waits for the services and says once what did not come back (MySQL stopped: its line with its log's last lines,
// the summary and the balloon), or, with both running, one line that all is well.
class AfterLogonTest : public MysqlDataTest {
protected:
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        MysqlDataTest::TearDown();
    }

    // A panel started as the logon entry starts it, with the watch beside it; returns the panel's text once the
    // check has said its last line.
    std::string StartedAtLogon()
    {
        StartPanel();
        form_->SetStartOptions(TMainForm::ParseStartArguments({"--tray", "--after-boot"}));
        form_->SetAfterLogonWait(3); // a stopped service is not waited for long here
        form_->ShowAtStart();
        EXPECT_EQ(form_->Presents(true), Presentation::InTray);
        ClearMessagePanel();
        test::ManualInterfaceThread ui;
        FormDriver driver(*form_, ui.Seam());
        StatusPoll poll(*form_, driver, ui.Seam(),
                        StatusPoll::ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName,
                                                 OsEnvironment.Location, FolderLockFile()));
        const bool said = ui.PumpUntil(
            [&] {
                const std::string& text = MessagePanelText();
                return !driver.Busy() && (text.find("After the system started, these did not come back") !=
                                              std::string::npos ||
                                          text.find("After the system started all is well") != std::string::npos);
            },
            nullptr, 10, std::chrono::seconds(180));
        EXPECT_TRUE(said) << MessagePanelText();
        return MessagePanelText();
    }
};

TEST_F(AfterLogonTest, TheEntryIsWrittenAndRemovedAndTheCheckSaysWhatDidNotComeBack)
{
    const std::string config = TempFolder("qvxdgXXXXXX");
    ASSERT_FALSE(config.empty());
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    StartPanel();
    Run();
    ASSERT_TRUE(WindowRunning()) << MessagePanelText();

    // The option: the entry names this environment's panel with the two arguments, and the choice is kept.
    const std::string entry = config + "/autostart/" + LogonStartName(root_) + ".desktop";
    ASSERT_TRUE(RunHandler([&] { form_->Click("MenuItemStartWithSystem"); }));
    EXPECT_NE(ReadFile(entry).find("\nExec=\"" + root_ + "quorvel-panel\" --tray --after-boot\n"), std::string::npos)
        << ReadFile(entry) << MessagePanelText();
    EXPECT_NE(ReadFile(root_ + "runner/config.user.json").find("\"StartWithSystem\" : true"), std::string::npos)
        << ReadFile(root_ + "runner/config.user.json");
    ASSERT_TRUE(RunHandler([&] { form_->Click("MenuItemStartWithSystem"); }));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(UserConfiguration.StartWithSystem);
    ClosePanel();

    // MySQL did not come back (stopped, as a start at boot that failed leaves it).
    std::string out;
    ASSERT_EQ(Shell(root_ + "net stop mysqlqv 2>&1", &out), 0) << out;
    std::string panel = StartedAtLogon();
    EXPECT_NE(panel.find("Service mysqlqv is not running after the system started (stopped)."), std::string::npos)
        << panel;
    EXPECT_NE(panel.find("The last lines of the server error log"), std::string::npos) << panel;
    EXPECT_EQ(SplitLines(panel).back(),
              "After the system started, these did not come back: MySQL (mysqlqv). The lines above say why.")
        << panel;
    EXPECT_EQ(form_->Balloon().serial, 1);
    EXPECT_EQ(form_->Balloon().text, "After the system started, these did not come back: MySQL (mysqlqv).");
    EXPECT_NE(ReadFile(StartFailureReportFile()).find("not running after the system started"), std::string::npos);
    ClosePanel();

    // Both running: one line, no balloon.
    ASSERT_EQ(Shell(root_ + "net start mysqlqv 2>&1", &out), 0) << out;
    panel = StartedAtLogon();
    std::vector<std::string> said;
    for (const std::string& line : SplitLines(panel))
        if (line.find("After the system started") != std::string::npos || line.find("answered") != std::string::npos ||
            line.find("did not") != std::string::npos)
            said.push_back(line);
    EXPECT_EQ(said, std::vector<std::string>{"After the system started all is well: the services run, and the "
                                             "product, phpMyAdmin and MySQL answer."})
        << panel;
    EXPECT_EQ(form_->Balloon().serial, 0);
}

} // namespace
} // namespace qv::e2e
