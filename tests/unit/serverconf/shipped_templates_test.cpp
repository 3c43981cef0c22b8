// The templates the runner folder ships (runner/res for Linux, runner/windows/res for Windows), written the way
// the panel writes them into a program folder and read back for what the servers will do with them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/files.h"
#include "serverconf/serverconf.h"
#include "serverconf_fixture.h"
#include "services/logfiles.h"
#include "services/services.h"

namespace qv::test {
namespace {

struct Shipped {
    const char* platform;
    const char* res; // the templates' folder in the sources
};
const Shipped kShipped[] = {{"linux", QV_SOURCE_DIR "/runner/res/"}, {"windows", QV_SOURCE_DIR "/runner/windows/res/"}};

class ShippedTemplatesTest : public ServerConfTest {
protected:
    // The file written from the shipped template res + relative (at relative in the program folder).
    std::string Written(const Shipped& shipped, const std::string& relative)
    {
        std::string text;
        EXPECT_TRUE(ReadWholeFile(std::string(shipped.res) + relative, text)) << shipped.res << relative;
        const std::string src = dir.Write("runner/res/" + relative, text);
        FixConfigFile(src, dir.path() + relative);
        return dir.Read(relative);
    }

    // The lines of the block that the first line containing opening starts, up to its closing tag.
    static std::vector<std::string> Block(const std::string& text, const std::string& opening)
    {
        std::vector<std::string> block;
        bool inside = false;
        for (const std::string& line : SplitLines(text)) {
            const std::string trimmed(TrimControl(line));
            if (!inside && trimmed.find(opening) != std::string::npos)
                inside = true;
            else if (inside && trimmed.rfind("</", 0) == 0)
                break;
            else if (inside)
                block.push_back(trimmed);
        }
        return block;
    }
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Scripts reach the product at http://<address>:<port>/<id>/ from the local network: Apache listens on every
// address and serves the product at / and /<id>/; phpMyAdmin answers this machine only, and the product's
// settings, backups and scripts are never served.
TEST_F(ShippedTemplatesTest, ApacheServesTheProductToTheNetworkAndPhpMyAdminLocally)
{
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.platform);
        const std::string conf = Written(shipped, "apache/conf/httpd.conf");
        EXPECT_EQ(ApacheDirectiveValues(conf, "Listen"), std::vector<std::string>{"80"});
        const std::vector<std::string> aliases = ApacheDirectiveValues(conf, "Alias");
        EXPECT_TRUE(Has(aliases, "/quorvel")) << conf;
        EXPECT_TRUE(Has(aliases, "/phpmyadmin")) << conf;
        EXPECT_EQ(ApacheDirectiveValues(conf, "DocumentRoot").size(), 1u);

        const std::vector<std::string> product = Block(conf, "<Directory \"");
        EXPECT_TRUE(Has(product, "Require all granted")) << conf;
        const std::vector<std::string> closed = Block(conf, "quorvel/(config|backup|backups|bin|");
        EXPECT_EQ(closed, std::vector<std::string>{"Require all denied"}) << conf;
        const std::vector<std::string> admin = Block(conf, "phpmyadmin\">");
        EXPECT_TRUE(Has(admin, "Require local")) << conf;
        EXPECT_FALSE(Has(admin, "Require all granted")) << conf;
    }
}

// The start failure report finds Apache's error log in the written file, whose paths the Windows template builds
// from a Define variable.
TEST_F(ShippedTemplatesTest, ApacheErrorLogIsFoundInTheWrittenFile)
{
    std::string location = dir.path();
    std::replace(location.begin(), location.end(), '\\', '/');
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.platform);
        Written(shipped, "apache/conf/httpd.conf");
        EXPECT_EQ(ServerErrorLog(ApacheConfig), location + "apache/logs/error.log");
    }
}

