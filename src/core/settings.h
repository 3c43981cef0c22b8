// The product settings reader instance and the user settings store (config.user.json).
#pragma once

#include <memory>
#include <string>

#include "core/inifile.h"
#include "core/records.h"

namespace qv {

// The JSON settings store: one JSON document in memory, addressed by slash paths ("/language" from the root,
// "apache/port" for the member port of the object apache), written back whole on request. Member order is
// kept; members the program does not know survive.
class TJsonConfig {
public:
    // Opens the store on fileName: an existing file is parsed now and must hold a JSON object (throws AppError
    // with the parser's message, or "\"<path>\" is not a valid JSON configuration file.", which also refuses
    // objects and arrays nested more than 256 deep); a missing file gives an empty object and nothing is written
    // yet.
    explicit TJsonConfig(const std::string& fileName);
    ~TJsonConfig();
    TJsonConfig(const TJsonConfig&) = delete;
    TJsonConfig& operator=(const TJsonConfig&) = delete;

    // Reads. A missing member, or a path through a member that is not an object, gives defaultValue.
    // GetInteger: a JSON number gives its integer value; any other value's text converted to a whole number,
    // or defaultValue. GetString: a string as it is, any other value in its JSON text form. GetBoolean: true or
    // false as they are; any other value's text read as a boolean ("true"/"false" in any letter case, or a
    // whole number, 0 being false), or defaultValue.
    int GetInteger(const std::string& path, int defaultValue) const;
    std::string GetString(const std::string& path, const std::string& defaultValue) const;
    bool GetBoolean(const std::string& path, bool defaultValue) const;

    // Writes into the document. Objects missing on the path are appended; a member of another JSON type (an
    // object on the way included) is removed and a new one is appended at the end of its object; a member of
    // the same type keeps its place.
    void SetInteger(const std::string& path, int value);
    void SetString(const std::string& path, const std::string& value);
    void SetBoolean(const std::string& path, bool value);
    void SetFloat(const std::string& path, double value);

    // The document in its written form: one line, "{ " + members joined by ", " + " }" ("{}" when empty),
    // each member as "\"name\" : value", floats in exponent notation, ending with CR LF.
    std::string Text() const;

    // Replaces the file with Text() atomically. Throws AppError("Unable to create file \"<path>\"") when it
    // cannot be written; the old file is then left as it was.
    void Flush() const;

    const std::string& FileName() const { return fileName_; }

private:
    struct Document;
    std::string fileName_;
    std::unique_ptr<Document> doc_;
};

// Fills OsEnvironment from the program's path, opens the product settings reader, reads DebugMode (throws
// AppError "\"<value>\" is an invalid integer"), logs the application information when DebugMode > 0, opens
// the store on config.user.json (throws UserSettingsError, an AppError, with the parser's text or "\"<path>\" is
// not a valid JSON configuration file.") and fills UserConfiguration.
void LoadConfig();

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
