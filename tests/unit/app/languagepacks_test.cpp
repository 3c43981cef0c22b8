// The shipped language packs answer every key the program asks for, and keep the placeholders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "i18n/lang.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// Every key of a GetLang("key", ...) call in the program's sources.
std::set<std::string> KeysAskedFor()
{
    std::set<std::string> keys;
    const std::regex call(R"(GetLang\(\s*"([^"]+)\")");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_SOURCE_DIR "/src")) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
            keys.insert((*it)[1]);
    }
    return keys;
}

int Placeholders(const std::string& s)
{
    int n = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '%' && (s[i + 1] == 's' || s[i + 1] == 'd'))
            ++n, ++i;
    return n;
}

TEST(LanguagePacks, EveryKeyInEveryPackWithItsPlaceholders)
{
    Sandbox sandbox;
    auto keys = KeysAskedFor();
    ASSERT_GT(keys.size(), 60u); // the scan found the program's calls
    const std::string missing = "\x01missing";
    std::map<std::string, std::string> chinese;
    for (const char* code : {"zh_cn", "zh_tw", "en"}) {
        ResetLanguage();
        SetLanguage(code, QV_SOURCE_DIR "/runner/");
        for (const auto& key : keys) {
            std::string value = GetLang(key, missing);
            EXPECT_NE(value, missing) << code << ".ini lacks " << key;
            if (std::string(code) == "zh_cn")
                chinese[key] = value;
            else
                EXPECT_EQ(Placeholders(value), Placeholders(chinese[key])) << code << " " << key << ": " << value;
        }
    }
    ResetLanguage();
}

} // namespace
} // namespace qv::test
