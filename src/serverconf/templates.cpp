// Configuration files written from their templates: the program folder, both ports and the product id are
// filled in at every start and whenever a service moves to another port.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/ownfiles.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/paths.h"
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
    const OwnDocument digests = ReadOwnFile(DigestsPath(), kDigestsFormat);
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
    OwnDocument digests = ReadOwnFile(path, kDigestsFormat);
    if (!digests.contains("files") || !digests["files"].is_object())
        digests = {{"files", OwnDocument::object()}};
    if (digests["files"].value(dest, "") == digest)
        return;
    digests["files"][dest] = digest;
    WriteOwnFile(path, kDigestsFormat, std::move(digests));
}

// A generated file that is no longer what the panel last wrote holds the user's changes: they are kept beside
// it under a dated name before the file is written again, and the panel says where and that such changes
// belong in the template. Without a record of what was written (a first start) nothing counts as changed.
void KeepUsersChanges(const std::string& src, const std::string& dest, const std::string& current)
{
    const std::string written = LastWrittenDigest(dest);
    if (written.empty() || written == ContentDigest(current))
        return;
    const std::string dated = dest + ".user-" + FormatDayCount(Os().Now(), "%Y%m%d-%H%M%S");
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

LogBounds ReadLogBounds()
{
    LogBounds bounds;
    bounds.apacheMb = std::clamp(ReadIntegerValue("apache/logrotatemb", bounds.apacheMb), 1, 2048);
    bounds.apacheFiles = std::clamp(ReadIntegerValue("apache/logfiles", bounds.apacheFiles), 2, 100);
    bounds.mysqlMb = std::clamp(ReadIntegerValue("mysql/errorlogmb", bounds.mysqlMb), 1, 2048);
    bounds.mysqlKeep = std::clamp(ReadIntegerValue("mysql/errorlogkeep", bounds.mysqlKeep), 1, 100);
    return bounds;
}

std::string ProductPublicFolder()
{
    const std::string value = ReadValue("product/public", "");
    std::string folder;
    const std::string slashed = ReplaceAll(value, "\\", "/");
    for (size_t start = 0; start <= slashed.size();) {
        size_t end = slashed.find('/', start);
        if (end == std::string::npos)
            end = slashed.size();
        const std::string part = std::string(TrimControl(std::string_view(slashed).substr(start, end - start)));
        start = end + 1;
        if (part.empty())
            continue;
        // Names only, never a way out of the product folder, a dot-folder or a drive.
        const bool plain = part.front() != '.' && std::all_of(part.begin(), part.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '-' || c == '.';
        });
        if (!plain)
            throw AppError(FormatText(GetLang("message/publicFolderInvalid",
                                              "config.ini 中的 product/public \"%s\" 不是产品目录下的子目录名。"),
                                      {value}));
        folder += (folder.empty() ? "" : "/") + part;
    }
    return folder;
}

