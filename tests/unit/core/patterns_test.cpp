// The line matchers against std::regex on many short random lines, and on long lines and junk that a
// backtracking engine could not handle.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/patterns.h"
#include "support/cputime.h"

namespace qv {
namespace {

// Up to maxPieces pieces drawn from the alphabet: single bytes, or the listed tokens when there are any.
std::string RandomLine(std::mt19937& rng, const std::string& alphabet, const std::vector<std::string>& tokens,
                       size_t maxPieces)
{
    std::uniform_int_distribution<size_t> len(0, maxPieces);
    std::uniform_int_distribution<size_t> pick(0, (tokens.empty() ? alphabet.size() : tokens.size()) - 1);
    std::string s;
    for (size_t n = len(rng); n > 0; --n) {
        if (tokens.empty())
            s += alphabet[pick(rng)];
        else
            s += tokens[pick(rng)];
    }
    return s;
}

// Group texts of the leftmost match of re in line, or nothing.
std::optional<std::vector<std::string>> RegexGroups(const std::regex& re, const std::string& line)
{
    std::smatch m;
    if (!std::regex_search(line, m, re))
        return std::nullopt;
    std::vector<std::string> groups;
    for (size_t i = 1; i < m.size(); ++i)
        groups.push_back(m[i].str());
    return groups;
}

std::optional<std::vector<std::string>> OurSection(const std::string& line)
{
    std::string section;
    if (!MatchSectionHeader(line, section))
        return std::nullopt;
    return std::vector<std::string>{section};
}

std::optional<std::vector<std::string>> OurEntry(const std::string& line)
{
    std::string name, value;
    if (!MatchEntry(line, name, value))
        return std::nullopt;
    return std::vector<std::string>{name, value};
}

std::optional<std::vector<std::string>> OurAddress(const std::string& line)
{
    std::string address;
    if (!FindIPv4Address(line, address))
        return std::nullopt;
    return std::vector<std::string>{address};
}

std::optional<std::vector<std::string>> OurLocation(const std::string& line)
{
    if (!CheckAppLocation(line))
        return std::nullopt;
    return std::vector<std::string>{};
}

struct DiffCase {
    const char* name;
    const char* pattern;
    std::string alphabet;
    std::optional<std::vector<std::string>> (*ours)(const std::string&);
    std::vector<std::string> tokens = {};
};

std::string Display(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Lines never hold CR or LF once split, and ECMAScript's "." stops at them (and its "\s" takes \v), so the
// patterns are compared as written on alphabets without those bytes, and in their byte-exact form ("." as
// [\s\S], "\s" as [ \t\r\n\f]) on alphabets with them.
TEST(Patterns, EqualToTheirRegularExpressionsOnRandomLines)
{
    const std::string high = "\xC3\xA9\xFF";
    const std::string nul(1, '\0');
    const std::vector<DiffCase> cases = {
        {"section", R"(\[(.+)\])", "[]a ;=" + high + nul, OurSection},
        {"section, any byte", R"(\[([\s\S]+)\])", "[]a\r\n\v" + high, OurSection},
        {"entry", R"((\w+)\s*=\s*(.*))", "a_9 \t\f=;.-[" + high + nul, OurEntry},
        {"entry, any byte", R"((\w+)[ \t\r\n\f]*=[ \t\r\n\f]*([\s\S]*))", "aZ =\t\r\n\v\f#" + high, OurEntry},
        {"location", R"(^[a-zA-Z\d_\\\/:]*$)", "aZ09_\\/: .-()" + high + nul, OurLocation},
        {"address",
         R"(.*: (\d+\.\d+\.\d+\.\d+))",
         "",
         OurAddress,
         {": ", "1", "23", ".", "1.2", ".3.4", "5.6.7.8", ":", " ", "x", high}},
        {"address, any byte",
         R"([\s\S]*: (\d+\.\d+\.\d+\.\d+))",
         "",
         OurAddress,
         {": ", "1", "23", ".", "1.2", ".3.4", "5.6.7.8", ":", "\r", "\n"}},
    };
    std::mt19937 rng(20240611);
    for (const auto& c : cases) {
        std::regex re(c.pattern, std::regex::ECMAScript);
        int matched = 0;
        for (int i = 0; i < 6000; ++i) {
            std::string line = RandomLine(rng, c.alphabet, c.tokens, 14);
            auto expected = RegexGroups(re, line);
            auto actual = c.ours(line);
            ASSERT_EQ(expected, actual) << c.name << " on \"" << Display(line) << "\"";
            matched += expected.has_value();
        }
        // The alphabets are chosen so that both outcomes occur often.
        EXPECT_GT(matched, 300) << c.name;
        EXPECT_LT(matched, 5700) << c.name;
    }
}

TEST(Patterns, ChosenLines)
{
    struct Entry {
        std::string line;
        bool match;
        std::string name;
        std::string value;
    };
    const std::vector<Entry> entries = {
        {"Id = quorvel", true, "Id", "quorvel"},
        {"x ; y = 1", true, "y", "1"},
        {"apache.port = 80", true, "port", "80"},
        {"my-key = 1", true, "key", "1"},
        {"key=a=b", true, "key", "a=b"},
        {"a b = c", true, "b", "c"},
        {"name = value ; note", true, "name", "value ; note"},
        {"title =", true, "title", ""},
        {"=value", false, "", ""},
        {"key value", false, "", ""},
        {"\xC3\xA9t = \xFF", true, "t", "\xFF"},
    };
    for (const auto& e : entries) {
        std::string name, value;
        ASSERT_EQ(MatchEntry(e.line, name, value), e.match) << e.line;
        if (e.match) {
            EXPECT_EQ(name, e.name) << e.line;
            EXPECT_EQ(value, e.value) << e.line;
        }
    }

    struct Header {
        std::string line;
        bool match;
        std::string section;
    };
    const std::vector<Header> headers = {
        {"[product]", true, "product"},
        {"[ product ]", true, " product "},
        {"[a]b]", true, "a]b"},
        {"[]", false, ""},
        {"url = [x]", true, "x"},
        {"\xEF\xBB\xBF[debug]", true, "debug"},
        {"][x", false, ""},
        {"[[]]", true, "[]"},
    };
    for (const auto& h : headers) {
        std::string section;
        ASSERT_EQ(MatchSectionHeader(h.line, section), h.match) << h.line;
        if (h.match) {
            EXPECT_EQ(section, h.section) << h.line;
        }
    }

    EXPECT_TRUE(CheckAppLocation(""));
    EXPECT_TRUE(CheckAppLocation("C:\\qv_1\\runner/"));
    EXPECT_FALSE(CheckAppLocation("C:\\Program Files\\qv\\"));
    EXPECT_FALSE(CheckAppLocation("C:\\qv-1\\"));
    EXPECT_FALSE(CheckAppLocation("C:\\\xE4\xB8\xAD\\"));

    std::string address;
    ASSERT_TRUE(FindIPv4Address("   IPv4 Address. . . . . . . . . . . : 192.168.1.20", address));
    EXPECT_EQ(address, "192.168.1.20");
    ASSERT_TRUE(FindIPv4Address("a: 1.2.3.4 b: 5.6.7.8 c: 9.9", address));
    EXPECT_EQ(address, "5.6.7.8"); // the rightmost complete place wins
    ASSERT_TRUE(FindIPv4Address("x: 10.0.0.1.5", address));
    EXPECT_EQ(address, "10.0.0.1");
    EXPECT_FALSE(FindIPv4Address("Subnet Mask :255.255.255.0", address));
}

// Lines of a megabyte built to make a backtracking matcher go quadratic or overflow its stack.
TEST(Patterns, LongLinesAndJunkFinishFast)
{
    const size_t mb = 1 << 20;
    std::mt19937 rng(7);
    std::string junk(mb, '\0');
    for (auto& c : junk)
        c = static_cast<char>(rng());

    std::string manyWords;
    while (manyWords.size() < mb)
        manyWords += "ab cd ";
    std::string manyColons;
    while (manyColons.size() < mb)
        manyColons += ": 1.2.3 ";
    std::string opens(mb, '[');
    std::string wordsThenEquals = std::string(mb, 'w') + "=" + std::string(mb, 'v');

    std::string a, b;
    // Each kind of line, a sixteenth of it against the whole: linear work grows sixteenfold, quadratic work would
    // grow 256-fold (and take hours on the whole line).
    // The results go into strings that keep their room from run to run: a fresh megabyte for each run would be
    // mapped and faulted in afresh on Windows, a cost of the allocator, not of the matching.
    std::string x, y;
    auto matchAll = [&x, &y](const std::string& line) {
        MatchSectionHeader(line, x);
        MatchEntry(line, x, y);
        CheckAppLocation(line);
        FindIPv4Address(line, x);
    };
    for (const std::string* line : {&junk, &manyWords, &manyColons, &opens, &wordsThenEquals}) {
        const double growth = qv::test::GrowthRatio(
            [&](size_t size) {
                // The whole line's shape at that size: for wordsThenEquals both halves shrink.
                const std::string part = line == &wordsThenEquals
                                             ? std::string(size / 2, 'w') + "=" + std::string(size / 2, 'v')
                                             : line->substr(0, size);
                return std::function<void()>([&matchAll, part] { matchAll(part); });
            },
            line->size() / 16);
        EXPECT_LT(growth, qv::test::kLinearGrowth) << line->substr(0, 16);
    }
    EXPECT_FALSE(MatchEntry(manyWords, a, b));
    EXPECT_FALSE(FindIPv4Address(manyColons, a));
    EXPECT_FALSE(MatchSectionHeader(opens, a));
    ASSERT_TRUE(MatchEntry(wordsThenEquals, a, b));
    EXPECT_EQ(a.size(), mb);
    EXPECT_EQ(b.size(), mb);
    ASSERT_TRUE(MatchSectionHeader("[" + junk + "]", a));
    EXPECT_EQ(a, junk);
    ASSERT_TRUE(FindIPv4Address(manyColons + ": 1.2.3.4", a));
    EXPECT_EQ(a, "1.2.3.4");
}

} // namespace
} // namespace qv
