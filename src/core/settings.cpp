#include "core/settings.h"

#include "core/error.h"

namespace qv {

class TJsonConfig {};

namespace {
std::unique_ptr<TIniFile> reader;
std::unique_ptr<TJsonConfig> store;
} // namespace

void LoadConfig() { throw AppError("LoadConfig: not built yet"); }
void SaveConfig(bool) { throw AppError("SaveConfig: not built yet"); }
void CloseTimeSave() {}

std::string ReadValue(const std::string& key, const std::string& defaultValue)
{
    return reader ? reader->ReadValue(key, defaultValue) : defaultValue;
}

TIniFile* ProductSettings() { return reader.get(); }
TJsonConfig* UserSettingsStore() { return store.get(); }

void ResetSettings()
{
    reader.reset();
    store.reset();
}

} // namespace qv
