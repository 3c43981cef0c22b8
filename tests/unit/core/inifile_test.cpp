/*
 * Tests TIniFile, which turns a settings text into a table that ReadValue looks up by
 * "section/key", ignoring case and giving the caller's default for a key it lacks or holds empty.
 * LoadFromFile's result tells whether the file had any line, and a failed load leaves the table it
 * had. The cases cover the line grammar, paths written with backslashes, random and megabyte-long
 * input, a long header before many keys (checked for linear growth) and a thousand entries across
 * twenty sections.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/inifile.h"
#include "support/cputime.h"
#include "support/fakes.h"

namespace qv {
namespace {

using test::TempDir;

// No case stores this text, so getting it back means the lookup found nothing or found an empty
// value.
const std::string Missing = "<default>";

// Changes only ASCII letters, so lookups can be shown to ignore case in long section names too.
std::string ToUpper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The loaded field is LoadFromFile's expected result. Only a lone byte-order mark and a repeated
// key make it false.
struct GrammarCase {
    const char* what;
    std::string text;
    bool loaded;
    std::vector<std::pair<std::string, std::string>> lookups; // key, expected value (Missing: the default)
};

// The last case matters most: a repeated key (ID after id) ends the reading, so entries before it
// stay and later ones are lost. In "the word right before the equals sign", apache.port gives port
// and my-key gives key.
TEST(IniFile, LineGrammar)
{
    const std::vector<GrammarCase> cases = {
        {"blanks around name and value, key case ignored",
         "[product]\n  Id = quorvel  \n",
         true,
         {{"product/id", "quorvel"}, {"PRODUCT/ID", "quorvel"}}},
        {"empty value gives the default", "[product]\ntitle = \n", true, {{"product/title", Missing}}},
        {"no inline comments",
         "[product]\nname = value ; note\nquoted = \"a b\"\n",
         true,
         {{"product/name", "value ; note"}, {"product/quoted", "\"a b\""}}},
        {"comments, and a line that only contains a semicolon",
         "[s]\n   ; a = 1\n# b = 2\nx ; y = 3\n",
         true,
         {{"s/a", Missing}, {"s/b", Missing}, {"s/y", "3"}}},
        {"the word right before the equals sign is the name",
         "[s]\napache.port = 80\nmy-key = 1\n",
         true,
         {{"s/port", "80"}, {"s/key", "1"}, {"s/my-key", Missing}}},
        {"key=a=b keeps the rest as the value", "[s]\nkey=a=b\n", true, {{"s/key", "a=b"}}},
        {"lines without an entry are ignored",
         "[s]\n=value\nkey value\n\n\t\x01\n",
         true,
         {{"s/key", Missing}, {"s/", Missing}}},
        {"section names are not trimmed",
         "[ product ]\nid = x\n",
         true,
         {{"product/id", Missing}, {" product /id", "x"}}},
        {"last bracket closes the section; [] is ignored",
         "[a]b]\nk = 1\n[]\nm = 2\n",
         true,
         {{"a]b/k", "1"}, {"a]b/m", "2"}}},
        {"a bracketed value makes a section header",
         "[s]\nurl = [x]\nafter = 1\n",
         true,
         {{"s/url", Missing}, {"x/after", "1"}}},
        {"entries before the first header", "top = 1\n[s]\n", true, {{"/top", "1"}}},
        {"a section name with an equals sign is unreachable", "[a=b]\nk = 1\n", true, {{"a=b/k", Missing}}},
        {"line ends CR LF, LF and lone CR, no break at the end",
         "[s]\r\na = 1\rb = 2\nc = 3\r\n\r\nd = 4",
         true,
         {{"s/a", "1"}, {"s/b", "2"}, {"s/c", "3"}, {"s/d", "4"}}},
        {"byte-order mark: a header on the first line still works",
         "\xEF\xBB\xBF[debug]\nmode = 2\n",
         true,
         {{"debug/mode", "2"}}},
        {"byte-order mark: the file reads as without it, a comment on the first line included",
         "\xEF\xBB\xBF; x = 1\n\xEF\xBB\xBFy = 2\n",
         true,
         {{"/x", Missing}, {"/y", "2"}}},
        {"byte-order mark: a first entry's name and a later mark",
         "\xEF\xBB\xBFid = a\xEF\xBB\xBF\n",
         true,
         {{"/id", "a\xEF\xBB\xBF"}}},
        {"byte-order mark alone: no line at all", "\xEF\xBB\xBF", false, {{"/x", Missing}}},
        {"invalid UTF-8 is kept as bytes; a name is the ASCII word run right before the equals sign",
         "[\xC3\x28]\nk = \xFE\xC0\nn\xFF = 1\n\xC3\xA9t\xC3\xA9x = 2\n",
         true,
         {{"\xC3\x28/k", "\xFE\xC0"}, {"\xC3\x28/n", Missing}, {"\xC3\x28/x", "2"}}},
        {"a key seen again stops the reading there",
         "[product]\nid = y\nother = 1\nID = x\nlater = 2\n",
         false,
         {{"product/id", "y"}, {"product/other", "1"}, {"product/later", Missing}}},
    };
    // Every case rewrites the same config.ini file, but gets a fresh TIniFile so no entries carry
    // over from one case to the next.
    TempDir dir;
    for (const auto& c : cases) {
        TIniFile ini;
        EXPECT_EQ(ini.LoadFromFile(dir.Write("config.ini", c.text)), c.loaded) << c.what;
        for (const auto& [key, expected] : c.lookups)
            EXPECT_EQ(ini.ReadValue(key, Missing), expected) << c.what << ": " << key;
    }
}

// A failed load keeps the earlier table, but FileName still reports the last path that was asked
// for.
TEST(IniFile, MissingOrEmptyFileKeepsTheTable)
{
    TempDir dir;
    TIniFile ini;
    EXPECT_FALSE(ini.LoadFromFile(dir.path() + "none.ini"));
    EXPECT_EQ(ini.ReadValue("debug/mode", "0"), "0");

    ASSERT_TRUE(ini.LoadFromFile(dir.Write("good.ini", "[debug]\nmode = 2\n")));
    EXPECT_FALSE(ini.LoadFromFile(dir.Write("empty.ini", "")));
    EXPECT_FALSE(ini.LoadFromFile(dir.path() + "none.ini"));
    EXPECT_EQ(ini.ReadValue("debug/mode", "0"), "2");
    EXPECT_EQ(ini.FileName(), dir.path() + "none.ini");

    // A file with only blank lines has lines: the table is replaced by nothing.
    EXPECT_TRUE(ini.LoadFromFile(dir.Write("blank.ini", "\n\n")));
    // The blank-line file loaded and so emptied the table, which makes mode fall back to the
    // default.
    EXPECT_EQ(ini.ReadValue("debug/mode", "0"), "0");
}

// The file is written with a forward slash and opened through a backslash path.
TEST(IniFile, ConstructorLoadsAndBackslashPathsReachTheFile)
{
    TempDir dir;
    dir.Write("runner/config.ini", "[product]\nid = demo\n");
    TIniFile ini(dir.path() + "runner\\config.ini");
    EXPECT_EQ(ini.ReadValue("product/id", "quorvel"), "demo");
}

TEST(IniFile, JunkAndHugeLines)
{
    TempDir dir;
    // A fixed seed makes the megabyte of random bytes the same on every run.
    std::mt19937 rng(99);
    std::string junk(1 << 20, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());
    TIniFile ini;
    // The result is ignored. The load and the lookup only have to return.
    ini.LoadFromFile(dir.Write("junk.ini", junk)); // whatever it finds, it must come back
    ini.ReadValue("a/b", Missing);

    // A value of a megabyte comes back whole, and so does a last line with no line break.
    const std::string big(1 << 20, 'v');
    ASSERT_TRUE(ini.LoadFromFile(dir.Write("big.ini", "[s]\nk = " + big + "\nnext = 1")));
    EXPECT_EQ(ini.ReadValue("s/k", Missing), big);
    EXPECT_EQ(ini.ReadValue("s/next", Missing), "1");

    // One line of a megabyte with no line break at all, and a megabyte of CRs only.
    ASSERT_TRUE(ini.LoadFromFile(dir.Write("oneline.ini", std::string(1 << 20, '['))));
    // The megabyte of lone CRs counts as empty lines before the header, so k is still read in
    // section s.
    EXPECT_TRUE(ini.LoadFromFile(dir.Write("crs.ini", std::string(1 << 20, '\r') + "[s]\rk = 1")));
    EXPECT_EQ(ini.ReadValue("s/k", Missing), "1");
}

// A long section header followed by many keys: the header is kept once, not copied into every key, so a
// megabyte file loads in linear time and memory (it once took seconds and gigabytes).
TEST(IniFile, LongSectionHeaderThenManyKeys)
{
    TempDir dir;
    // A header of about 4n bytes, then n keys.
    auto write = [&](size_t n, const std::string& name) {
        // For n = 4687 the header holds 18748 's' characters.
        std::string text = "[" + std::string(4 * n, 's') + "]\n";
        for (size_t k = 0; k < n; ++k)
            text += "k" + std::to_string(k) + "=" + std::to_string(k) + "\n";
        return dir.Write(name, text);
    };
    // The file for each n is written before the timed function is built, so only the load is
    // measured. The smallest n is 75000/16, which is 4687.
    const double growth = qv::test::GrowthRatio(
        [&](size_t n) {
            const std::string grown = write(n, "grown" + std::to_string(n) + ".ini");
            return std::function<void()>([grown] {
                TIniFile loaded;
                loaded.LoadFromFile(grown);
            });
        },
        75000 / 16);
    EXPECT_LT(growth, qv::test::kLinearGrowth);

    // This is a 300000-character section with 70000 keys. A lookup with the section in capitals
    // and K69999 finds its entry, while the same section name with one extra character finds
    // nothing.
    const std::string section(300000, 's');
    std::string text = "[" + section + "]\n";
    for (int k = 0; k < 70000; ++k)
        text += "k" + std::to_string(k) + "=" + std::to_string(k) + "\n";
    TIniFile ini;
    const std::string file = dir.Write("long.ini", text);
    ASSERT_TRUE(ini.LoadFromFile(file));
    EXPECT_EQ(ini.ReadValue(section + "/k0", Missing), "0");
    EXPECT_EQ(ini.ReadValue(ToUpper(section) + "/K69999", Missing), "69999");
    EXPECT_EQ(ini.ReadValue(section + "x/k0", Missing), Missing);
}

TEST(IniFile, ThousandEntriesAllFound)
{
    TempDir dir;
    std::string text;
    // There are 20 sections of 50 keys each. The value of section s, key k is v(s*100+k), so
    // section 3, Key_7 holds v307. The lookups use lower case.
    for (int s = 0; s < 20; ++s) {
        text += "[Section" + std::to_string(s) + "]\n";
        for (int k = 0; k < 50; ++k)
            text += "Key_" + std::to_string(k) + " = v" + std::to_string(s * 100 + k) + "\n";
    }
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(dir.Write("many.ini", text)));
    for (int s = 0; s < 20; ++s)
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(ini.ReadValue("section" + std::to_string(s) + "/key_" + std::to_string(k), Missing),
                      "v" + std::to_string(s * 100 + k));
    // No entry is named plain Key_, and a section name with no key part matches nothing.
    EXPECT_EQ(ini.ReadValue("section1/key_", Missing), Missing);
    EXPECT_EQ(ini.ReadValue("section1", Missing), Missing);
}

} // namespace
} // namespace qv
