// The port rule on any line: on short lines exactly what the regular expression gives (its matches walked as
// std::regex_replace walks them); on any line only the port digits change.
#include <regex>
#include <string>

#include "core/patterns.h"
#include "fuzz_support.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

// The rule with the program's dialect spelt out: \s is space, tab, CR, LF or form feed.
const char* const kRule = R"((.*port|Listen)('?\]?[ \t\r\n\f]+=?[ \t\r\n\f]*'?)([0-9]{1,6})('?;?))";

std::string Reference(const std::string& line, const std::string& port, int& matches)
{
    static const std::regex rule(kRule);
    std::string out;
    matches = 0;
    auto last = line.cbegin();
    for (std::sregex_iterator it(line.begin(), line.end(), rule), end; it != end; ++it) {
        ++matches;
        out.append(last, (*it)[0].first);
        out += (*it)[1].str() + (*it)[2].str() + port + (*it)[4].str();
        last = (*it)[0].second;
    }
    out.append(last, line.cend());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(Input(data, size));
    std::string out;
    const bool matched = ApplyPortRule(line, "99", out);
    if (line.size() <= 256) {
        int matches = 0;
        const std::string expected = Reference(line, "99", matches);
        Check(matched == (matches > 0), "match differs: [" + line + "]");
        Check((matched ? out : line) == expected, "rewrite differs: [" + line + "] gave [" + out + "]");
    }
    if (matched) {
        // Taking the new port out of both sides leaves the same text without the old digits.
        std::string digitsOut;
        for (char c : line)
            if (c < '0' || c > '9')
                digitsOut += c;
        std::string rewrittenOut;
        for (char c : out)
            if (c < '0' || c > '9')
                rewrittenOut += c;
        Check(digitsOut == rewrittenOut, "more than the digits changed: [" + line + "]");
    }
    return 0;
}
