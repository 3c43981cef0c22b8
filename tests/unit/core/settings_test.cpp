#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/settings.h"
#include "platform/folderlock.h"
#include "support/coverage.h"
#include "support/cputime.h"
#include "support/fakes.h"

namespace qv {
namespace {

using test::Sandbox;
using test::TempDir;

// The fake clock's 46000.5 days, as the store writes it.
const std::string Now = "4.6000500000000000E+004";

// A program folder in a temporary directory: the panel at its top, the runner folder below.
struct Panel {
    Sandbox sb;
    TempDir dir;
    Panel() { sb.os.exePath = dir.path() + "panel"; }
    std::string Runner() const { return dir.path() + "runner/"; }
    std::string UserFile() const { return Runner() + "config.user.json"; }
    void WriteUser(const std::string& text) const { dir.Write("runner/config.user.json", text); }
    std::string ReadUser() const { return dir.Read("runner/config.user.json"); }
};

std::string Defaults()
{
    return "\"LastRunTime\" : " + Now +
           ", \"language\" : \"zh_cn\", \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }, "
           "\"AutoChangePort\" : false";
}

TEST(Settings, LoadConfigFillsThePaths)
{
    Sandbox sb;
    sb.os.exePath = "C:\\qv\\panel.exe";
    LoadConfig();
    EXPECT_EQ(OsEnvironment.Exe, "C:\\qv\\panel.exe");
    EXPECT_EQ(OsEnvironment.Location, "C:\\qv\\");
    EXPECT_EQ(OsEnvironment.RunnerLocation, "C:\\qv\\runner/");
    EXPECT_EQ(OsEnvironment.ConfigFile, "C:\\qv\\runner/config.ini");
    EXPECT_EQ(OsEnvironment.UserConfigFile, "C:\\qv\\runner/config.user.json");
    EXPECT_NE(ProductSettings(), nullptr);
    EXPECT_NE(UserSettingsStore(), nullptr);
    EXPECT_EQ(DebugMode, 0);
}

TEST(Settings, FirstRunUsesDefaultsAndCloseCreatesTheFile)
{
    Panel p;
    p.dir.Write("runner/config.ini", "[product]\nid = demo\n");
    LoadConfig();
    EXPECT_EQ(UserConfiguration.ApachePort, 80);
    EXPECT_EQ(UserConfiguration.MysqlPort, 3306);
    EXPECT_EQ(UserConfiguration.Language, "zh_cn");
    EXPECT_FALSE(UserConfiguration.AutoChangePort);
    EXPECT_EQ(UserConfiguration.LastRunTime, 0);
    EXPECT_EQ(ReadValue("product/id", "quorvel"), "demo");
    EXPECT_EQ(p.ReadUser(), ""); // nothing written before the first save

    CloseTimeSave();
    EXPECT_EQ(p.ReadUser(), "{ " + Defaults() + " }\r\n");
    EXPECT_EQ(ProductSettings(), nullptr);
    EXPECT_EQ(UserSettingsStore(), nullptr);
    EXPECT_EQ(ReadValue("product/id", "quorvel"), "quorvel");
}

struct StoreCase {
    const char* what;
    std::string file;
    int apachePort;
    int mysqlPort;
    std::string language;
    bool autoChange;
    double lastRun;
    std::string written; // after SaveConfig with the values read
};

TEST(Settings, ReadingAndWritingBack)
{
    const std::vector<StoreCase> cases = {
        {"only apache/port", R"({"apache": {"port": 8080}})", 8080, 3306, "zh_cn", false, 0,
         "{ \"apache\" : { \"port\" : 8080 }, \"LastRunTime\" : " + Now +
             ", \"language\" : \"zh_cn\", \"mysql\" : { \"port\" : 3306 }, \"AutoChangePort\" : false }\r\n"},
        {"a port stored as text is read and moved to the end of its object as a number",
         R"({"LastRunTime": 1.5E+004, "language": "en", "apache": {"port": "8081", "x": 1},
             "mysql": {"port": 3307}, "AutoChangePort": true})",
         8081, 3307, "en", true, 15000,
         "{ \"LastRunTime\" : " + Now +
             ", \"language\" : \"en\", \"apache\" : { \"x\" : 1, \"port\" : 8081 }, \"mysql\" : { \"port\" : 3307 "
             "}, \"AutoChangePort\" : true }\r\n"},
        {"apache that is not an object", R"({"apache": 5, "note": "keep"})", 80, 3306, "zh_cn", false, 0,
         "{ \"note\" : \"keep\", \"LastRunTime\" : " + Now +
             ", \"language\" : \"zh_cn\", \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }, "
             "\"AutoChangePort\" : false }\r\n"},
        {"wrong types fall back to text conversion, then to the default",
         R"({"apache": {"port": "http"}, "mysql": {"port": 3.9e3}, "AutoChangePort": "TRUE", "language": 5,
             "LastRunTime": 45000.75})",
         80, 3900, "5", true, 45000,
         "{ \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3900 }, \"LastRunTime\" : " + Now +
             ", \"language\" : \"5\", \"AutoChangePort\" : true }\r\n"},
        {"unknown members survive with their escapes, arrays and empty objects",
         "{\"note\": \"a\\\"b\\\\c\\n\\u0001\xC3\xA9\", \"list\": [1, [], {}, null, -2], \"empty\": {}, "
         "\"big\": 12345678901234}",
         80, 3306, "zh_cn", false, 0,
         "{ \"note\" : \"a\\\"b\\\\c\\n\\u0001\xC3\xA9\", \"list\" : [ 1, [], {}, null, -2 ], \"empty\" : {}, "
         "\"big\" : 12345678901234, " +
             Defaults() + " }\r\n"},
        {"a byte-order mark is accepted", "\xEF\xBB\xBF{\"language\": \"zh_tw\"}", 80, 3306, "zh_tw", false, 0,
         "{ \"language\" : \"zh_tw\", \"LastRunTime\" : " + Now +
             ", \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }, \"AutoChangePort\" : false }\r\n"},
        {"an empty object", "{}", 80, 3306, "zh_cn", false, 0, "{ " + Defaults() + " }\r\n"},
        {"ports outside 1-65535 count as absent", R"({"apache": {"port": 100000}, "mysql": {"port": -1}})", 80, 3306,
         "zh_cn", false, 0,
         "{ \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }, \"LastRunTime\" : " + Now +
             ", \"language\" : \"zh_cn\", \"AutoChangePort\" : false }\r\n"},
        {"port 0 and 65536 as text count as absent, 1 and 65535 are ports",
         R"({"apache": {"port": 0}, "mysql": {"port": "65536"}})", 80, 3306, "zh_cn", false, 0,
         "{ \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 }, \"LastRunTime\" : " + Now +
             ", \"language\" : \"zh_cn\", \"AutoChangePort\" : false }\r\n"},
        {"the bounds themselves", R"({"apache": {"port": 1}, "mysql": {"port": 65535}})", 1, 65535, "zh_cn", false, 0,
         "{ \"apache\" : { \"port\" : 1 }, \"mysql\" : { \"port\" : 65535 }, \"LastRunTime\" : " + Now +
             ", \"language\" : \"zh_cn\", \"AutoChangePort\" : false }\r\n"},
        {"a member named twice keeps its first place and its last value",
         R"({"apache": {"port": 8080}, "language": "en", "apache": {"port": 8081}})", 8081, 3306, "en", false, 0,
         "{ \"apache\" : { \"port\" : 8081 }, \"language\" : \"en\", \"LastRunTime\" : " + Now +
             ", \"mysql\" : { \"port\" : 3306 }, \"AutoChangePort\" : false }\r\n"},
    };
    for (const auto& c : cases) {
        Panel p;
        p.WriteUser(c.file);
        LoadConfig();
        EXPECT_EQ(UserConfiguration.ApachePort, c.apachePort) << c.what;
        EXPECT_EQ(UserConfiguration.MysqlPort, c.mysqlPort) << c.what;
        EXPECT_EQ(UserConfiguration.Language, c.language) << c.what;
        EXPECT_EQ(UserConfiguration.AutoChangePort, c.autoChange) << c.what;
        EXPECT_EQ(UserConfiguration.LastRunTime, c.lastRun) << c.what;
        SaveConfig();
        EXPECT_EQ(p.ReadUser(), c.written) << c.what;
    }
}

