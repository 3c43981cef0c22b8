// Real faults injected into real files: a full disk and a read-only file system under every write the panel
// makes, a process killed at random points of a save loop, and files of long lines, NUL bytes and invalid
// UTF-8. Whatever happens, every file is either its old or its new self, and the user gets the usual error.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/records.h"
#include "core/settings.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "services/mysqldata.h"
#include "support/coverage.h"
#include "support/cputime.h"
#include "support/fakes.h"
#include "support/servers.h"
#include "support/smalldisk_posix.h"

namespace qv::test {
namespace {

// Every file of a folder tree, to show that no temporary file was left behind.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (e->d_type == DT_DIR)
                for (const auto& inner : Listing(folder + name + "/"))
                    names.push_back(name + "/" + inner);
            else
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A program folder on the small disk: templates, generated files, the product's settings and the user's.
struct Environment {
    Sandbox sb;
    TempDir dir;

    void Write()
    {
        dir.Write("runner/config.ini", "[debug]\nmode = 1\n");
        dir.Write("runner/config.user.json", "{\"apache\": {\"port\": 8080}, \"note\": \"old\"}");
        dir.Write("runner/res/php/php.ini", "port = %MYSQL_PORT%\n");
        dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
        dir.Write("runner/res/mysql/my.ini", "port=%MYSQL_PORT%\n");
        dir.Write("runner/res/phpmyadmin/config.inc.php", "$cfg['Servers'][$i]['port'] = '%MYSQL_PORT%';\n");
        for (const char* file : {"php/php.ini", "apache/conf/httpd.conf", "mysql/my.ini", "phpmyadmin/config.inc.php"})
            dir.Write(file, std::string("old ") + file + "\r\n");
        dir.Write("quorvel/config/my.php", "<?php\n$config->db->port = '3306';\n");
        // The folder's lock file, as the first piece of work or save leaves it (it holds no data).
        dir.Write("runner/quorvel.lock", "");
        sb.os.exePath = dir.path() + "panel";
        LoadConfig();
        ResolveRecordsAt(dir.path());
    }

    // Every write of the panel, on a disk that takes none: each gives its error, and nothing changed.
    void ExpectNothingLost(const char* fault)
    {
        SCOPED_TRACE(fault);
        const std::vector<std::string> before = Listing(dir.path());
        std::vector<std::string> contents;
        for (const auto& name : before)
            contents.push_back(dir.Read(name));

        UserConfiguration.ApachePort += 1;
        try {
            SaveConfig();
            ADD_FAILURE() << "the settings save reported no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.Text(), "Unable to create file \"" + OsEnvironment.UserConfigFile + "\"");
        }

        ApacheConfig.Port += 1; // every file would change
        MysqlConfig.Port += 1;
        for (const auto& [src, dest] :
             {std::pair{PhpConfig.ConfigTemplate, PhpConfig.ConfigFile},
              std::pair{ApacheConfig.ConfigTemplate, ApacheConfig.ConfigFile},
              std::pair{MysqlConfig.ConfigTemplate, MysqlConfig.ConfigFile},
              std::pair{MysqlConfig.PhpmyadminConfigTemplate, MysqlConfig.PhpmyadminConfigFile}}) {
            try {
                FixConfigFile(src, dest);
                ADD_FAILURE() << dest << ": no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.Text(), "Unable to create file \"" + dest + "\"");
            }
        }
        sb.os.console.clear();
        UpdateConfigPort(Server("mysqlqv"), ProductSystemConfig.MyConfigFile);
        EXPECT_NE(sb.os.console.find("   Can not open file."), std::string::npos);

        EXPECT_EQ(Listing(dir.path()), before) << "a temporary file was left behind";
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == "runner/debug.log") // a log is appended to where it can be: its old lines stay
                EXPECT_EQ(dir.Read(before[i]).rfind(contents[i], 0), 0u) << before[i];
            else
                EXPECT_EQ(dir.Read(before[i]), contents[i]) << before[i];
        }
    }

    // Once the disk takes writes again, the same calls succeed.
    void ExpectRecovery()
    {
        EXPECT_NO_THROW(SaveConfig());
        EXPECT_NO_THROW(FixAllConfigFiles());
        EXPECT_EQ(dir.Read("apache/conf/httpd.conf"), "Listen " + std::to_string(ApacheConfig.Port) + "\r\n");
        EXPECT_EQ(dir.Read("quorvel/config/my.php"),
                  "<?php\r\n$config->db->port = '" + std::to_string(MysqlConfig.Port) + "';\r\n");
        EXPECT_NE(
            dir.Read("runner/config.user.json").find("\"port\" : " + std::to_string(UserConfiguration.ApachePort)),
            std::string::npos);
    }
};

