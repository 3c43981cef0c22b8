#include "i18n/lang.h"

#include <unordered_map>

#include "core/error.h"
#include "core/inifile.h"
#include "core/text.h"
#include "platform/files.h"

namespace qv {

namespace {

std::string current;     // code selected last
std::string packsFolder; // folder of the pack files, without a trailing separator
// The loaded pack, keyed by the key with its ASCII letters lowered, so a lookup is one hash probe.
std::unordered_map<std::string, std::string> table;

void LoadPack(const std::string& code)
{
    std::string path = packsFolder + "/" + code + ".ini";
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        throw AppError("Unable to open file \"" + path + "\"");
    // An empty pack keeps the texts of the pack loaded before.
    if (bytes.empty())
        return;

    std::unordered_map<std::string, std::string> fresh;
    ParseIniText(bytes, ";", [&](const std::string& key, const std::string& value) {
        // A key that occurs again keeps its first value; the reading goes on.
        fresh.try_emplace(ToLowerAscii(key), value);
        return true;
    });
    table.swap(fresh);
}

} // namespace

void SetLanguage(const std::string& code, const std::string& folder)
{
    if (!folder.empty())
        packsFolder = folder + "languages";
    if (code == current)
        return;
    // The code counts as selected even when its pack then fails to load, so asking again does nothing.
    current = code;
    LoadPack(code);
}

std::string GetLang(const std::string& key, const std::string& defaultValue)
{
    if (table.empty())
        return defaultValue;
    static std::string lowered;
    lowered.assign(key);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto it = table.find(lowered);
    if (it == table.end() || it->second.empty())
        return defaultValue;
    return it->second;
}

const std::string& CurrentLanguage()
{
    return current;
}

void ResetLanguage()
{
    current.clear();
    packsFolder.clear();
    table.clear();
}

} // namespace qv
