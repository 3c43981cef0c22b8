// Configuration files written from their templates: the program folder, both ports and the product id are
// filled in at every start and whenever a service moves to another port.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/ownfiles.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"

namespace qv {

namespace {

// What the panel last wrote into each generated file, as digests, so that a change the user made to a generated
// file (instead of its template) is noticed before the file is written again.
constexpr const char* kDigestsName = "generated.digests";
constexpr const char* kDigestsFormat = "quorvel-panel generated files 1";

std::string DigestsPath()
{
    return OsEnvironment.RunnerLocation.empty() ? std::string() : OsEnvironment.RunnerLocation + kDigestsName;
}

std::string LastWrittenDigest(const std::string& dest)
{
    const nlohmann::json digests = ReadOwnFile(DigestsPath(), kDigestsFormat);
    const auto files = digests.find("files");
    if (files == digests.end() || !files->is_object())
        return {};
    const auto entry = files->find(dest);
    return entry != files->end() && entry->is_string() ? entry->get<std::string>() : std::string();
}

void RememberWritten(const std::string& dest, const std::string& bytes)
{
    const std::string path = DigestsPath();
    if (path.empty())
        return;
    const std::string digest = ContentDigest(bytes);
    nlohmann::json digests = ReadOwnFile(path, kDigestsFormat);
    if (!digests.contains("files") || !digests["files"].is_object())
        digests = {{"files", nlohmann::json::object()}};
    if (digests["files"].value(dest, "") == digest)
        return;
    digests["files"][dest] = digest;
    WriteOwnFile(path, kDigestsFormat, std::move(digests));
}

// The local date and time of a day count since 30 December 1899 as "yyyymmdd-hhmmss".
std::string DateTimeSuffix(double now)
{
    using namespace std::chrono;
    const double whole = std::floor(now);
    const year_month_day ymd(sys_days(year{1899} / December / 30) + days(static_cast<long>(whole)));
    long seconds = std::lround((now - whole) * 86400.0);
    seconds = std::min(std::max(seconds, 0L), 86399L);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02ld%02ld%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

// A generated file that is no longer what the panel last wrote holds the user's changes: they are kept beside
// it under a dated name before the file is written again, and the panel says where and that such changes
// belong in the template. Without a record of what was written (a first start) nothing counts as changed.
void KeepUsersChanges(const std::string& src, const std::string& dest, const std::string& current)
{
    const std::string written = LastWrittenDigest(dest);
    if (written.empty() || written == ContentDigest(current))
        return;
    const std::string dated = dest + ".user-" + DateTimeSuffix(Os().Now());
    std::string kept = dated;
    for (int n = 2; FileExists(kept) && n < 100; ++n)
        kept = dated + "-" + std::to_string(n);
    // The user's changes are never written over before they are kept.
    if (FileExists(kept) || !WriteFileAtomic(kept, current))
        throw FileError(FileError::Kind::Create, kept);
    AddMessageFmt(GetLang("message/userChangesKept",
                          "%s 中有您自己的修改，已另存为 %s。这些修改应写在模板 %s 中，否则每次启动都会被覆盖。"),
                  {DisplayPath(dest), DisplayPath(kept), DisplayPath(src)});
}

} // namespace

void FixConfigFile(const std::string& src, const std::string& dest)
{
    // The first entry is a literal backslash and "n", as the trace has always shown it.
    DebugLog("\\n> FixConfigFile");
    DebugLog("    src: " + src);
    DebugLog("    dest:" + dest);

    // From debug level 100 on, my.ini is the developer's own and is left alone.
    if (DebugMode >= 100 && src == MysqlConfig.ConfigTemplate)
        return;

    const std::string location = ReplaceAll(OsEnvironment.Location, "\\", "/");
    const std::string apachePort = std::to_string(ApacheConfig.Port);
    const std::string mysqlPort = std::to_string(MysqlConfig.Port);

    std::string text;
    if (!ReadWholeFile(src, text))
        throw FileError(FileError::Kind::Open, src);

    std::vector<std::string> lines = SplitLines(text);
    text.clear();
    for (auto& line : lines) {
        // One after the other, each on the result of the previous one.
        line = ReplaceAll(line, "%APP_LOCATION%", location);
        line = ReplaceAll(line, "%APACHE_PORT%", apachePort);
        line = ReplaceAll(line, "%MYSQL_PORT%", mysqlPort);
        line = ReplaceAll(line, "%PRODUCT_ID%", ProductSystemConfig.Id);
    }

    // A file that already holds the generated text is left as it is (not even replaced by the same bytes), so
    // writing the files before every start costs a read and touches nothing while the templates stay the same.
    // Otherwise it is replaced atomically: a failed write leaves the previous file whole. The trace reads the
    // same either way, as the file then holds the generated text.
    const std::string generated = JoinLinesCrLf(lines);
    std::string current;
    const bool exists = ReadWholeFile(dest, current);
    if (!exists || current != generated) {
        if (exists)
            KeepUsersChanges(src, dest, current);
        if (!WriteFileAtomic(dest, generated))
            throw FileError(FileError::Kind::Create, dest);
    }
    RememberWritten(dest, generated);
    DebugLog("    saved! |<");
}

void FixAllConfigFiles()
{
    FixConfigFile(MysqlConfig.ConfigTemplate, MysqlConfig.ConfigFile);
    FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile);
    FixConfigFile(ApacheConfig.ConfigTemplate, ApacheConfig.ConfigFile);
    FixConfigFile(MysqlConfig.PhpmyadminConfigTemplate, MysqlConfig.PhpmyadminConfigFile);
    UpdateConfigPort(MysqlConfig, ProductSystemConfig.MyConfigFile);
    if (!ProductSystemConfig.ProVersion.empty())
        UpdateConfigPort(MysqlConfig, ProductSystemConfig.ProMyConfigFile);
    // The files now carry the ports of the records, also one the user set in the default-port dialog.
    ApacheConfig.PortPending = false;
    MysqlConfig.PortPending = false;
}

} // namespace qv
