// Port rewriting of large files, regeneration of every configuration file from full-size templates, and a port
// search across 200 taken ports.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"

namespace {

// The full-size httpd.conf and my.ini templates beside this file.
const std::filesystem::path DataDir = std::filesystem::path(__FILE__).parent_path() / "data" / "services";

// Opens in binary mode, so the template reaches the folder byte for byte, with its line endings as
// they are.
std::string ReadData(const char* name)
{
    std::ifstream f(DataDir / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A program folder under the system's temporary folder with the templates and the product's settings file.
class BenchFolder : public qv::bench::BenchDir {
public:
    // Each benchmark builds its own folder from the full-size httpd.conf and my.ini and from short
    // php.ini and phpMyAdmin texts that carry the %MYSQL_PORT% placeholder. The product's my.php
    // starts with port 3306.
    BenchFolder() : BenchDir("qvbench-services-")
    {
        Write("runner/res/apache/conf/httpd.conf", ReadData("httpd.conf"));
        Write("runner/res/mysql/my.ini", ReadData("my.ini"));
        Write("runner/res/php/php.ini", "[PHP]\nextension_dir = \"%APP_LOCATION%php/ext\"\n"
                                        "mysqli.default_port = %MYSQL_PORT%\npdo_mysql.default_socket=\n");
        Write("runner/res/phpmyadmin/config.inc.php",
              "<?php\n$i = 1;\n$cfg['Servers'][$i]['host'] = '127.0.0.1';\n$cfg['Servers'][$i]['port'] = "
              "'%MYSQL_PORT%';\n$cfg['Servers'][$i]['auth_type'] = 'cookie';\n");
        Write("quorvel/config/my.php", "<?php\n$config->db->host = '127.0.0.1';\n$config->db->port = '3306';\n");
        // The generated files' folders.
        for (const char* folder : {"php", "apache/conf", "mysql", "phpmyadmin"})
            std::filesystem::create_directories(Folder() + folder);

        // The records are reset before the locations are set, and both happen before the paths are
        // resolved. This way every benchmark starts from the same records, which point at this
        // folder.
        qv::ResetRecords();
        qv::OsEnvironment.Location = Folder();
        qv::OsEnvironment.RunnerLocation = Folder() + "runner/";
        qv::ResolvePhpPaths();
        qv::ResolveApachePaths();
        qv::ResolveMysqlPaths();
        qv::ResolvePhpmyadminPaths();
        qv::ResolveProductPaths();
        qv::ApacheConfig.Port = 80;
        // 3307 differs from the 3306 written into my.php.
        qv::MysqlConfig.Port = 3307;
    }
    // Resets the records again so that the next benchmark inherits none of this folder's paths or
    // ports.
    ~BenchFolder() { qv::ResetRecords(); }
};

void BM_UpdateConfigPort_10000Lines(benchmark::State& state)
{
    BenchFolder folder;
    std::string text = "<?php\n";
    for (int i = 1; text.size() < 10'000 * 40 && i < 10'000; ++i)
        text += i % 100 == 0 ? "$config->db" + std::to_string(i) + "->port = '3306';\n"
                             : "$config->setting" + std::to_string(i) + " = 'value of the setting';\n";
    // Replaces the constructor's short my.php with the large text.
    const std::string file = folder.Write("quorvel/config/my.php", text);
    for (auto _ : state)
        qv::UpdateConfigPort(qv::MysqlConfig, file);
    // Reports throughput as the file's full size for each call.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpdateConfigPort_10000Lines)->Unit(benchmark::kMillisecond);

void BM_UpdateConfigPort_1MBLine(benchmark::State& state)
{
    BenchFolder folder;
    // One single line in which the port assignment follows a value of 1,048,576 characters.
    const std::string text = "$config->db->name = '" + std::string(1 << 20, 'x') + "'; $config->db->port = '3306';\n";
    const std::string file = folder.Write("quorvel/config/my.php", text);
    for (auto _ : state)
        qv::UpdateConfigPort(qv::MysqlConfig, file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpdateConfigPort_1MBLine)->Unit(benchmark::kMillisecond);

void BM_FixAllConfigFiles(benchmark::State& state)
{
    BenchFolder folder;
    // Each iteration regenerates the whole set of configuration files from the templates.
    for (auto _ : state)
        qv::FixAllConfigFiles();
}
BENCHMARK(BM_FixAllConfigFiles)->Unit(benchmark::kMillisecond);

// Ports 80 to 279 taken; every other probe finds a free port at once.
class TakenPorts : public qv::Platform {
public:
    std::set<int> busy;
    // Running any process fails with an AppError, so only the port probes below take part.
    qv::ProcessOutput RunProcess(const std::string& line, const std::string&, bool, int) override
    {
        throw qv::AppError("Failed to execute " + line + " : 2");
    }
    void SleepMs(int) override {}
    bool ConnectLoopback(int port, int, bool& socketError) override
    {
        socketError = false;
        // A port counts as taken when something answers on it. socketError is always cleared, so
        // no probe reports a socket error.
        return busy.count(port) > 0;
    }
    // The taken ports answer on the loopback address; every port can be bound.
    int TryListenAnyAddress(int, bool) override { return 0; }
    int TryListenAt(int, const std::string&) override { return 0; }
    qv::PortHolderInfo FindPortHolder(int) override { return {}; }
    std::vector<qv::PortHolderInfo> FindFileHolders(const std::vector<std::string>&) override { return {}; }
    bool EndProcess(int, const std::string&, int) override { return false; }
    bool ConcurrentProcesses() const override { return false; }
    bool OpenAddress(const std::string&) override { return true; }
    void ConsoleOpen() override {}
    void ConsoleWrite(const std::string&) override {}
    std::string ExecutablePath() override { return {}; }
    // The clock never advances.
    double Now() override { return 0; }
    bool Elevated() override { return true; }
};

void BM_PortSearch_200Taken(benchmark::State& state)
{
    BenchFolder folder;
    TakenPorts os;
    // 200 taken ports: 80 through 279.
    for (int p = 80; p < 280; ++p)
        os.busy.insert(p);
    // Installs the fake platform. It is removed again below, before os goes out of scope.
    qv::SetOs(&os);
    // Lets ChooseServicePort move Apache off a taken port instead of stopping at it.
    qv::UserConfiguration.AutoChangePort = true;
    for (auto _ : state) {
        // Reset on every iteration so that each search starts again at 80, not at the port found
        // last time.
        qv::ApacheConfig.Port = 80;
        // Probes 80 to 280, then regenerates httpd.conf with the new port.
        benchmark::DoNotOptimize(qv::ChooseServicePort(qv::ApacheConfig, false).port);
        // Keeps the search's messages from piling up across iterations.
        qv::ClearMessagePanel();
    }
    qv::SetOs(nullptr);
}
BENCHMARK(BM_PortSearch_200Taken)->Unit(benchmark::kMillisecond);

} // namespace
