/*
 * Tests the language-pack loader. SetLanguage(code, runner) reads runner + "languages/<code>.ini"
 * into one global table, and GetLang("section/key", def) returns the stored text or def. An empty
 * runner reuses the one given before. A failed read still makes the code current but leaves the
 * old table in force. Asking again for the code already current reads nothing.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "i18n/lang.h"
#include "support/cputime.h"
#include "support/fakes.h"

namespace qv {
namespace {

using test::Sandbox;
using test::TempDir;

// Every lookup passes this as its default, so an expected value of Exit means the key was absent
// or its value empty.
const std::string Exit = "\xE9\x80\x80\xE5\x87\xBA"; // the built-in default "exit" text

TEST(Lang, DefaultWithoutAPack)
{
    Sandbox sb;
    // No pack has been loaded in this Sandbox, so the default comes back and no code is current.
    EXPECT_EQ(GetLang("menu/exit", Exit), Exit);
    EXPECT_EQ(CurrentLanguage(), "");
}

// One pack text, written as zh_cn.ini, with the lookups to check against it.
struct PackCase {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> lookups; // key, expected (Exit: the default)
};

TEST(Lang, PackGrammar)
{
    const std::vector<PackCase> cases = {
        {"plain entry", "[menu]\nexit = Quit\n", {{"menu/exit", "Quit"}}},
        {"keys ignore ASCII case", "[Menu]\nEXIT = Quit\n", {{"menu/exit", "Quit"}, {"MENU/Exit", "Quit"}}},
        {"empty value gives the default", "[menu]\nexit =\n", {{"menu/exit", Exit}}},
        {"blanks inside the brackets belong to the section",
         "[ menu ]\nexit = Quit\n",
         {{"menu/exit", Exit}, {" menu /exit", "Quit"}}},
        {"blanks and tabs around name, equals sign and value",
         "[menu]\n \t exit \t=\t Quit now \t \n",
         {{"menu/exit", "Quit now"}}},
        {"a bracketed value opens a section",
         "[ui]\ntitle = [beta] panel\nexit = Quit\n",
         {{"ui/title", Exit}, {"beta/exit", "Quit"}}},
        {"only the semicolon starts a comment",
         "[menu]\n#exit = Quit\n; about = no\n",
         {{"menu/exit", "Quit"}, {"menu/about", Exit}}},
        {"entries before the first header", "exit = Quit\n[menu]\n", {{"/exit", "Quit"}, {"menu/exit", Exit}}},
        {"values are verbatim", "[m]\nv = a\\nb\nq = \"x\" ; y\n", {{"m/v", "a\\nb"}, {"m/q", "\"x\" ; y"}}},
        {"the word run before the equals sign", "[m]\na b = c\nd=e=f\n", {{"m/b", "c"}, {"m/a", Exit}, {"m/d", "e=f"}}},
        {"byte-order mark: header on the first line", "\xEF\xBB\xBF[menu]\nexit = Quit\n", {{"menu/exit", "Quit"}}},
        {"byte-order mark: the pack reads as without it, a comment on the first line included",
         "\xEF\xBB\xBF; exit = Quit\nexit = Leave\n",
         {{"/exit", "Leave"}}},
        {"CR-only line ends", "[menu]\rexit = Quit\rabout = A", {{"menu/exit", "Quit"}, {"menu/about", "A"}}},
        {"a repeated key keeps its first value and reading goes on",
         "[menu]\nexit = First\nEXIT = Second\nabout = A\n",
         {{"menu/exit", "First"}, {"menu/about", "A"}}},
        {"invalid UTF-8 is kept as bytes", "[m\xFF]\nk = \xC0\xC1\n", {{"m\xFF/k", "\xC0\xC1"}}},
    };
    // A Sandbox and TempDir are made per case. Every case loads the same code, zh_cn, and a code
    // already current is not read again (see SwitchingPacks).
    for (const auto& c : cases) {
        Sandbox sb;
        TempDir dir;
        dir.Write("runner/languages/zh_cn.ini", c.text);
        // The runner ends in "/", so the pack is found at runner + "languages/zh_cn.ini".
        SetLanguage("zh_cn", dir.path() + "runner/");
        for (const auto& [key, expected] : c.lookups)
            EXPECT_EQ(GetLang(key, Exit), expected) << c.what << ": " << key;
    }
}

TEST(Lang, MissingPackRaisesAndKeepsThePreviousTexts)
{
    Sandbox sb;
    TempDir dir;
    const std::string runner = dir.path() + "runner/";
    dir.Write("runner/languages/zh_cn.ini", "[menu]\nexit = Chinese\n");
    SetLanguage("zh_cn", runner);

    try {
        // The empty runner falls back to the runner given above, which is why the message names
        // that directory.
        SetLanguage("en", "");
        FAIL() << "no error for a missing pack";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + runner + "languages/en.ini\"");
    }
    // The code becomes current even though the read failed, and the zh_cn texts stay in force.
    EXPECT_EQ(CurrentLanguage(), "en");
    EXPECT_EQ(GetLang("menu/exit", Exit), "Chinese");
    // This passes only because the failed call made "en" current; otherwise the missing file would
    // raise again.
    EXPECT_NO_THROW(SetLanguage("en", "")); // already the current code: nothing is read
    EXPECT_EQ(GetLang("menu/exit", Exit), "Chinese");
}

TEST(Lang, MissingFirstPackLeavesTheDefaults)
{
    Sandbox sb;
    TempDir dir;
    // With no earlier pack, the failure leaves the defaults while the code still becomes current.
    EXPECT_THROW(SetLanguage("zh_cn", dir.path()), AppError);
    EXPECT_EQ(CurrentLanguage(), "zh_cn");
    EXPECT_EQ(GetLang("menu/exit", Exit), Exit);
}

TEST(Lang, SwitchingPacks)
{
    Sandbox sb;
    TempDir dir;
    const std::string runner = dir.path() + "runner/";
    dir.Write("runner/languages/zh_cn.ini", "[menu]\nexit = Chinese\nabout = About\n");
    dir.Write("runner/languages/en.ini", "[menu]\nexit = Quit\n");
    // An empty file opens without error but adds no entries.
    dir.Write("runner/languages/zh_tw.ini", "");
    SetLanguage("zh_cn", runner);

    SetLanguage("en", "");
    EXPECT_EQ(GetLang("menu/exit", Exit), "Quit");
    // "about" existed only in zh_cn, so the default shows the table was replaced, not merged.
    EXPECT_EQ(GetLang("menu/about", Exit), Exit); // the whole table was replaced

    // An empty pack keeps the texts in force while its code becomes current.
    SetLanguage("zh_tw", "");
    EXPECT_EQ(CurrentLanguage(), "zh_tw");
    EXPECT_EQ(GetLang("menu/exit", Exit), "Quit");

    // The current code is never re-read; another code in between is.
    dir.Write("runner/languages/en.ini", "[menu]\nexit = Leave\n");
    SetLanguage("en", "");
    EXPECT_EQ(GetLang("menu/exit", Exit), "Leave");
    dir.Write("runner/languages/en.ini", "[menu]\nexit = Changed\n");
    SetLanguage("en", "");
    EXPECT_EQ(GetLang("menu/exit", Exit), "Leave");

#ifndef _WIN32
    // The code is compared exactly: another letter case is another file (Windows names files case-insensitively).
    EXPECT_THROW(SetLanguage("EN", ""), AppError);
#endif
}

TEST(Lang, JunkAndHugePacks)
{
    Sandbox sb;
    TempDir dir;
    const std::string runner = dir.path() + "runner/";
    // Fixed seed 5 makes the 1 MiB of random bytes the same on every run.
    std::mt19937 rng(5);
    std::string junk(1 << 20, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());
    dir.Write("runner/languages/junk.ini", junk);
    EXPECT_NO_THROW(SetLanguage("junk", runner));
    // The result is not checked; the call only has to return.
    GetLang("menu/exit", Exit);

    const std::string big(1 << 20, 'x');
    dir.Write("runner/languages/big.ini", "[menu]\nexit = " + big + "\nabout = A");
    SetLanguage("big", "");
    EXPECT_EQ(GetLang("menu/exit", Exit), big);
    EXPECT_EQ(GetLang("menu/about", Exit), "A");

    // One 1 MiB line of '[' with no closing bracket yields no usable entry, so menu/exit falls
    // back.
    dir.Write("runner/languages/line.ini", std::string(1 << 20, '['));
    SetLanguage("line", "");
    EXPECT_EQ(GetLang("menu/exit", Exit), Exit);

    // A long section header followed by many keys loads in linear time and memory: the header is kept once.
    const std::string section(300000, 'm');
    std::string text = "[" + section + "]\n";
    for (int k = 0; k < 70000; ++k)
        text += "k" + std::to_string(k) + "=" + std::to_string(k) + "\n";
    dir.Write("runner/languages/long.ini", text);
    SetLanguage("long", "");
    // "K69999" finds "k69999" because keys ignore ASCII case.
    EXPECT_EQ(GetLang(section + "/K69999", Exit), "69999");
    const double growth = qv::test::GrowthRatio(
        [&](size_t n) {
            // The header grows as 4·n bytes alongside n keys, so both parts scale together.
            std::string grown = "[" + std::string(4 * n, 'm') + "]\n";
            for (size_t k = 0; k < n; ++k)
                grown += "k" + std::to_string(k) + "=" + std::to_string(k) + "\n";
            dir.Write("runner/languages/grown.ini", grown);
            dir.Write("runner/languages/tiny.ini", "[menu]\nexit = x\n");
            // The pack in use is not read again: another one in between makes each run load it.
            return std::function<void()>([] {
                SetLanguage("grown", "");
                SetLanguage("tiny", "");
            });
        },
        75000 / 16);
    EXPECT_LT(growth, qv::test::kLinearGrowth);
}

} // namespace
} // namespace qv
