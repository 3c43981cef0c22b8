// End to end: what a colleague's PC on the local network reaches of a running environment. The colleague is a
// network namespace of its own, joined to the test's namespace by a veth pair, so its questions come from another
// address over a real link, as they would from another machine. The default environment serves the product and
// refuses everything else; a seeded misconfiguration of the templates opens things up, and quorvelctl exposure
// names each with what to change.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ctl/exitcodes.h"
#include "e2e_support.h"
#include "support/coverage.h"

namespace qv::e2e {
namespace colleague_test {

using nlohmann::json;

// The test's end of the link and the colleague's, in a documentation network of their own.
constexpr const char* kPanelAddress = "198.51.100.1";
constexpr const char* kColleagueAddress = "198.51.100.2";
constexpr const char* kPanelLink = "qvpanel0";

// Another machine: a network namespace made by a thread of its own and kept by a descriptor; the link to it
// carries the test namespace's default route, as a LAN adapter does. Each question runs
// on a short-lived thread that joins that namespace, so its sockets live there.
class Colleague {
public:
    ~Colleague()
    {
        if (fd_ >= 0) {
            Shell(std::string("ip link del ") + kPanelLink); // both ends of the pair go
            close(fd_);
        }
    }

    // Makes the namespace and the link; empty on success, otherwise why not.
    std::string Make()
    {
        std::promise<long> made;
        std::promise<bool> linked;
        std::string why;
        std::thread maker([&] {
            if (unshare(CLONE_NEWNET) != 0) {
                made.set_value(-1);
                return;
            }
            made.set_value(syscall(SYS_gettid));
            if (!linked.get_future().get())
                return;
            std::string out;
            if (Shell(std::string("ip link set lo up && ip addr add ") + kColleagueAddress +
                          "/24 dev qvpeer0 && ip link set qvpeer0 up",
                      &out) != 0)
                why = "the colleague's end of the link: " + out;
            else
                fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        });
        const long tid = made.get_future().get();
        std::string out;
        bool ok = tid > 0 && Shell(std::string("ip link add ") + kPanelLink +
                                       " type veth peer name qvpeer0 netns " + std::to_string(tid) +
                                       " && ip addr add " + kPanelAddress + "/24 dev " + kPanelLink +
                                       " && ip link set " + kPanelLink + " up && ip route add default via " +
                                       kColleagueAddress,
                                   &out) == 0;
        if (tid > 0)
            linked.set_value(ok);
        maker.join();
        if (tid <= 0)
            return "no network namespace for the colleague";
        if (!ok)
            return "no veth pair: " + out;
        return fd_ >= 0 ? why : "the colleague's namespace: " + why;
    }

    template <class F>
    auto Ask(F question) -> decltype(question())
    {
        decltype(question()) answer{};
        std::thread asker([&] {
            if (setns(fd_, CLONE_NEWNET) == 0)
                answer = question();
        });
        asker.join();
        return answer;
    }

    int Get(int port, const std::string& path)
    {
        return Ask([&] { return HttpGetFrom("", kPanelAddress, port, path).status; });
    }
    // Whether a TCP connection to the panel's machine at port is accepted (bounded by 10 seconds).
    bool Connects(int port)
    {
        return Ask([&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            timeval tv{10, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, kPanelAddress, &to.sin_addr);
            const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            close(fd);
            return accepted;
        });
    }

private:
    int fd_ = -1;
};

class ExposureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateNetwork())
            QV_SKIP_UNCOVERED("needs root and network namespaces: a colleague's PC on a veth link");
        const std::string why = colleague_.Make();
        if (!why.empty())
            QV_SKIP_UNCOVERED("a colleague's network namespace and veth link could not be made: " + why);
        const std::string failure = env_.Build(18080, 13306);
        ASSERT_TRUE(failure.empty()) << failure;
        product_ = env_.root + "quorvel/";
        // What a product keeps beside its code, one of each kind, and an ordinary folder without an index page.
        for (const char* folder : {"backup/202612", "bin", "tmp", "logs", ".git", "docs"})
            std::filesystem::create_directories(product_ + folder);
        for (const char* file : {"backup/202612/db.zip", "bin/job.sh", "tmp/sess_1", "logs/app.txt", ".git/HEAD",
                                 ".env", "dump.sql", "index.php.bak", "settings.ini", "docs/readme.txt"})
            std::ofstream(product_ + file) << "private " << file << "\n";
    }
    void TearDown() override { EXPECT_EQ(env_.Remove(), 0u) << "processes of the environment still running"; }

    int Ctl(const std::string& arguments, std::string& output)
    {
        return Shell(env_.root + "quorvelctl " + arguments + " 2>/dev/null", &output);
    }
    json Exposure(int& code)
    {
        std::string output;
        code = Ctl("exposure --json", output);
        json doc = json::parse(output, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << output;
        return doc.is_discarded() ? json::object() : doc.value("exposure", json::object());
    }
    // The item whose "what" holds text (null when none).
    static json Item(const json& exposure, const std::string& text)
    {
        for (const json& item : exposure.value("items", json::array()))
            if (item.value("what", "").find(text) != std::string::npos)
                return item;
        return nullptr;
    }

    Colleague colleague_;
    Environment env_;
    std::string product_;
};

