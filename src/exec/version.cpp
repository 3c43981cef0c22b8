#include "core/error.h"
#include "core/messages.h"
#include "core/ownfiles.h"
#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

namespace {

// The first output line of the server's own version command, taken whole.
std::string FirstOutputLine(const std::string& commandLine)
{
    CommandResult result = ExecuteCommands(commandLine, CommandWait::Yes, CommandWindow::Hidden);
    if (result.Lines.empty())
        throw AppError(FormatText(GetLang("message/noVersionOutput", "“%s”没有输出版本信息（退出代码 %s）。"),
                                  {commandLine, ErrorNumberText(result.ExitStatus)}));
    return result.Lines.front();
}

// The first line of the phpMyAdmin README that begins with "version " in any letter case, or empty.
std::string ReadmeVersionLine(const std::string& readme)
{
    std::string text;
    if (!ReadWholeFile(readme, text))
        throw FileError(FileError::Kind::Open, readme);
    for (const auto& line : SplitLines(text)) {
        if (line.empty())
            continue;
        if (ToLowerAscii(line).starts_with("version "))
            return line;
    }
    return {};
}

// ---- The versions of unchanged programs are not asked again

// The cache of version lines: the program file's path and stamp with the first line its version command gave.
// A file of its own beside the user settings; anything in it that is not what this program wrote (another
// format, another program's data, damage) is ignored and the file written anew.
constexpr const char* kVersionCacheName = "versions.cache";
constexpr const char* kVersionCacheFormat = "quorvel-panel versions 1";
constexpr std::size_t kVersionCacheMaxBytes = 64 * 1024;

std::string VersionCachePath()
{
    return OsEnvironment.RunnerLocation.empty() ? std::string() : OsEnvironment.RunnerLocation + kVersionCacheName;
}

OwnDocument ReadVersionCache()
{
    OwnDocument cache = ReadOwnFile(VersionCachePath(), kVersionCacheFormat, kVersionCacheMaxBytes);
    if (!cache.contains("programs") || !cache["programs"].is_object())
        return OwnDocument::object();
    return cache;
}

// The version line remembered for the program as its file is now, or empty.
std::string CachedVersionLine(const std::string& program)
{
    FileStamp stamp;
    if (!StampOf(program, stamp))
        return {};
    const OwnDocument cache = ReadVersionCache();
    if (!cache.contains("programs"))
        return {};
    const auto entry = cache["programs"].find(program);
    if (entry == cache["programs"].end() || !entry->is_object())
        return {};
    const auto size = entry->find("size");
    const auto modified = entry->find("modified");
    const auto line = entry->find("line");
    if (size == entry->end() || modified == entry->end() || line == entry->end() ||
        !size->is_number_integer() || !modified->is_number_integer() || !line->is_string())
        return {};
    if (size->get<long long>() != stamp.size || modified->get<long long>() != stamp.modified)
        return {};
    return line->get<std::string>();
}

void RememberVersionLine(const std::string& program, const std::string& line)
{
    FileStamp stamp;
    const std::string path = VersionCachePath();
    if (path.empty() || !StampOf(program, stamp))
        return;
    OwnDocument cache = ReadVersionCache();
    if (!cache.contains("programs"))
        cache = {{"programs", OwnDocument::object()}};
    cache["programs"][program] = {{"size", stamp.size}, {"modified", stamp.modified}, {"line", line}};
    // A cache that cannot be written only costs the next start-up the commands.
    WriteOwnFile(path, kVersionCacheFormat, std::move(cache));
}

std::string ServerProgram(const std::string& name)
{
    if (name == "php")
        return PhpConfig.Exe;
    if (name == "mysql")
        return MysqlConfig.Exe;
    if (name == "apache")
        return ApacheConfig.Exe;
    return {};
}

} // namespace

bool VersionRemembered(const std::string& program)
{
    return !program.empty() && !CachedVersionLine(program).empty();
}

std::string VersionCommandLine(const std::string& name)
{
    if (name == "php")
        return PhpConfig.Exe + " --version";
    if (name == "mysql")
        return MysqlConfig.Exe + " --version";
    if (name == "apache")
        return ApacheConfig.Exe + " -v"; // Apache takes -v, not --version
    return {};
}

std::string GetVersion(const std::string& name)
{
    std::string version;
    if (name == "php" || name == "mysql" || name == "apache") {
        const std::string program = ServerProgram(name);
        version = CachedVersionLine(program);
        if (version.empty()) {
            version = FirstOutputLine(VersionCommandLine(name));
            RememberVersionLine(program, version);
        }
    }
    else if (name == "phpmyadmin")
        version = ReadmeVersionLine(PhpmyadminConfig.Readme);
    AddMessageFmt(GetLang("message/version", "%s版本：%s"), {name, version});
    return version;
}

} // namespace qv
