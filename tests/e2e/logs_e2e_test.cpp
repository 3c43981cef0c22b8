// End to end: the servers' logs kept bounded with the real servers. Apache under a loop of requests on loopback
// with its logs piped through its rotation program at a small bound: the files stay within the bound and the
// lines kept are every request's, none missing. MySQL's error log moved aside at a Stop once past its bound, and
// quorvelctl logs reading both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/records.h"
#include "ctl/ctl.h"
#include "e2e_support.h"

namespace qv::e2e::logs {
namespace {

namespace fs = std::filesystem;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogsE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = env_.BuildOnFreePorts();
        apachePort_ = env_.apachePort;
        ASSERT_TRUE(failure.empty()) << failure;
        root_ = env_.root;
        // Small bounds: Apache's logs 1 MB a file, three files each; MySQL's error log 1 MB, two old ones kept.
        std::string ini = FileText(root_ + "runner/config.ini");
        ini = std::regex_replace(ini, std::regex(R"(\[apache\])"), "[apache]\nlogrotatemb = 1\nlogfiles = 3");
        ini = std::regex_replace(ini, std::regex(R"(\[mysql\])"), "[mysql]\nerrorlogmb = 1\nerrorlogkeep = 2");
        std::ofstream(root_ + "runner/config.ini", std::ios::binary | std::ios::trunc) << ini;
        platform_.exePath = root_ + "quorvel-panel";
        sandbox_.emplace();
        SetOs(&platform_);
        form_ = std::make_unique<TMainForm>();
        RunHandler([&] { form_->FormCreate(); });
        RunHandler([&] { form_->FormShow(); });
        ASSERT_TRUE(sandbox_->dialogs.errors.empty()) << sandbox_->dialogs.errors.front();
    }
    void TearDown() override
    {
        form_.reset();
        sandbox_.reset();
        SetOs(nullptr);
        EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running";
    }

    // quorvelctl in the environment; its standard output.
    std::string Ctl(const std::vector<std::string>& args, int& code)
    {
        std::ostringstream out, err;
        code = ctl::RunCtl(args, out, err);
        return out.str();
    }

    Environment env_;
    EnvPlatform platform_;
    std::optional<test::Sandbox> sandbox_;
    std::unique_ptr<TMainForm> form_;
    std::string root_;
    int apachePort_ = 0;
};

TEST_F(LogsE2e, ApacheRotationUnderARequestLoopKeepsEveryLineWithinTheBound)
{
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_EQ(ApacheConfig.Status, ServiceState::Running);

    // Each request names itself; the padding makes a line of about 330 bytes, so 12000 requests write about four
    // times the bound of one file.
    constexpr int kRequests = 12000;
    const std::string padding(280, 'p');
    int answered = 0;
    const auto loopStart = std::chrono::steady_clock::now();
    // Whatever the answer (the product's folder refuses unknown names), each request gets its line.
    ASSERT_GT(HttpGet(apachePort_, "/qv-req-0-" + padding).status, 0);
    for (int i = 1; i <= kRequests; ++i)
        answered += HttpGet(apachePort_, "/qv-req-" + std::to_string(i) + "-" + padding).status > 0 ? 1 : 0;
    EXPECT_EQ(answered, kRequests);
    const double loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();

    // The rotation program writes each line as it comes: the last request's line reaches the current file.
    const std::string current = root_ + "apache/logs/access.log";
    const std::string last = "/qv-req-" + std::to_string(kRequests) + "-";
    bool arrived = false;
    for (int i = 0; i < 200 && !arrived; ++i) {
        arrived = FileText(current).find(last) != std::string::npos;
        if (!arrived)
            usleep(50 * 1000);
    }
    ASSERT_TRUE(arrived) << "the last request's line did not reach " << current;

    // Within the bound: at most three files of a MB (each may pass it by the line that crossed it).
    long long total = 0;
    int files = 0;
    std::set<int> seen;
    const std::regex request(R"(/qv-req-(\d+)-)");
    for (const auto& entry : fs::directory_iterator(root_ + "apache/logs/rotated")) {
        if (entry.path().filename().string().rfind("access.log", 0) != 0)
            continue;
        ++files;
        total += static_cast<long long>(entry.file_size());
        const std::string text = FileText(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), request), end; it != end; ++it)
            seen.insert(std::stoi((*it)[1]));
    }
    EXPECT_LE(files, 3);
    EXPECT_LE(total, 3LL * (1024 * 1024 + 4096));
    // The oldest went; of what is kept none is missing, up to the last request.
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(*seen.begin(), 1) << "nothing was rotated away";
    EXPECT_EQ(*seen.rbegin(), kRequests);
    EXPECT_EQ(static_cast<int>(seen.size()), kRequests - *seen.begin() + 1) << "a request's line is missing";
    // The figures for the benchmark's report (bench/logs_bench.sh).
    std::fprintf(stderr,
                 "rotation figures: %d requests in %.1f s, %d files, %lld bytes (bound %d), lines of requests "
                 "%d to %d kept, %d missing\n",
                 kRequests, loopSeconds, files, total, 3 * 1024 * 1024, *seen.begin(), *seen.rbegin(),
                 kRequests - *seen.begin() + 1 - static_cast<int>(seen.size()));

    // quorvelctl reads the file being written, through the rotation's link.
    int code = -1;
    const std::string out = Ctl({"logs", "apache-access", "--lines", "1"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find(last), std::string::npos) << out;
}

TEST_F(LogsE2e, MysqlErrorLogPastItsBoundIsMovedAsideAtAStop)
{
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_EQ(MysqlConfig.Status, ServiceState::Running);
    const std::string log = root_ + "mysql/data/mysql_error.log";
    // The log passes its bound while the server runs (its own lines around the filler).
    {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        for (int i = 0; i < 20000; ++i)
            out << "filler line " << i << " of the test, making the log pass its bound of one megabyte\n";
    }
    ASSERT_TRUE(RunHandler([&] { form_->ButtonStopClick(); }));
    ASSERT_NE(MysqlConfig.Status, ServiceState::Running);
    // Moved aside whole, with the server's shutdown lines after the filler.
    const std::string old = FileText(log + ".1");
    EXPECT_NE(old.find("filler line 19999"), std::string::npos);
    EXPECT_NE(old.find("Shutdown complete"), std::string::npos);
    EXPECT_FALSE(fs::exists(log));

    // The next start writes a fresh log, which quorvelctl shows.
    ASSERT_TRUE(RunHandler([&] { form_->ButtonRunClick(); }));
    ASSERT_EQ(MysqlConfig.Status, ServiceState::Running);
    EXPECT_LT(fs::file_size(log), 1024u * 1024u);
    int code = -1;
    const std::string out = Ctl({"logs", "mysql-error", "--lines", "200"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.find("filler line"), std::string::npos) << out;
    EXPECT_NE(out.find("ready for connections"), std::string::npos) << out;
    ASSERT_TRUE(RunHandler([&] { form_->ButtonStopClick(); }));
}

} // namespace
} // namespace qv::e2e::logs
