// The port rule: its documented cases, equality with the regular expression on many random lines, and
// linear time on long lines.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <functional>

#include "core/patterns.h"
#include "support/cputime.h"
#include "support/portrule_reference.h"

namespace qv {
namespace {

struct RuleCase {
    const char* line;
    const char* expected; // nullptr: no match, the line stays
};

TEST(PortRule, RewritesOnlyThePortDigits)
{
    const RuleCase cases[] = {
        {"$config->db->port = '3306';", "$config->db->port = '3307';"},
        {"$cfg['Servers'][$i]['port'] = '3306';", "$cfg['Servers'][$i]['port'] = '3307';"},
        {"port = 3306 # the database", "port = 3307 # the database"},
        {"port 3306", "port 3307"},
        {"Listen 80", "Listen 3307"},
        {"# port 3306", "# port 3307"},
        {"port=3306", nullptr},
        {"Port = 3306", nullptr},
        {"listen 80", nullptr},
        {"no setting here", nullptr},
        {"", nullptr},
        // Only six digits form the port; the rest stay behind it.
        {"port = 12345678", "port = 330778"},
        // The greedy ".*port" takes the last "port" that has a number after it.
        {"port 1 port 2", "port 1 port 3307"},
        {"port 1 export x", "port 3307 export x"},
        // "Listen" is only used where no "port" setting follows; then every one of them is rewritten.
        {"Listen 1 Listen 2", "Listen 3307 Listen 3307"},
        {"Listen 1 port 2", "Listen 1 port 3307"},
        {"port 2 Listen 1", "port 3307 Listen 3307"},
        {"port ] = ' 5", nullptr},
        {"port'] \t= \t'5';x", "port'] \t= \t'3307';x"},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        const bool matched = ApplyPortRule(c.line, "3307", out);
        if (c.expected) {
            EXPECT_TRUE(matched) << c.line;
            EXPECT_EQ(out, c.expected) << c.line;
        } else {
            EXPECT_FALSE(matched) << c.line;
            EXPECT_EQ(out, "untouched") << c.line;
        }
    }
}

std::string RandomLine(std::mt19937& rng)
{
    static const std::string singles = "portLisen']=;0123456789  \tx";
    static const char* const words[] = {"port", "Listen", "port ", "' ", "'] = '", "12", "3306';"};
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, 99);
    std::string line;
    for (int n = length(rng); n > 0; --n) {
        int p = pick(rng);
        if (p < 30)
            line += words[p % 7];
        else if (p < 32)
            line += (p == 30 ? '\r' : '\n'); // "." stops at line breaks, "\s" takes them
        else
            line += singles[p % singles.size()];
    }
    return line;
}

TEST(PortRule, EqualsTheRegularExpressionOnRandomLines)
{
    std::mt19937 rng(20240601);
    int matchedLines = 0;
    int multiMatchLines = 0;
    int listenLines = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string line = RandomLine(rng);
        int refMatches = 0;
        const std::string expected = test::PortRuleReference(line, "99", refMatches);
        std::string out;
        const bool matched = ApplyPortRule(line, "99", out);
        ASSERT_EQ(matched, refMatches > 0) << "line: [" << line << "]";
        ASSERT_EQ(matched ? out : line, expected) << "line: [" << line << "]";
        matchedLines += matched;
        multiMatchLines += refMatches > 1;
        listenLines += matched && line.find("port") == std::string::npos;
    }
    // The alphabet makes matches likely: many lines match, some more than once, some through "Listen" only.
    EXPECT_GT(matchedLines, 4000);
    EXPECT_GT(multiMatchLines, 100);
    EXPECT_GT(listenLines, 150);
}

TEST(PortRule, LongLinesTakeLinearTime)
{
    struct LongLine {
        std::function<std::string(size_t)> make; // the line, about size bytes long
        bool matches;
    };
    const LongLine lines[] = {
        {[](size_t n) { return std::string(n, 'x') + "port = 3306"; }, true},
        {[](size_t n) { return "port = 3306" + std::string(n, ' '); }, true},
        {[](size_t n) { return std::string(n / 4, 'p') + std::string(n / 4, ' '); }, false},
        {[](size_t n) {
             std::string s;
             while (s.size() < n)
                 s += "port 1 Listen 2 ";
             return s;
         },
         true},
        {[](size_t n) {
             std::string s;
             while (s.size() < n)
                 s += "Listen 2\nx";
             return s + std::string(n, 'y') + "port 3";
         },
         true},
    };
    const size_t mb = 1 << 20;
    for (const auto& l : lines) {
        const std::string line = l.make(mb);
        std::string out;
        EXPECT_EQ(ApplyPortRule(line, "3307", out), l.matches);
        const double growth = qv::test::GrowthRatio(
            [&](size_t size) {
                return std::function<void()>([line = l.make(size)] {
                    std::string rewritten;
                    ApplyPortRule(line, "3307", rewritten);
                });
            },
            mb / 16);
        EXPECT_LT(growth, qv::test::kLinearGrowth) << "line of " << line.size() << " bytes";
    }
}

} // namespace
} // namespace qv