// Both Apache logs go through its rotation program with the bounds of config.ini, and the log window, quorvelctl and
// the failure report read the file being written through the link the program keeps.
TEST_F(ShippedTemplatesTest, ApacheLogsAreRotatedWithinTheBoundsOfConfigIni)
{
    sb.os.exePath = dir.path() + "quorvel-panel";
    dir.Write("runner/config.ini", "[apache]\nlogrotatemb = 7\nlogfiles = 4\n");
    LoadProductSettings();
    std::string location = dir.path();
    std::replace(location.begin(), location.end(), '\\', '/');
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.platform);
        const std::string conf = Written(shipped, "apache/conf/httpd.conf");
        for (const char* name : {"error", "access"}) {
            const std::string pipe = "|" + location + "apache/bin/rotatelogs.exe -D -n 4 -L " + location +
                                     "apache/logs/" + name + ".log " + location + "apache/logs/rotated/" + name +
                                     ".log 7M";
            const std::vector<std::string> logs =
                ApacheDirectiveValues(conf, std::string(name) == "error" ? "ErrorLog" : "CustomLog");
            EXPECT_EQ(logs, std::vector<std::string>{pipe}) << conf;
        }
        EXPECT_EQ(LogFileOf(LogKind::ApacheAccess), location + "apache/logs/access.log");
        EXPECT_EQ(LogFileOf(LogKind::ApacheError), location + "apache/logs/error.log");
    }
}

// Both templates serve the folder config.ini names (the product's public sub-folder, or the product folder) at / and
// at /<id>/ and nothing above it, refuse the product's private folders and dot-folders wherever the served folder
// lies, and refuse files by their kind; the one reader of Apache's sections reads the same sections from both.
TEST_F(ShippedTemplatesTest, ApacheServesTheWebFolderAndRefusesPrivateKindsAlike)
{
    sb.os.exePath = dir.path() + "quorvel-panel";
    std::string location = dir.path();
    std::replace(location.begin(), location.end(), '\\', '/');
    for (const char* publicFolder : {"", "public", "web\\root"}) {
        dir.Write("runner/config.ini", std::string("[product]\npublic = ") + publicFolder + "\n");
        LoadProductSettings();
        const std::string served =
            location + "quorvel" + (*publicFolder ? "/" + ReplaceAll(publicFolder, "\\", "/") : std::string());
        for (const Shipped& shipped : kShipped) {
            SCOPED_TRACE(std::string(shipped.platform) + " public=" + publicFolder);
            const std::string conf = Written(shipped, "apache/conf/httpd.conf");
            EXPECT_EQ(ApacheDirectiveValues(conf, "DocumentRoot"), std::vector<std::string>{served});
            std::vector<std::string> granted, denied, deniedFiles;
            for (const ApacheLine& line : ApacheDirectives(conf)) {
                if (line.sections.size() != 1 || !EqualsNoCaseAscii(line.name, "Require"))
                    continue;
                const std::string rule = line.arguments.empty() ? "" : line.arguments.back();
                const ApacheSection& s = line.sections[0];
                if (s.kind == "Directory" && rule == "granted")
                    granted.push_back(s.argument);
                if (s.kind == "DirectoryMatch" && rule == "denied")
                    denied.push_back(s.argument);
                if (s.kind == "FilesMatch" && rule == "denied")
                    deniedFiles.push_back(s.argument);
            }
            EXPECT_EQ(granted, std::vector<std::string>{served}) << conf;
            ASSERT_EQ(deniedFiles.size(), 1u) << conf;
            ASSERT_GE(denied.size(), 2u) << conf;
            EXPECT_NE(denied[0].find(location + "quorvel/(config|backup|backups|bin|tmp|temp|log|logs|data|cache)(/|$)"),
                      std::string::npos) << denied[0];
            EXPECT_NE(denied[1].find(location + "(.*/)?\\."), std::string::npos) << denied[1];
            EXPECT_EQ(deniedFiles[0].rfind("(?i)(^\\.|\\.(sql|", 0), 0u) << deniedFiles[0];
        }
    }
}

// A public sub-folder is a plain relative folder of names: anything that could lead out of the product folder,
// into a dot-folder or onto a drive is refused before any file is written.
TEST_F(ShippedTemplatesTest, PublicFolderOutsideTheProductIsRefused)
{
    sb.os.exePath = dir.path() + "quorvel-panel";
    struct Case {
        const char* value;
        const char* folder; // nullptr: refused
    };
    for (const Case& c : {Case{"public", "public"}, Case{"/www/", "www"}, Case{"a\\b-1/c_2", "a/b-1/c_2"},
                          Case{"v1.2", "v1.2"}, Case{"..", nullptr}, Case{"public/../..", nullptr},
                          Case{".git", nullptr}, Case{"C:\\Windows", nullptr}, Case{"pub lic", nullptr}}) {
        SCOPED_TRACE(c.value);
        dir.Write("runner/config.ini", std::string("[product]\npublic = ") + c.value + "\n");
        LoadProductSettings();
        if (c.folder)
            EXPECT_EQ(ProductPublicFolder(), c.folder);
        else
            EXPECT_THROW(ProductPublicFolder(), AppError);
    }
}

