// The product settings reader instance and the user settings store (config.user.json).
#pragma once

#include <memory>
#include <string>

#include "core/inifile.h"

namespace qv {

// The JSON settings store: one JSON document in memory, addressed by slash paths ("/language" from the root,
// "apache/port" for the member port of the object apache), written back whole on request.
class TJsonConfig;

// Fills OsEnvironment from the program's path, opens the product settings reader, reads DebugMode (throws
// AppError "\"<value>\" is an invalid integer"), logs the application information when DebugMode > 0, opens
// the store on config.user.json (throws AppError for invalid JSON or "\"<path>\" is not a valid JSON
// configuration file.") and fills UserConfiguration.
void LoadConfig();

// Writes UserConfiguration to config.user.json: LastRunTime, language, apache/port, mysql/port,
// AutoChangePort, in the store's written form, replacing the file atomically. Errors reach the caller; with
// releaseStore the store is released afterwards in any case.
void SaveConfig(bool releaseStore);

// SaveConfig(true), then the product settings reader is released. Safe when either was never created.
void CloseTimeSave();

// ReadValue of the product settings reader, or defaultValue when no reader exists (start-up cut short).
std::string ReadValue(const std::string& key, const std::string& defaultValue);

// The live instances (null before LoadConfig and after CloseTimeSave).
TIniFile* ProductSettings();
TJsonConfig* UserSettingsStore();

// Releases both and forgets everything (tests).
void ResetSettings();

} // namespace qv
