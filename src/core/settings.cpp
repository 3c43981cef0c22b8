#include "core/settings.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qv {

namespace {

std::unique_ptr<TIniFile> reader;
std::unique_ptr<TJsonConfig> store;

} // namespace

namespace {

// A port outside 1-65535 is no port: the setting counts as absent and the default applies.
int ReadPort(const TJsonConfig& settings, const std::string& path, int defaultPort)
{
    int port = settings.GetInteger(path, defaultPort);
    return port >= 1 && port <= 65535 ? port : defaultPort;
}

// The user's settings as a store holds them (a port outside 1-65535 counts as absent).
UserConfigurationRecord ReadUserValues(const TJsonConfig& settings)
{
    UserConfigurationRecord values;
    values.LastRunTime = settings.GetInteger("/LastRunTime", 0);
    values.ApachePort = ReadPort(settings, "apache/port", 80);
    values.MysqlPort = ReadPort(settings, "mysql/port", 3306);
    values.Language = settings.GetString("/language", "zh_cn");
    values.AutoChangePort = settings.GetBoolean("/AutoChangePort", false);
    values.RestartOnFailure = settings.GetBoolean("/RestartOnFailure", ReadIntegerValue("watch/restart", 0) != 0);
    values.TrayNoticeShown = settings.GetBoolean("/TrayNoticeShown", false);
    values.StartWithSystem = settings.GetBoolean("/StartWithSystem", false);
    return values;
}

// The settings as last loaded from the file or written to it: what this program has changed since differs.
UserConfigurationRecord lastSeen;

// The language a settings file that the parser refused still names: its first `"language"` member with a
// code of letters and underscores, read from the file's first 64 KiB; otherwise the settings' default.
std::string LanguageOfDamagedFile(const std::string& path)
{
    std::string bytes;
    if (!ReadFileAt(path, 0, 64 * 1024, bytes))
        return "zh_cn";
    const std::string key = "\"language\"";
    size_t at = bytes.find(key);
    if (at == std::string::npos)
        return "zh_cn";
    at += key.size();
    auto skipBlanks = [&] {
        while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (at >= bytes.size() || bytes[at] != ':')
        return "zh_cn";
    ++at;
    skipBlanks();
    if (at >= bytes.size() || bytes[at] != '"')
        return "zh_cn";
    const size_t begin = ++at;
    while (at < bytes.size() && at - begin < 16 &&
           ((bytes[at] >= 'a' && bytes[at] <= 'z') || (bytes[at] >= 'A' && bytes[at] <= 'Z') || bytes[at] == '_'))
        ++at;
    if (at >= bytes.size() || bytes[at] != '"' || at - begin < 2)
        return "zh_cn";
    return bytes.substr(begin, at - begin);
}

} // namespace

void LoadProductSettings()
{
    OsEnvironment = ProgramPaths(Os().ExecutablePath());

    store.reset();
    reader = std::make_unique<TIniFile>(OsEnvironment.ConfigFile);
}

void LoadConfig()
{
    LoadProductSettings();

    DebugMode = ReadIntegerValue("debug/mode", 0);
    if (DebugMode > 0) {
        DebugLog("Application info:");
        DebugLog("    os.Exe           ", OsEnvironment.Exe);
        DebugLog("    os.Location      ", OsEnvironment.Location);
        DebugLog("    os.RunnerLocation", OsEnvironment.RunnerLocation);
    }

    // Only a store that loaded is kept: SaveConfig writes nothing without one, so a config.user.json that
    // could not be read is never replaced by the zero values the settings then hold.
    std::unique_ptr<TJsonConfig> opened;
    try {
        opened = std::make_unique<TJsonConfig>(OsEnvironment.UserConfigFile);
    } catch (const AppError& e) {
        throw UserSettingsError(e.what(), OsEnvironment.UserConfigFile);
    }
    store = std::move(opened);

    UserConfiguration = ReadUserValues(*store);
    lastSeen = UserConfiguration;
}

void UseDefaultUserSettings()
{
    UserConfiguration.ApachePort = 80;
    UserConfiguration.MysqlPort = 3306;
    UserConfiguration.AutoChangePort = false;
    UserConfiguration.RestartOnFailure = ReadIntegerValue("watch/restart", 0) != 0;
    UserConfiguration.StartWithSystem = false;
    UserConfiguration.Language = LanguageOfDamagedFile(OsEnvironment.UserConfigFile);
}

namespace {

// Writes values merged with the file as it is now; returns what was written.
UserConfigurationRecord WriteMerged(const UserConfigurationRecord& values, AfterSave after)
{
    DebugLog("SaveConfig", store->FileName());

    // The store goes when asked, whether or not the write below succeeds.
    struct Release {
        bool on;
        ~Release()
        {
            if (on)
                store.reset();
        }
    } release{after == AfterSave::ReleaseStore};

    FolderLock lock;
    const std::string lockFile = FolderLockFile();
    if (!FolderLockHeldHere() && !lockFile.empty() &&
        lock.Acquire(lockFile, SaveLockWaitMs) == FolderLock::Outcome::Busy)
        throw SettingsBusyError(store->FileName());

    // The file as another program may have written it since; when it no longer reads as settings (removed,
    // damaged), the store as this program loaded it.
    std::unique_ptr<TJsonConfig> current;
    try {
        if (FileExists(store->FileName()))
            current = std::make_unique<TJsonConfig>(store->FileName());
    } catch (const AppError& e) {
        DebugLog("  SaveConfig", e.Text());
    }
    const UserConfigurationRecord onDisk = current ? ReadUserValues(*current) : lastSeen;
    auto pick = [](const auto& mine, const auto& seen, const auto& disk) { return mine != seen ? mine : disk; };
    UserConfigurationRecord written = values;
    written.Language = pick(values.Language, lastSeen.Language, onDisk.Language);
    written.ApachePort = pick(values.ApachePort, lastSeen.ApachePort, onDisk.ApachePort);
    written.MysqlPort = pick(values.MysqlPort, lastSeen.MysqlPort, onDisk.MysqlPort);
    written.AutoChangePort = pick(values.AutoChangePort, lastSeen.AutoChangePort, onDisk.AutoChangePort);
    written.RestartOnFailure = pick(values.RestartOnFailure, lastSeen.RestartOnFailure, onDisk.RestartOnFailure);
    written.TrayNoticeShown = pick(values.TrayNoticeShown, lastSeen.TrayNoticeShown, onDisk.TrayNoticeShown);
    written.StartWithSystem = pick(values.StartWithSystem, lastSeen.StartWithSystem, onDisk.StartWithSystem);

    TJsonConfig& target = current ? *current : *store;
    target.SetFloat("/LastRunTime", Os().Now());
    target.SetString("/language", written.Language);
    target.SetInteger("apache/port", written.ApachePort);
    target.SetInteger("mysql/port", written.MysqlPort);
    target.SetBoolean("/AutoChangePort", written.AutoChangePort);
    // Written once the user's choice differs from config.ini's default, or the file has it already: a user who
    // never chose keeps following config.ini.
    const bool chosenBefore =
        target.GetBoolean("/RestartOnFailure", false) == target.GetBoolean("/RestartOnFailure", true);
    if (chosenBefore || written.RestartOnFailure != (ReadIntegerValue("watch/restart", 0) != 0))
        target.SetBoolean("/RestartOnFailure", written.RestartOnFailure);
    if (written.TrayNoticeShown || target.GetBoolean("/TrayNoticeShown", false))
        target.SetBoolean("/TrayNoticeShown", written.TrayNoticeShown);
    // Written only once it was chosen: a file without it means off.
    if (written.StartWithSystem || target.GetBoolean("/StartWithSystem", false))
        target.SetBoolean("/StartWithSystem", written.StartWithSystem);
    target.Flush();
    if (current)
        store = std::move(current);
    lastSeen = written;
    return written;
}

} // namespace

void SaveConfig(AfterSave after)
{
    if (!store) {
        DebugLog("SaveConfig", "no settings store, \"" + OsEnvironment.UserConfigFile + "\" left unchanged");
        return;
    }
    const UserConfigurationRecord written = WriteMerged(UserConfiguration, after);
    UserConfiguration.Language = written.Language;
    UserConfiguration.ApachePort = written.ApachePort;
    UserConfiguration.MysqlPort = written.MysqlPort;
    UserConfiguration.AutoChangePort = written.AutoChangePort;
    UserConfiguration.RestartOnFailure = written.RestartOnFailure;
    UserConfiguration.TrayNoticeShown = written.TrayNoticeShown;
    UserConfiguration.StartWithSystem = written.StartWithSystem;
}

void SaveConfig(const UserConfigurationRecord& values, AfterSave after)
{
    if (!store) {
        DebugLog("SaveConfig", "no settings store, \"" + OsEnvironment.UserConfigFile + "\" left unchanged");
        return;
    }
    WriteMerged(values, after);
}

void CloseTimeSave()
{
    SaveConfig(AfterSave::ReleaseStore);
    reader.reset();
}

namespace {
std::atomic<bool> folderLockHeldHere{false};
}

void SetFolderLockHeldHere(bool held)
{
    folderLockHeldHere = held;
}

bool FolderLockHeldHere()
{
    return folderLockHeldHere;
}

OsEnvironmentRecord ProgramPaths(const std::string& exe)
{
    OsEnvironmentRecord env;
    env.Exe = exe;
    env.Location = FolderOf(exe);
    env.RunnerLocation = env.Location + "runner" + "/";
    env.ConfigFile = env.RunnerLocation + "config.ini";
    env.UserConfigFile = env.RunnerLocation + "config.user.json";
    return env;
}

std::string FolderLockFile(const OsEnvironmentRecord& env)
{
    return env.RunnerLocation.empty() ? std::string() : env.RunnerLocation + "quorvel.lock";
}

std::string ReadValue(const std::string& key, const std::string& defaultValue)
{
    return reader ? reader->ReadValue(key, defaultValue) : defaultValue;
}

int ReadIntegerValue(const std::string& key, int defaultValue)
{
    const std::string value = ReadValue(key, std::to_string(defaultValue));
    int number = 0;
    if (!TryStrToInt(value, number))
        throw SettingValueError(OsEnvironment.ConfigFile, key, value);
    return number;
}

TIniFile* ProductSettings()
{
    return reader.get();
}

TJsonConfig* UserSettingsStore()
{
    return store.get();
}

void ResetSettings()
{
    reader.reset();
    store.reset();
    lastSeen = {};
}

} // namespace qv