TEST(Settings, EverySaveRewritesTheFileUntilTheStoreIsReleased)
{
    Panel p;
    p.dir.Write("runner/config.ini", "");
    LoadConfig();
    UserConfiguration.ApachePort = 8080;
    SaveConfig();
    EXPECT_NE(p.ReadUser().find("\"port\" : 8080"), std::string::npos);

    p.sb.os.now = 46001.25;
    UserConfiguration.MysqlPort = 3307;
    SaveConfig();
    std::string second = p.ReadUser();
    EXPECT_NE(second.find("4.6001250000000000E+004"), std::string::npos);
    EXPECT_NE(second.find("\"port\" : 3307"), std::string::npos);

    // The written time reads back as whole days.
    ResetSettings();
    LoadConfig();
    EXPECT_EQ(UserConfiguration.LastRunTime, 46001);

    SaveConfig(AfterSave::ReleaseStore);
    EXPECT_EQ(UserSettingsStore(), nullptr);
    UserConfiguration.MysqlPort = 1;
    EXPECT_NO_THROW(SaveConfig()); // released: nothing more is written
    EXPECT_EQ(p.ReadUser().find("\"port\" : 1 "), std::string::npos);
}

// Another program (quorvelctl) rewrote the file after this one loaded it: a save keeps the settings this program
// did not change as that program wrote them, and this program takes them; what it changed itself is written.
TEST(Settings, SaveKeepsWhatAnotherProgramWroteToSettingsNotChangedHere)
{
    Panel p;
    p.WriteUser("{ \"language\" : \"zh_cn\", \"apache\" : { \"port\" : 80 }, \"mysql\" : { \"port\" : 3306 } }");
    LoadConfig();
    p.WriteUser("{ \"language\" : \"zh_cn\", \"apache\" : { \"port\" : 8082 }, \"mysql\" : { \"port\" : 3310 }, "
                "\"extra\" : 1 }");
    UserConfiguration.Language = "en";
    UserConfiguration.MysqlPort = 3307;
    SaveConfig();
    EXPECT_EQ(p.ReadUser(), "{ \"language\" : \"en\", \"apache\" : { \"port\" : 8082 }, \"mysql\" : { \"port\" : 3307 }, "
                            "\"extra\" : 1, \"LastRunTime\" : " + Now + ", \"AutoChangePort\" : false }\r\n");
    EXPECT_EQ(UserConfiguration.ApachePort, 8082);
    EXPECT_EQ(UserConfiguration.MysqlPort, 3307);

    // The next save starts from what this one wrote: the port taken from the file is no change of this program's.
    p.WriteUser("{ \"apache\" : { \"port\" : 8083 } }");
    SaveConfig(AfterSave::ReleaseStore);
    EXPECT_NE(p.ReadUser().find("\"apache\" : { \"port\" : 8083 }"), std::string::npos) << p.ReadUser();
    EXPECT_NE(p.ReadUser().find("\"language\" : \"zh_cn\""), std::string::npos) << p.ReadUser();
}