// The server reads "enable-NAME=VALUE" as on for every VALUE but 0: an option of that form that means off must be
// written 0, and the Windows template keeps the named pipe off.
TEST_F(ShippedTemplatesTest, MyIniSwitchesMeanWhatTheySay)
{
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.platform);
        const std::string ini = Written(shipped, "mysql/my.ini");
        for (const std::string& raw : SplitLines(ini)) {
            const std::string line(TrimControl(raw));
            const std::size_t eq = line.find('=');
            if (line.rfind("enable", 0) == 0 && eq != std::string::npos) {
                EXPECT_TRUE(line.substr(eq + 1) == "0" || line.substr(eq + 1) == "1") << line;
            }
        }
        bool found = false;
        const std::string namedPipe = MysqlServerSetting(ini, "enable-named-pipe", &found);
        if (std::string(shipped.platform) == "windows") {
            EXPECT_TRUE(found);
            EXPECT_EQ(namedPipe, "0");
        }
    }
}

// php.ini enables curl and openssl, whose libraries are in the php folder, out of the Apache service's search
// path: the Windows template loads each from there (where the PHP build ships it) before the PHP module, the
// library before those that use it.
TEST_F(ShippedTemplatesTest, WindowsApacheLoadsTheLibrariesOfPhpsExtensions)
{
    std::string location = dir.path();
    std::replace(location.begin(), location.end(), '\\', '/');
    const std::string conf = Written(kShipped[1], "apache/conf/httpd.conf");
    const std::string php = location + "php/";
    // In file order, the PHP module's own library (loaded right before the module) last.
    const std::vector<std::string> loaded = ApacheDirectiveValues(conf, "LoadFile");
    const std::vector<std::string> guarded = ApacheDirectiveValues(conf, "<IfFile");
    auto at = [&](const std::string& library) {
        return std::find(loaded.begin(), loaded.end(), php + library) - loaded.begin();
    };
    const auto module = at("php7ts.dll");
    ASSERT_EQ(module + 1, static_cast<std::ptrdiff_t>(loaded.size()));
    for (const char* build : {"1_1-x64", "1_1", "3-x64", "3"}) {
        SCOPED_TRACE(build);
        const std::string libcrypto = std::string("libcrypto-") + build + ".dll";
        const std::string libssl = std::string("libssl-") + build + ".dll";
        EXPECT_LT(at(libcrypto), at(libssl));
        EXPECT_LT(at(libssl), at("libssh2.dll"));
        EXPECT_TRUE(Has(guarded, php + libcrypto));
        EXPECT_TRUE(Has(guarded, php + libssl));
    }
    for (const char* library : {"libssh2.dll", "nghttp2.dll"}) {
        EXPECT_LT(at(library), module) << library;
        EXPECT_TRUE(Has(guarded, php + library)) << library;
    }
}

// The folders the shipped templates name for temporary files, sessions and phpMyAdmin's cache are there after the
// files are written, in a program folder that lacks them.
TEST_F(ShippedTemplatesTest, NamedFoldersAreMade)
{
    namespace fs = std::filesystem;
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.platform);
        for (const char* folder : {"tmp", "phpmyadmin/tmp", "mysql/run"})
            fs::remove_all(FsPath(dir.path() + folder));
        for (const char* relative :
             {"php/php.ini", "mysql/my.ini", "apache/conf/httpd.conf", "phpmyadmin/config.inc.php"})
            Written(shipped, relative);
        FixAllConfigFiles();
        EXPECT_TRUE(fs::is_directory(FsPath(dir.path() + "tmp")));
        EXPECT_TRUE(fs::is_directory(FsPath(dir.path() + "phpmyadmin/tmp")));
    }
}

} // namespace
} // namespace qv::test
