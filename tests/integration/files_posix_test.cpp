// POSIX file kinds (named pipes, device nodes); the Windows layer has its own cases in runner_win32_test.cpp.
// Files that are not what they seem: a named pipe, a device or a folder where the panel expects a regular file
// is refused at once with the usual open error, never waited on or read for ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "support/servers.h"
#include "core/error.h"
#include "core/inifile.h"
#include "core/records.h"
#include "core/settings.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "unit/serverconf/serverconf_fixture.h"

namespace qv::test {
namespace {

enum class Kind { Pipe, Device, Folder };

// Puts something that is not a regular file at path.
void Plant(const std::string& recordPath, Kind kind)
{
    const std::string path = NativePath(recordPath);
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    switch (kind) {
    case Kind::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::Device:
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        break; // never ends
    case Kind::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    }
}

// Runs action on a thread and expects it back. Should it be stuck opening a named pipe (it never comes back by
// itself then), a writer that opens and closes the pipe lets it go after a bound that no busy machine reaches,
// so the test fails instead of hanging.
void ExpectPromptly(const std::string& what, const std::string& path, const std::function<void()>& action)
{
    auto done = std::async(std::launch::async, action);
    if (done.wait_for(std::chrono::seconds(120)) == std::future_status::ready) {
        done.get();
        return;
    }
    ADD_FAILURE() << what << ": still waiting after 120 s";
    int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    done.wait();
}

const Kind kinds[] = {Kind::Pipe, Kind::Device, Kind::Folder};
const char* Name(Kind k)
{
    return k == Kind::Pipe ? "named pipe" : k == Kind::Device ? "device" : "folder";
}

// What a reader's options refuse: a file over the size limit (never a part of it) and a link where links are not
// followed.
TEST(ReadOptionsTest, SizeLimitAndLinks)
{
    TempDir dir;
    const std::string file = dir.Write("state", std::string(100, 's'));
    ASSERT_EQ(::symlink(NativePath(file).c_str(), NativePath(dir.path() + "link").c_str()), 0);
    struct Case {
        std::string path;
        ReadOptions options;
        bool read;
        int error;
    } cases[] = {
        {file, {100, false}, true, 0},          // exactly the limit
        {file, {99, false}, false, EFBIG},       // one byte over
        {dir.path() + "link", {}, true, 0},      // links followed by default
        {dir.path() + "link", {0, false}, false, ELOOP},
    };
    for (const Case& c : cases) {
        std::string bytes = "old";
        int error = 0;
        EXPECT_EQ(ReadWholeFile(c.path, bytes, &error, c.options), c.read) << c.path << " " << c.options.maxBytes;
        EXPECT_EQ(error, c.error) << c.path << " " << c.options.maxBytes;
        EXPECT_EQ(bytes, c.read ? std::string(100, 's') : "old");
    }
}

TEST(NotARegularFile, ReadWholeFileRefusesAtOnce)
{
    TempDir dir;
    for (Kind k : kinds) {
        const std::string path = dir.path() + "thing";
        Plant(path, k);
        ExpectPromptly(Name(k), path, [&] {
            std::string bytes;
            int error = 0;
            EXPECT_FALSE(ReadWholeFile(path, bytes, &error)) << Name(k);
            EXPECT_NE(error, 0) << Name(k);
        });
    }
}

class NotARegularFileTest : public ServerConfTest {};

// Every reader of the panel, with its own open error.
TEST_F(NotARegularFileTest, EveryReaderGivesItsOpenError)
{
    for (Kind k : kinds) {
        SCOPED_TRACE(Name(k));

        // A language pack: "Unable to open file" with its path.
        const std::string pack = dir.path() + "runner/languages/en.ini";
        dir.Write("runner/languages/zh_cn.ini", "[menu]\nexit = Exit\n");
        Plant(pack, k);
        ExpectPromptly("pack", pack, [&] {
            ResetLanguage();
            SetLanguage("zh_cn", OsEnvironment.RunnerLocation);
            try {
                SetLanguage("en", "");
                ADD_FAILURE() << "no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.Text(), "Unable to open file \"" + pack + "\"");
            }
            EXPECT_EQ(GetLang("menu/exit", "x"), "Exit");
        });

        // A template: "Unable to open file", the target untouched.
        Plant(PhpConfig.ConfigTemplate, k);
        ExpectPromptly("template", PhpConfig.ConfigTemplate, [&] {
            try {
                FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile);
                ADD_FAILURE() << "no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.Text(), "Unable to open file \"" + PhpConfig.ConfigTemplate + "\"");
            }
        });

        // The product's settings file: left alone with the trace's line.
        Plant(ProductSystemConfig.MyConfigFile, k);
        ExpectPromptly("my.php", ProductSystemConfig.MyConfigFile, [&] {
            sb.os.console.clear();
            UpdateConfigPort(Server("mysqlqv"), ProductSystemConfig.MyConfigFile);
            EXPECT_NE(sb.os.console.find("   Can not open file."), std::string::npos);
        });

        // config.ini: read as missing, every setting at its default.
        const std::string ini = dir.path() + "runner/config.ini";
        Plant(ini, k);
        ExpectPromptly("config.ini", ini, [&] {
            TIniFile reader;
            EXPECT_FALSE(reader.LoadFromFile(ini));
            EXPECT_EQ(reader.ReadValue("product/id", "quorvel"), "quorvel");
        });
    }
}

// config.user.json that is a named pipe or a device: the start-up's open error; the file is never replaced.
TEST(NotARegularFile, UserSettingsFileGivesTheOpenError)
{
    for (Kind k : {Kind::Pipe, Kind::Device}) {
        SCOPED_TRACE(Name(k));
        Sandbox sb;
        TempDir dir;
        sb.os.exePath = dir.path() + "panel";
        dir.Write("runner/config.ini", "");
        const std::string user = dir.path() + "runner/config.user.json";
        Plant(user, k);
        ExpectPromptly("config.user.json", user, [&] {
            try {
                LoadConfig();
                ADD_FAILURE() << "no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.Text(), "Unable to open file \"" + user + "\"");
            }
            EXPECT_NO_THROW(CloseTimeSave());
        });
        struct stat st {};
        ASSERT_EQ(::lstat(user.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

} // namespace
} // namespace qv::test