// A save holds the program folder's lock: while another program holds it for the whole wait, nothing is written
// and the error says so; while this process holds it (its running work, quorvelctl's command), the save goes on.
TEST(Settings, SaveWaitsForTheFolderLockAndWritesNothingWhenItStaysBusy)
{
    Panel p;
    p.dir.Write("runner/config.ini", "");
    p.WriteUser("{ \"language\" : \"zh_cn\" }");
    LoadConfig();
    UserConfiguration.ApachePort = 8080;
    FolderLock other;
    ASSERT_EQ(other.Acquire(FolderLockFile(), 0), FolderLock::Outcome::Held);
    EXPECT_THROW(SaveConfig(), SettingsBusyError);
    EXPECT_EQ(p.ReadUser(), "{ \"language\" : \"zh_cn\" }");
    EXPECT_NE(UserSettingsStore(), nullptr);

    SetFolderLockHeldHere(true); // the lock is this process's own now
    EXPECT_NO_THROW(SaveConfig());
    SetFolderLockHeldHere(false);
    EXPECT_NE(p.ReadUser().find("\"port\" : 8080"), std::string::npos);

    other.Release();
    UserConfiguration.ApachePort = 8081;
    EXPECT_NO_THROW(SaveConfig());
    EXPECT_NE(p.ReadUser().find("\"port\" : 8081"), std::string::npos);
}