std::string ProductWebFolder()
{
    const std::string product = ReplaceAll(OsEnvironment.Location, "\\", "/") + ProductSystemConfig.Id;
    const std::string publicFolder = ProductPublicFolder();
    return publicFolder.empty() ? product : product + "/" + publicFolder;
}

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
    const LogBounds bounds = ReadLogBounds();
    const std::string logSize = std::to_string(bounds.apacheMb) + "M";
    const std::string logFiles = std::to_string(bounds.apacheFiles);
    const std::string webFolder = ProductWebFolder();

    std::string text;
    if (!ReadWholeFile(src, text))
        throw FileError(FileError::Kind::Open, src);

    // A template saved with a byte-order mark writes a file without one: the servers would read it as text.
    std::vector<std::string> lines = SplitLines(WithoutUtf8Bom(text));
    text.clear();
    for (auto& line : lines) {
        // One after the other, each on the result of the previous one.
        line = ReplaceAll(line, "%APP_LOCATION%", location);
        line = ReplaceAll(line, "%APACHE_PORT%", apachePort);
        line = ReplaceAll(line, "%MYSQL_PORT%", mysqlPort);
        line = ReplaceAll(line, "%PRODUCT_ID%", ProductSystemConfig.Id);
        line = ReplaceAll(line, "%PRODUCT_WEBROOT%", webFolder);
        line = ReplaceAll(line, "%APACHE_LOG_SIZE%", logSize);
        line = ReplaceAll(line, "%APACHE_LOG_FILES%", logFiles);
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

namespace {

std::string Unquoted(std::string_view value)
{
    value = TrimControl(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The last value of a php.ini setting (letter case of the name ignored), quotes removed; empty when none.
std::string PhpSetting(const std::string& text, std::string_view name)
{
    std::string value;
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = TrimControl(raw);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && EqualsNoCaseAscii(TrimControl(line.substr(0, eq)), name))
            value = Unquoted(line.substr(eq + 1));
    }
    return value;
}

// phpMyAdmin's $cfg['TempDir'] = '...'; in config.inc.php (the last one); empty when none.
std::string PhpmyadminTempDir(const std::string& text)
{
    std::string value;
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = TrimControl(raw);
        if (!line.starts_with("$cfg['TempDir']") && !line.starts_with("$cfg[\"TempDir\"]"))
            continue;
        const std::size_t eq = line.find('=');
        const std::size_t end = line.rfind(';');
        if (eq != std::string_view::npos && end != std::string_view::npos && end > eq)
            value = Unquoted(line.substr(eq + 1, end - eq - 1));
    }
    return value;
}

// The folders that the written files name for the servers' temporary files and PHP's sessions (php.ini's
// upload_tmp_dir, sys_temp_dir and session.save_path, my.ini's tmpdir, phpMyAdmin's TempDir): the servers do not
// make them, and a missing one breaks uploads, sign-ins or the database's sorting. Only absolute paths; a folder
// that cannot be made is noted in the debug log and left to the server to report.
void CreateNamedFolders()
{
    std::vector<std::string> folders;
    std::string text;
    if (ReadWholeFile(PhpConfig.ConfigFile, text)) {
        folders.push_back(PhpSetting(text, "upload_tmp_dir"));
        folders.push_back(PhpSetting(text, "sys_temp_dir"));
        // "N;MODE;PATH": the folder is the last part.
        const std::string sessions = PhpSetting(text, "session.save_path");
        folders.push_back(sessions.substr(sessions.rfind(';') == std::string::npos ? 0 : sessions.rfind(';') + 1));
    }
    if (ReadWholeFile(MysqlConfig.ConfigFile, text)) {
        // Several folders are separated by ";".
        const std::string tmpdir = MysqlServerSetting(text, "tmpdir");
        for (std::size_t at = 0; at <= tmpdir.size();) {
            const std::size_t end = std::min(tmpdir.find(';', at), tmpdir.size());
            folders.push_back(tmpdir.substr(at, end - at));
            at = end + 1;
        }
    }
    if (ReadWholeFile(MysqlConfig.PhpmyadminConfigFile, text))
        folders.push_back(PhpmyadminTempDir(text));
    for (const std::string& folder : folders) {
        int error = 0;
        if (IsAbsolutePath(folder) && !CreateFolders(folder, &error))
            DebugLog("    cannot create folder: " + folder, std::to_string(error));
    }
}

} // namespace

void FixAllConfigFiles()
{
    FixConfigFile(MysqlConfig.ConfigTemplate, MysqlConfig.ConfigFile);
    FixConfigFile(PhpConfig.ConfigTemplate, PhpConfig.ConfigFile);
    FixConfigFile(ApacheConfig.ConfigTemplate, ApacheConfig.ConfigFile);
    FixConfigFile(MysqlConfig.PhpmyadminConfigTemplate, MysqlConfig.PhpmyadminConfigFile);
    UpdateConfigPort(MysqlConfig, ProductSystemConfig.MyConfigFile);
    if (!ProductSystemConfig.ProVersion.empty())
        UpdateConfigPort(MysqlConfig, ProductSystemConfig.ProMyConfigFile);
    CreateNamedFolders();
    // The files now carry the ports of the records, also one the user set in the default-port dialog.
    ApacheConfig.PortPending = false;
    MysqlConfig.PortPending = false;
}

} // namespace qv