// The expected matrix: the product answers the colleague; phpMyAdmin, MySQL, the product's config, backup, bin,
// temporary and log folders, dot-files, dumps, backups, settings, listings and server-status do not. The check
// run on the panel's machine agrees: nothing reachable that should not be, and the dump lying in the web folder
// is named all the same.
TEST_F(ExposureTest, DefaultEnvironmentServesTheColleagueOnlyTheProduct)
{
    std::string output;
    ASSERT_EQ(Ctl("start --wait-ready --timeout 120", output), ctl::ExitOk) << output;
    const int port = env_.apachePort;

    EXPECT_EQ(colleague_.Get(port, "/quorvel/"), 200);
    EXPECT_EQ(colleague_.Get(port, "/"), 200);
    EXPECT_EQ(colleague_.Get(port, "/quorvel/docs/readme.txt"), 200); // ordinary files are served
    for (const char* path :
         {"/phpmyadmin/", "/quorvel/config/my.php", "/quorvel/config/", "/quorvel/backup/202612/db.zip",
          "/quorvel/bin/job.sh", "/quorvel/tmp/sess_1", "/quorvel/logs/app.txt", "/quorvel/.git/HEAD",
          "/quorvel/.env", "/quorvel/dump.sql", "/quorvel/DUMP.SQL", "/quorvel/index.php.bak",
          "/quorvel/settings.ini", "/quorvel/docs/", "/server-status", "/phpmyadmin/config.inc.php"}) {
        const int status = colleague_.Get(port, path);
        EXPECT_TRUE(status == 403 || status == 404) << path << " answered " << status;
    }
    EXPECT_FALSE(colleague_.Connects(env_.mysqlPort)) << "MySQL answers the network";
    EXPECT_TRUE(colleague_.Connects(port));

    int code = -1;
    const json exposure = Exposure(code);
    EXPECT_EQ(code, ctl::ExitOk) << exposure.dump(1);
    EXPECT_EQ(exposure.value("problems", -1), 0) << exposure.dump(1);
    // Asked at the address colleagues are given: the link that carries the default route, not loopback's extra
    // addresses listed before it.
    EXPECT_EQ(exposure.value("address", ""), kPanelAddress);
    EXPECT_TRUE(Item(exposure, "/quorvel/").value("reachable", false)) << exposure.dump(1);
    EXPECT_FALSE(Item(exposure, "(MySQL)").value("reachable", true)) << exposure.dump(1);
    EXPECT_FALSE(Item(exposure, "/quorvel/config/my.php").value("reachable", true)) << exposure.dump(1);
    EXPECT_NE(Item(exposure, "/quorvel/dump.sql").value("note", "").find("move it out"), std::string::npos)
        << exposure.dump(1);
}

// Misconfigurations seeded in the templates: MySQL bound to every address, phpMyAdmin granted to all, directory
// listings on (the option and its module) and an alias to MySQL's data folder. The colleague reaches what they open, and the check names each
// with the change that closes it again.
TEST_F(ExposureTest, SeededMisconfigurationsAreEachNamedWithWhatToChange)
{
    const std::string apache = env_.root + "runner/res/apache/conf/httpd.conf";
    const std::string mysql = env_.root + "runner/res/mysql/my.ini";
    const auto edit = [](const std::string& file, const std::string& from, const std::string& to) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << file << " holds no " << from;
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::trunc) << text;
    };
    edit(mysql, "bind-address=127.0.0.1", "bind-address=0.0.0.0");
    edit(apache, "    Require local\n", "    Require all granted\n");
    edit(apache, "<Directory \"%PRODUCT_WEBROOT%\">\n    Options FollowSymLinks",
         "<Directory \"%PRODUCT_WEBROOT%\">\n    Options Indexes FollowSymLinks");
    std::ofstream(apache, std::ios::app) << "\nLoadModule autoindex_module modules/mod_autoindex.so\n"
                                            "Alias /dbfiles \"%APP_LOCATION%mysql/data\"\n"
                                            "<Directory \"%APP_LOCATION%mysql/data\">\n    Require all granted\n"
                                            "</Directory>\n";

    std::string output;
    ASSERT_EQ(Ctl("start --wait-ready --timeout 120", output), ctl::ExitOk) << output;
    const int port = env_.apachePort;
    EXPECT_TRUE(colleague_.Connects(env_.mysqlPort));
    EXPECT_EQ(colleague_.Get(port, "/phpmyadmin/"), 200);
    EXPECT_EQ(colleague_.Get(port, "/quorvel/docs/"), 200);

    int code = -1;
    const json exposure = Exposure(code);
    EXPECT_EQ(code, ctl::ExitFailed) << exposure.dump(1);
    struct Named {
        const char* what;   // in the item's "what"
        const char* change; // in its "change"
    };
    for (const Named& named : {Named{"(MySQL)", "bind-address=127.0.0.1"}, Named{"/phpmyadmin/", "Require local"},
                               Named{"Options Indexes", "Remove Indexes"}, Named{"/dbfiles/", "mysql/data"}}) {
        const json item = Item(exposure, named.what);
        ASSERT_FALSE(item.is_null()) << named.what << "\n" << exposure.dump(1);
        EXPECT_TRUE(item.value("reachable", false)) << item.dump();
        EXPECT_FALSE(item.value("meant", true)) << item.dump();
        EXPECT_NE(item.value("change", "").find(named.change), std::string::npos) << item.dump();
    }
    EXPECT_GE(exposure.value("problems", 0), 4) << exposure.dump(1);

    // The failure report carries the same judgement, from the files alone: a start that fails says it too.
    ASSERT_EQ(Ctl("stop", output), ctl::ExitOk) << output;
    std::ofstream(apache, std::ios::app) << "\nQvNoSuchDirective on\n";
    Ctl("start", output);
    ASSERT_EQ(Ctl("report", output), ctl::ExitOk) << output;
    EXPECT_NE(output.find("to change:"), std::string::npos) << output;
    EXPECT_NE(output.find("(MySQL)"), std::string::npos) << output;
}

} // namespace colleague_test
} // namespace qv::e2e
