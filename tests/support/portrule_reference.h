// The port rule as its definition states it: the regular expression run by the standard library, its matches
// walked as std::regex_replace walks them, each match's port digits replaced. (A format string "$1$2" + port +
// "$4" cannot serve: "$2" followed by a digit reads as a two-digit group number.) The expression spells out the
// program's dialect: its \s is space, tab, CR, LF or form feed, without the vertical tab std::regex adds.
#pragma once

#include <regex>
#include <string>

namespace qv::test {

inline std::string PortRuleReference(const std::string& line, const std::string& port, int& matches)
{
    static const std::regex rule(R"((.*port|Listen)('?\]?[ \t\r\n\f]+=?[ \t\r\n\f]*'?)([0-9]{1,6})('?;?))");
    std::string out;
    matches = 0;
    auto last = line.cbegin();
    for (std::sregex_iterator it(line.begin(), line.end(), rule), end; it != end; ++it) {
        const std::smatch& m = *it;
        ++matches;
        out.append(last, m[0].first);
        out += m[1].str() + m[2].str() + port + m[4].str();
        last = m[0].second;
    }
    out.append(last, line.cend());
    return out;
}

} // namespace qv::test