TEST(Settings, DebugModeAndApplicationInfo)
{
    Panel p;
    p.dir.Write("runner/config.ini", "[debug]\nmode = 2\n");
    LoadConfig();
    EXPECT_EQ(DebugMode, 2);
    const std::string exe = p.dir.path() + "panel";
    EXPECT_EQ(p.sb.os.console, "=== Debug Console [Mode: 2] ===\r\n"
                               "\r\nApplication info:"
                               "\r\n    os.Exe           : " +
                                   exe + "\r\n    os.Location      : " + p.dir.path() +
                                   "\r\n    os.RunnerLocation: " + p.Runner());
    SaveConfig();
    EXPECT_NE(p.sb.os.console.find("\r\nSaveConfig: " + p.UserFile()), std::string::npos);
}

// A start-up cut short by an error leaves the user's file as it was: the later close neither crashes nor
// replaces it with the zero values the settings then hold.
TEST(Settings, FailedLoadNeverOverwritesTheUserFile)
{
    std::mt19937 rng(3);
    std::string junk(1 << 20, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());
    const std::string deep = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string nested = "{\"a\": " + std::string(200, '[') + std::string(200, ']') + "}";

    struct Case {
        const char* what;
        std::string ini;
        std::string user;
        std::string error; // exact text, or empty when only the parser's message is expected
    };
    const std::vector<Case> cases = {
        {"not JSON", "", "{\"apache\": {\"port\": 8080}", ""},
        {"empty file", "", "", ""},
        {"binary junk", "", junk, ""},
        {"invalid UTF-8 in a string", "", "{\"language\": \"\xC3\x28\"}", ""},
        {"a number out of range", "", "{\"apache\": {\"port\": 1e999}}", ""},
        {"not an object", "", "[1, 2]", "\" is not a valid JSON configuration file."},
        {"a string", "", "\"text\"", "\" is not a valid JSON configuration file."},
        {"deep nesting is not an object", "", std::string(100000, '['), ""},
        {"nesting deeper than any settings file", "", deep, "\" is not a valid JSON configuration file."},
        {"debug/mode not a number", "[debug]\nmode = 2x\n", "{\"apache\": {\"port\": 8080}}",
         "\"2x\" is an invalid integer"},
    };
    for (const auto& c : cases) {
        Panel p;
        p.WriteUser(c.user);
        if (!c.ini.empty())
            p.dir.Write("runner/config.ini", c.ini);
        try {
            LoadConfig();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AppError& e) {
            std::string text = e.what();
            if (c.error.empty())
                EXPECT_FALSE(text.empty()) << c.what;
            else if (c.error.rfind("\" is not", 0) == 0)
                EXPECT_EQ(text, "\"" + p.UserFile() + c.error) << c.what;
            else
                EXPECT_EQ(text, c.error) << c.what;
        }
        EXPECT_EQ(UserConfiguration.ApachePort, 0) << c.what;
        EXPECT_EQ(UserConfiguration.Language, "") << c.what;
        EXPECT_EQ(UserSettingsStore(), nullptr) << c.what;
        EXPECT_NO_THROW(SaveConfig()) << c.what;
        EXPECT_NO_THROW(CloseTimeSave()) << c.what;
        EXPECT_EQ(p.ReadUser(), c.user) << c.what;
        EXPECT_EQ(ProductSettings(), nullptr) << c.what;
    }

    // The parser's own message reaches the user.
    Panel p;
    p.WriteUser("{\"apache\": ");
    try {
        LoadConfig();
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos) << e.what();
    }

    // Nesting of a reasonable depth is kept and written back.
    Panel q;
    q.WriteUser(nested);
    LoadConfig();
    SaveConfig(AfterSave::ReleaseStore);
    std::string arrays = "[]";
    for (int i = 0; i < 199; ++i)
        arrays = "[ " + arrays + " ]";
    EXPECT_EQ(q.ReadUser(), "{ \"a\" : " + arrays + ", " + Defaults() + " }\r\n");
}