TEST(Faults, FullDiskAndReadOnlyDiskLoseNothing)
{
    Environment env;
    SmallDisk disk(env.dir.path());
    if (!disk.Mounted())
        QV_SKIP_UNCOVERED("needs root and a mount namespace of its own");
    env.Write();

    disk.Fill();
    env.ExpectNothingLost("full disk");
    disk.Free();
    env.ExpectRecovery();

    ASSERT_TRUE(disk.ReadOnly(true));
    env.ExpectNothingLost("read-only disk");
    ASSERT_TRUE(disk.ReadOnly(false));
}

// A snapshot of MySQL's data whose folder is on a disk that fills up, or is read-only: the panel's copy is
// removed, the data folder is whole, and the reason is the kind the panel words.
TEST(Faults, SnapshotOnAFullOrReadOnlyDiskLeavesTheDataWhole)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    dir.Write("runner/config.ini", "");
    LoadConfig();
    ResolveMysqlPaths();
    const std::string data = dir.path() + "mysql/data";
    dir.Write("mysql/my.ini", "[mysqld]\r\ndatadir=" + data + "\r\nlog-error=mysql_error.log\r\n");
    const std::string large(1 << 20, 'i'); // four times the disk
    dir.Write("mysql/data/ibdata1", large);
    dir.Write("mysql/data/mysql_error.log", "0 [Note] Shutdown completed; log sequence number 1\n"
                                            "0 [Note] /usr/sbin/mariadbd: Shutdown complete\n");
    ASSERT_TRUE(CreateFolders(data + ".snapshots"));
    SmallDisk disk(data + ".snapshots/");
    if (!disk.Mounted())
        QV_SKIP_UNCOVERED("needs root and a mount namespace of its own");

    SnapshotOutcome out = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
    EXPECT_EQ(out.result, SnapshotOutcome::Result::WriteFailed);
    EXPECT_EQ(out.errorKind, FileErrorKind::DiskFull);
    EXPECT_TRUE(Listing(data + ".snapshots/").empty());
    EXPECT_EQ(dir.Read("mysql/data/ibdata1"), large);

    dir.Write("mysql/data/ibdata1", "small");
    ASSERT_TRUE(disk.ReadOnly(true));
    out = SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop);
    EXPECT_EQ(out.result, SnapshotOutcome::Result::WriteFailed);
    EXPECT_EQ(out.errorKind, FileErrorKind::ReadOnly);
    ASSERT_TRUE(disk.ReadOnly(false));
    EXPECT_EQ(SnapshotMysqlData(MysqlConfig, SnapshotMoment::AfterStop).result, SnapshotOutcome::Result::Taken);
    EXPECT_EQ(dir.Read("mysql/data/ibdata1"), "small");
}

// Folders without write permission. Root writes into them all the same, so as root the folder is given to
// another user, who then runs the panel's writes (the effective user id, back to root at the end).
TEST(Faults, ReadOnlyFolderLosesNothing)
{
    Environment env;
    env.Write();
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(env.dir.path().c_str(), nobody, nobody), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(env.dir.path()))
            ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
    }
    for (const char* folder : {"runner", "php", "apache/conf", "mysql", "phpmyadmin", "quorvel/config"})
        ASSERT_EQ(chmod((env.dir.path() + folder).c_str(), 0500), 0);
    {
        struct AsOwner {
            bool changed = geteuid() == 0 && seteuid(nobody) == 0;
            ~AsOwner()
            {
                if (changed)
                    (void)!seteuid(0);
            }
        } asOwner;
        ASSERT_TRUE(asOwner.changed || geteuid() != 0) << "cannot leave root";
        env.ExpectNothingLost("read-only folders");
    }
    for (const char* folder : {"runner", "php", "apache/conf", "mysql", "phpmyadmin", "quorvel/config"})
        chmod((env.dir.path() + folder).c_str(), 0700);
}

