#include "core/error.h"
#include "core/messages.h"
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
    CommandResult result = ExecuteCommands(commandLine, true, true);
    if (result.Lines.empty())
        throw AppError("No version output from \"" + commandLine + "\"");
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

} // namespace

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
    if (name == "php" || name == "mysql" || name == "apache")
        version = FirstOutputLine(VersionCommandLine(name));
    else if (name == "phpmyadmin")
        version = ReadmeVersionLine(PhpmyadminConfig.Readme);
    AddMessageFmt(GetLang("message/version", "%s版本：%s"), {name, version});
    return version;
}

} // namespace qv