// After a failed load the settings take their defaults, in the language the damaged file still names where a
// "language" member can be read; the file stays as it is and no store is opened.
TEST(Settings, DefaultsAfterAFailedLoadKeepTheLanguageTheFileNames)
{
    struct Case {
        std::string user;
        std::string language;
    } cases[] = {
        {"{ \"language\" : \"en\", \"apache\" : { \"port\" : 8", "en"},
        {"{\"mysql\": {\"port\": 1e999}, \"language\":\n\t\"zh_tw\"}", "zh_tw"},
        {"{ \"language\" : ", "zh_cn"},
        {"{ \"language\" : \"../../x\" ", "zh_cn"},
        {"{ \"language\" : 5 ", "zh_cn"},
        {"[1, 2]", "zh_cn"},
        {"", "zh_cn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Panel p;
        p.WriteUser(c.user);
        EXPECT_THROW(LoadConfig(), UserSettingsError);
        UseDefaultUserSettings();
        EXPECT_EQ(UserConfiguration.Language, c.language);
        EXPECT_EQ(UserConfiguration.ApachePort, 80);
        EXPECT_EQ(UserConfiguration.MysqlPort, 3306);
        EXPECT_FALSE(UserConfiguration.AutoChangePort);
        EXPECT_EQ(UserSettingsStore(), nullptr);
        EXPECT_NO_THROW(CloseTimeSave());
        EXPECT_EQ(p.ReadUser(), c.user);
    }
}

// Loading stays linear in the number of members: tens of thousands in one object take no time worth naming,
// and all of them survive the save.
TEST(Settings, ManyMembersLoadInLinearTime)
{
    Panel p;
    auto members = [](size_t count) {
        std::string text = "{";
        for (size_t i = 0; i < count; ++i)
            text += "\"member" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        return text + "\"apache\": {\"port\": 8080}}";
    };
    const double growth = qv::test::GrowthRatio(
        [&](size_t count) {
            p.WriteUser(members(count));
            return std::function<void()>([] { LoadConfig(); });
        },
        100000 / 16);
    EXPECT_LT(growth, qv::test::kLinearGrowth);
    p.WriteUser(members(100000));
    LoadConfig();
    EXPECT_EQ(UserConfiguration.ApachePort, 8080);
    SaveConfig(AfterSave::ReleaseStore);
    const std::string written = p.ReadUser();
    EXPECT_EQ(written.rfind("{ \"member0\" : 0, \"member1\" : 1, ", 0), 0u);
    EXPECT_NE(written.find("\"member99999\" : 99999, \"apache\" : { \"port\" : 8080 }"), std::string::npos);
}

TEST(Settings, NeverOpenedCloseIsHarmless)
{
    Sandbox sb;
    EXPECT_NO_THROW(SaveConfig());
    EXPECT_NO_THROW(CloseTimeSave());
    EXPECT_EQ(ReadValue("product/id", "quorvel"), "quorvel");
}

TEST(Settings, MissingRunnerFolderOnSave)
{
    Panel p;
    LoadConfig(); // no runner folder at all: defaults
    try {
        SaveConfig();
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + p.UserFile() + "\"");
    }
    EXPECT_NE(UserSettingsStore(), nullptr);

    // The close-time save releases the store even when the write fails; the reader stays until a later close.
    EXPECT_THROW(CloseTimeSave(), AppError);
    EXPECT_EQ(UserSettingsStore(), nullptr);
    EXPECT_NE(ProductSettings(), nullptr);
    EXPECT_NO_THROW(CloseTimeSave());
    EXPECT_EQ(ProductSettings(), nullptr);

    // The runner "folder" is a file: no user can write below it.
    Panel q;
    q.dir.Write("runner", "not a folder");
    LoadConfig();
    EXPECT_THROW(SaveConfig(AfterSave::ReleaseStore), AppError);
    EXPECT_EQ(q.dir.Read("runner"), "not a folder");
}

#ifndef _WIN32 // file modes and effective user ids are POSIX matters
// Permission checks do not apply to root, so the save runs with another effective user id.
class EffectiveUser {
public:
    explicit EffectiveUser(uid_t uid) : changed_(geteuid() == 0 && seteuid(uid) == 0) {}
    ~EffectiveUser()
    {
        if (changed_)
            (void)seteuid(0);
    }
    bool Active() const { return changed_ || geteuid() != 0; }

private:
    bool changed_;
};

TEST(Settings, ReadOnlyRunnerFolderKeepsTheOldFile)
{
    Panel p;
    const std::string old = R"({"apache": {"port": 8080}, "note": 1})";
    p.WriteUser(old);
    LoadConfig();
    ASSERT_EQ(chmod(p.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(p.Runner().c_str(), 0555), 0);
    ASSERT_EQ(chmod(p.UserFile().c_str(), 0444), 0);
    {
        EffectiveUser nobody(65534);
        if (!nobody.Active())
            QV_SKIP_UNCOVERED("cannot leave root");
        try {
            SaveConfig(AfterSave::ReleaseStore);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + p.UserFile() + "\"");
        }
    }
    EXPECT_EQ(UserSettingsStore(), nullptr);
    EXPECT_EQ(p.ReadUser(), old);
}

