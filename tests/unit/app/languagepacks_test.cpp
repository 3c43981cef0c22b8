// The shipped language packs answer every key the program asks for, and keep the placeholders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "app/configportdialogunit.h"
#include "app/mainformunit.h"
#include "core/records.h"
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

TEST(AccessKeys, MarkedAsBothToolkitsReadThem)
{
    struct Row {
        const char* caption;
        char key;
        const char* drawn;
    } rows[] = {
        {"Services", 'S', "&Services"},
        {"View Services", 'S', "View &Services"},  // a word's first letter before any other
        {"Start\u00a0Quorvel", 'R', "Sta&rt\u00a0Quorvel"}, // inside a word when no word starts with it
        {"Exit", 'x', "E&xit"},
        {"Q&A", 'A', "Q&&&A"},                      // a literal '&' is doubled
        {"服务", 'S', "服务(&S)"},                   // another script: the key after the caption
        {"访问QV", 'O', "访问QV(&O)"},               // even where a Latin word holds the letter
        {"数 据 库", 'd', "数 据 库(&D)"},
        {"Quorvel", 'Z', "Quorvel(&Z)"},            // no such letter: after the caption
        {"R&D", 0, "R&&D"},                         // no key: only the doubling
        {"", 'R', "(&R)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CaptionWithAccessKey(r.caption, r.key), r.drawn) << r.caption;
        EXPECT_EQ(WithoutAccessKey(r.drawn), r.caption) << r.drawn;
    }
}

// In every pack each key of a control shows in its caption and is unique where Alt+letter looks: the menu bar
// with the window's buttons, the items of each menu, the port dialog.
TEST(AccessKeys, UniqueAmongNeighboursInEveryPack)
{
    Sandbox sandbox;
    TMainForm form{FormActions{}};
    TConfigPortDialog dialog;
    ProductSystemConfig.Title = "Quorvel";
    for (const char* code : {"zh_cn", "zh_tw", "en"}) {
        ResetLanguage();
        SetLanguage("", QV_SOURCE_DIR "/runner/");
        form.ApplyLanguage(code);
        dialog.FormShow();
        std::map<std::string, std::map<char, std::string>> groups; // group -> key -> control
        auto visit = [&](const TControlState& c, const std::string& group) {
            if (c.AccessKey == 0 || c.IsSeparator())
                return;
            const std::string drawn = c.DrawnCaption();
            const auto at = drawn.find('&');
            ASSERT_NE(at, std::string::npos) << code << " " << c.Name();
            const char shown = static_cast<char>(std::toupper(static_cast<unsigned char>(drawn[at + 1])));
            EXPECT_EQ(shown, c.AccessKey) << code << " " << c.Name() << ": " << drawn;
            const auto [it, fresh] = groups[group].emplace(shown, c.Name());
            EXPECT_TRUE(fresh) << code << ": " << c.Name() << " and " << it->second << " share Alt+" << shown;
        };
        for (const TControlState* c : form.Controls())
            if (c->Kind() == ControlKind::Button || c->Kind() == ControlKind::MenuItem)
                visit(*c, c->Kind() == ControlKind::Button ? std::string() : c->Parent);
        for (const TControlState* c : dialog.Controls())
            visit(*c, "dialog");
        EXPECT_GE(groups[""].size(), 8u) << code; // the menu bar and the buttons all have keys
    }
}

} // namespace
} // namespace qv::test
