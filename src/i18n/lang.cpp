#include "i18n/lang.h"

#include "core/error.h"
#include "core/inifile.h"
#include "core/text.h"
#include "platform/files.h"

namespace qv {

namespace {

std::string current;     // code selected last
std::string packsFolder; // folder of the pack files, without a trailing separator
// The loaded pack; a lookup is two hash probes (section, then name).
IniTable table;

void LoadPack(const std::string& code)
{
    std::string path = LanguagePackPath(code);
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        throw FileError(FileError::Kind::Open, path);
    // An empty pack keeps the texts of the pack loaded before.
    const std::string_view text = WithoutUtf8Bom(bytes);
    if (text.empty())
        return;

    IniTable fresh;
    ParseIniText(text, ";", [&](const IniEntry& entry) {
        // A key that occurs again keeps its first value; the reading goes on.
        fresh.Insert(entry);
        return true;
    });
    table = std::move(fresh);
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
    const std::string* value = table.Find(key);
    return value && !value->empty() ? *value : defaultValue;
}

std::string LanguagePackPath(const std::string& code)
{
    return packsFolder + "/" + code + ".ini";
}

const std::string& CurrentLanguage()
{
    return current;
}

void ResetLanguage()
{
    current.clear();
    packsFolder.clear();
    table.Clear();
}

} // namespace qv