// A read-only settings file in a writable folder is not replaced by the save's rename, whoever runs the panel.
TEST(Settings, ReadOnlyFileIsAWriteFailureAndStaysAsItIs)
{
    Panel p;
    const std::string old = R"({"apache": {"port": 8080}})";
    p.WriteUser(old);
    ASSERT_EQ(chmod(p.UserFile().c_str(), 0444), 0);
    LoadConfig();
    try {
        SaveConfig();
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + p.UserFile() + "\"");
    }
    EXPECT_EQ(p.ReadUser(), old);
    struct stat st {};
    ASSERT_EQ(stat(p.UserFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Made writable again, the next save goes through.
    ASSERT_EQ(chmod(p.UserFile().c_str(), 0644), 0);
    SaveConfig(AfterSave::ReleaseStore);
    EXPECT_NE(p.ReadUser().find("\"LastRunTime\""), std::string::npos);
}

#endif

// The Qt application takes the number format from the desktop's language; a decimal comma must not reach the
// file. Fails, rather than skips, when no such locale is installed (install-deps.sh generates de_DE.UTF-8).
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        saved_ = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"})
            if (std::setlocale(LC_ALL, name))
                break;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        active_ = std::string(probe) == "1,5";
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

TEST(Settings, NumbersKeepTheirFormUnderADecimalCommaLocale)
{
    Panel p;
    p.sb.os.now = 46000.25;
    p.WriteUser(R"({"LastRunTime": 4.5000750000000000E+004, "mysql": {"port": 3.307e3}, "ratio": 0.5})");
    DecimalCommaLocale comma;
#ifdef _WIN32
    if (!comma.Active())
        GTEST_SKIP() << "this C runtime does not write a decimal comma under any locale";
#endif
    ASSERT_TRUE(comma.Active()) << "no locale with a decimal comma is installed (de_DE.UTF-8)";

    LoadConfig();
    EXPECT_EQ(UserConfiguration.LastRunTime, 45000);
    EXPECT_EQ(UserConfiguration.MysqlPort, 3307);
    CloseTimeSave();
    const std::string written = p.ReadUser();
    EXPECT_EQ(written, "{ \"LastRunTime\" : 4.6000250000000000E+004, \"mysql\" : { \"port\" : 3307 }, "
                       "\"ratio\" : 5.0000000000000000E-001, \"language\" : \"zh_cn\", \"apache\" : { \"port\" : 80 }, "
                       "\"AutoChangePort\" : false }\r\n");

    // The next start reads what this one wrote.
    LoadConfig();
    EXPECT_EQ(UserConfiguration.LastRunTime, 46000);
    EXPECT_EQ(UserConfiguration.MysqlPort, 3307);
    EXPECT_EQ(UserSettingsStore()->GetString("ratio", ""), "5.0000000000000000E-001");
}

// Floats are written in one exponent form whatever their size, and read back as the same number.
TEST(Settings, FloatsInTheExponentFormReadBackExactly)
{
    TempDir dir;
    TJsonConfig store(dir.path() + "f.json");
    const struct {
        double value;
        const char* written;
    } cases[] = {
        {0, "0.0000000000000000E+000"},
        {-2.5, "-2.5000000000000000E+000"},
        {0.1, "1.0000000000000000E-001"},
        {1e-5, "1.0000000000000000E-005"},
        {46008.49871527778, "4.6008498715277780E+004"}, // a time of day as the panel keeps it
        {1e15, "1.0000000000000000E+015"},
        {1.5e20, "1.5000000000000000E+020"},
        {-1.7976931348623157e308, "-1.7976931348623157E+308"},
        {5e-324, "5.0000000000000000E-324"},
        {1.0 / 3, "3.3333333333333330E-001"}, // the shortest digits that read back, then zeros
    };
    for (const auto& c : cases) {
        store.SetFloat("v", c.value);
        const std::string written = store.GetString("v", "");
        EXPECT_EQ(written, c.written) << c.value;
        EXPECT_EQ(std::strtod(written.c_str(), nullptr), c.value) << written;
    }
}

TEST(Settings, StoreSettersKeepPlacesAndReplaceOtherTypes)
{
    TempDir dir;
    TJsonConfig store(dir.Write("s.json", R"({"a": {"b": true, "c": "x"}, "n": 1, "f": 2.5})"));
    store.SetString("a/c", "y"); // same type: stays in place
    store.SetInteger("/a/b", 7); // other type: removed and appended
    store.SetFloat("n", 0.125);  // integer to float is another type too
    store.SetInteger("f", 3);
    store.SetBoolean("new/deep/flag", true);
    EXPECT_EQ(store.Text(), "{ \"a\" : { \"c\" : \"y\", \"b\" : 7 }, \"n\" : 1.2500000000000000E-001, \"f\" : 3, "
                            "\"new\" : { \"deep\" : { \"flag\" : true } } }\r\n");
    EXPECT_EQ(store.GetInteger("a/b", 0), 7);
    EXPECT_EQ(store.GetInteger("a/c/d", 9), 9); // a path through a text
    EXPECT_EQ(store.GetString("n", ""), "1.2500000000000000E-001");
    EXPECT_TRUE(store.GetBoolean("a/b", false)); // a non-zero number
    EXPECT_FALSE(store.GetBoolean("a/c", false));

    TJsonConfig empty(dir.path() + "none.json");
    EXPECT_EQ(empty.Text(), "{}\r\n");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The restart choice: config.ini's "watch/restart" for a user who never chose, the user's own once chosen (kept
// in config.user.json only from then on, also when it later equals the default again).
TEST(Settings, TheRestartChoiceFollowsConfigIniUntilTheUserChooses)
{
    for (const bool iniOn : {false, true}) {
        SCOPED_TRACE(iniOn ? "config.ini on" : "config.ini off");
        Panel p;
        p.dir.Write("runner/config.ini", std::string("[watch]\nrestart = ") + (iniOn ? "1" : "0") + "\n");
        LoadConfig();
        EXPECT_EQ(UserConfiguration.RestartOnFailure, iniOn);
        SaveConfig();
        EXPECT_EQ(p.ReadUser().find("RestartOnFailure"), std::string::npos) << p.ReadUser();

        UserConfiguration.RestartOnFailure = !iniOn;
        SaveConfig();
        EXPECT_NE(p.ReadUser().find(std::string("\"RestartOnFailure\" : ") + (iniOn ? "false" : "true")),
                  std::string::npos)
            << p.ReadUser();
        UserConfiguration.RestartOnFailure = iniOn;
        SaveConfig();
        EXPECT_NE(p.ReadUser().find(std::string("\"RestartOnFailure\" : ") + (iniOn ? "true" : "false")),
                  std::string::npos)
            << p.ReadUser();
        CloseTimeSave();
        // Read back on the next start whatever config.ini says now.
        p.dir.Write("runner/config.ini", std::string("[watch]\nrestart = ") + (iniOn ? "0" : "1") + "\n");
        LoadConfig();
        EXPECT_EQ(UserConfiguration.RestartOnFailure, iniOn);
        CloseTimeSave();
    }
}

// The mark that the tray's notice was shown: not written while unset; once set it is kept, and a mark another
// program wrote (the same user's panel) survives this program's save that did not change it.
TEST(Settings, TheTrayNoticeMarkIsKeptOnceSetByAnyProgram)
{
    Panel p;
    p.dir.Write("runner/config.ini", "");
    LoadConfig();
    EXPECT_FALSE(UserConfiguration.TrayNoticeShown);
    SaveConfig();
    EXPECT_EQ(p.ReadUser().find("TrayNoticeShown"), std::string::npos) << p.ReadUser();

    p.WriteUser(R"({ "language" : "zh_cn", "TrayNoticeShown" : true })");
    SaveConfig();
    EXPECT_NE(p.ReadUser().find("\"TrayNoticeShown\" : true"), std::string::npos) << p.ReadUser();
    EXPECT_TRUE(UserConfiguration.TrayNoticeShown);
    CloseTimeSave();
    LoadConfig();
    EXPECT_TRUE(UserConfiguration.TrayNoticeShown);
    CloseTimeSave();
}

} // namespace
} // namespace qv
