// The product settings reader instance and the user settings store (config.user.json): the settings' glue
// between the records and their files (the JSON store itself: core/jsonconfig.h).
#pragma once

#include <memory>
#include <string>

#include "core/inifile.h"
#include "core/jsonconfig.h"
#include "core/records.h"

namespace qv {

// Fills OsEnvironment from the program's path, opens the product settings reader, reads DebugMode (throws
// AppError "\"<value>\" is an invalid integer"), logs the application information when DebugMode > 0, opens
// the store on config.user.json (throws UserSettingsError, an AppError, with the parser's text or "\"<path>\" is
// not a valid JSON configuration file.") and fills UserConfiguration.
void LoadConfig();
// Its first part alone: the program's paths in OsEnvironment and the product settings reader, nothing traced,
// no user settings (quorvelctl's logs command, which only reads).
void LoadProductSettings();

// After a config.user.json that did not load (UserSettingsError): UserConfiguration takes the settings' defaults,
// and the language is the one that file still names (its first "language" member with a code of letters and
// underscores, in its first 64 KiB), otherwise the default. No store is opened, so nothing is ever written over
// that file.
void UseDefaultUserSettings();

// What a save does with the store afterwards.
enum class AfterSave { KeepStore, ReleaseStore };

// How long a save waits for the program folder's lock that another program holds.
inline constexpr int SaveLockWaitMs = 5000;

// Writes UserConfiguration to config.user.json: LastRunTime, language, apache/port, mysql/port, AutoChangePort, in
// the store's written form, replacing the file atomically. Errors reach the caller; with ReleaseStore the store is
// released afterwards in any case. Without a store (config.user.json failed to load, start-up ended before it was
// opened, or it was released already) nothing is written, so a file that was never read is never replaced; a debug
// line says so.
// Every save holds the program folder's lock (FolderLockFile): taken for the save unless this process holds it
// already (FolderLockHeldHere); a lock that cannot be had at all (no runner folder) does not stop
// the save. When another program holds it for SaveLockWaitMs, nothing is written and SettingsBusyError says so.
// Under the lock the save merges with the file as it is now: a setting this program has not changed since it last
// loaded or saved the file keeps the file's value (a port quorvelctl moved meanwhile stays moved), and
// UserConfiguration takes that value.
void SaveConfig(AfterSave after = AfterSave::KeepStore);
// The same with values in place of UserConfiguration, which is neither read nor written.
void SaveConfig(const UserConfigurationRecord& values, AfterSave after);

// SaveConfig(AfterSave::ReleaseStore), then the product settings reader is released. Safe when either was never
// created.
void CloseTimeSave();

// The program's own paths for the program file exe: Exe, Location (its folder), RunnerLocation, ConfigFile and
// UserConfigFile, as LoadConfig sets them in OsEnvironment (quorvelctl asks before it loads anything).
OsEnvironmentRecord ProgramPaths(const std::string& exe);
// The program folder's lock file (platform/folderlock.h), runner/quorvel.lock of env; empty while the runner
// folder is unknown.
std::string FolderLockFile(const OsEnvironmentRecord& env = OsEnvironment);
// Whether this process holds the program folder's lock now (set by whoever holds it for the process: the panel's
// running work, quorvelctl for its command). A save meanwhile needs no lock of its own, and could not take one:
// the system's lock refuses a second holder in the same process too.
void SetFolderLockHeldHere(bool held);
bool FolderLockHeldHere();

// ReadValue of the product settings reader, or defaultValue when no reader exists (start-up cut short).
std::string ReadValue(const std::string& key, const std::string& defaultValue);
// The same as a whole number (an optional sign and decimal digits); throws SettingValueError naming config.ini
// and the key when the value is none.
int ReadIntegerValue(const std::string& key, int defaultValue);

// The live instances (null before LoadConfig and after CloseTimeSave).
TIniFile* ProductSettings();
TJsonConfig* UserSettingsStore();

// Releases both and forgets everything (tests).
void ResetSettings();

} // namespace qv
