// config.user.json from any bytes through the start-up loading and the save: a file that fails to load is
// never written, and one that loads comes back from its own save with the same members and settings, and a
// second save writes the same bytes again.
#include <string>

#include "core/error.h"
#include "core/records.h"
#include "core/settings.h"
#include "fuzz_support.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

ScriptedPlatform os;

struct Values {
    int apache, mysql;
    std::string language;
    bool autoChange;
    bool operator==(const Values&) const = default;
};

Values Current()
{
    return {UserConfiguration.ApachePort, UserConfiguration.MysqlPort, UserConfiguration.Language,
            UserConfiguration.AutoChangePort};
}

bool Load()
{
    try {
        LoadConfig();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetOs(&os);
    const std::string_view text = Input(data, size);
    const std::string file = Folder() + "runner/config.user.json";
    WriteFile(Folder() + "runner/config.ini", "");
    WriteFile(file, text);

    ResetSettings();
    UserConfiguration = {};
    if (!Load()) {
        SaveConfig();
        CloseTimeSave();
        Check(ReadFile(file) == text, "a file that failed to load was written");
        return 0;
    }
    const Values first = Current();
    Check(first.apache >= 1 && first.apache <= 65535 && first.mysql >= 1 && first.mysql <= 65535,
          "a port outside 1-65535 was taken");
    CloseTimeSave();
    const std::string saved = ReadFile(file);

    Check(Load(), "the saved file does not load: " + saved);
    Check(Current() == first, "the settings changed through a save");
    Check(UserSettingsStore()->Text() == saved, "the saved members changed when read back: " + saved);
    CloseTimeSave();
    Check(ReadFile(file) == saved, "a second save wrote other bytes");
    ResetSettings();
    return 0;
}