// A process saving the user settings again and again, killed at random moments: the file is always a whole
// document, one of the versions saved, never a cut or mixed one.
TEST(Faults, KilledSaveLoopLeavesOldOrNew)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    const std::string padding(200000, 'p'); // a large file makes a write take a while
    dir.Write("runner/config.user.json", "{\"language\": \"v0" + padding + "\"}");
    const std::string file = dir.path() + "runner/config.user.json";
    std::mt19937 rng(13);
    int versionsSeen = 0;
    for (int round = 0; round < 20; ++round) {
        // The child says when its first save is done; the kill comes at a random point after that, so that every
        // round tests a cut save however slowly a busy machine lets the child begin.
        int saved[2];
        ASSERT_EQ(pipe(saved), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(saved[0]);
            LoadConfig();
            for (int i = 1; i < 100000; ++i) {
                UserConfiguration.Language = "v" + std::to_string(i) + padding;
                SaveConfig();
                if (i == 1 && write(saved[1], "s", 1) != 1)
                    _exit(2);
            }
            _exit(0);
        }
        close(saved[1]);
        pollfd first{saved[0], POLLIN, 0};
        const bool firstSaveDone = poll(&first, 1, 120000) == 1;
        close(saved[0]);
        if (firstSaveDone)
            usleep(std::uniform_int_distribution<int>(0, 400000)(rng));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const std::string text = dir.Read("runner/config.user.json");
        // Whole: the store loads it, and the language is one complete version.
        ResetSettings();
        ASSERT_NO_THROW(LoadConfig()) << "round " << round << ": " << text.substr(0, 200);
        const std::string& language = UserConfiguration.Language;
        ASSERT_GT(language.size(), padding.size()) << "round " << round;
        EXPECT_EQ(language.substr(language.size() - padding.size()), padding) << "round " << round;
        EXPECT_EQ(language[0], 'v');
        versionsSeen += language.compare(0, 3, "v0p") != 0;
        ResetSettings();
        ASSERT_TRUE(firstSaveDone) << "round " << round << ": the child never got a save done";
    }
    EXPECT_EQ(versionsSeen, 20);
}

// Long lines, NUL bytes and invalid UTF-8 in the product's settings file, a template and a pack: handled whole,
// in linear time.
TEST(Faults, HostileFileContentsInLinearTime)
{
    Sandbox sb;
    TempDir dir;
    ResolveRecordsAt(dir.path());
    MysqlConfig.Port = 3307;
    std::mt19937 rng(17);
    auto junkOf = [&](size_t size) {
        std::string junk(size, '\0');
        for (auto& c : junk) {
            c = static_cast<char>(rng());
            if (c == '\r' || c == '\n' || c == '%' || c == 'p' || c == 'L' || c == '[')
                c = '\0'; // one line, with no placeholder, port setting or section header of its own
        }
        junk.front() = junk.back() = 'x'; // nothing for the trimming to take
        return junk;
    };
    const std::string junk = junkOf(4 << 20);
    dir.Write("php/.keep", "");
    dir.Write("runner/languages/tiny.ini", "[menu]\nexit = x\n");

    // Each reader: the same work on 256 KB against 4 MB, then on 4 MB, whole.
    struct Reader {
        const char* what;
        std::function<void(const std::string& junk)> write; // lays the file out around that junk
        std::function<void()> read;
    } readers[] = {
        {"the product's settings file",
         [&](const std::string& j) { dir.Write("quorvel/config/my.php", j + " $config->db->port = '3306';\n\xC3\x28 port 1\n"); },
         [] { UpdateConfigPort(Server("mysqlqv"), ProductSystemConfig.MyConfigFile); }},
        {"a template",
         [&](const std::string& j) { dir.Write("runner/res/php/php.ini", j + "%MYSQL_PORT%\n\xFF\xFE%MYSQL_PORT%"); },
         [] { FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile); }},
        {"a language pack",
         [&](const std::string& j) { dir.Write("runner/languages/en.ini", "[menu]\nexit = " + j + "\n[\xC3\x28]\nk = \xFE\n"); },
         [&] {
             // The pack in use is not read again: another one in between makes each run load it.
             SetLanguage("tiny", dir.path() + "runner/");
             SetLanguage("en", dir.path() + "runner/");
         }},
    };
    for (const Reader& r : readers) {
        const double growth = qv::test::GrowthRatio(
            [&](size_t size) {
                r.write(junkOf(size));
                return r.read;
            },
            (4 << 20) / 16);
        EXPECT_LT(growth, qv::test::kLinearGrowth) << r.what;
        r.write(junk);
        r.read();
    }
    EXPECT_EQ(dir.Read("quorvel/config/my.php"), junk + " $config->db->port = '3307';\r\n\xC3\x28 port 3307\r\n");
    EXPECT_EQ(dir.Read("php/php.ini"), junk + "3307\r\n\xFF\xFE" + "3307\r\n");
    EXPECT_EQ(GetLang("menu/exit", "x"), junk);
    EXPECT_EQ(GetLang("\xC3\x28/k", "x"), "\xFE");
}

} // namespace
} // namespace qv::test
