// The line grammar of config.ini and the language packs, written plainly from its definition: lines split by
// SplitLines, trimmed, comments skipped, and on lines short enough the two regular expressions themselves (with
// the program's dialect spelt out: \s without the vertical tab). A long line uses the program's matchers, which
// the short ones prove equal to the expressions.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <string_view>

#include "core/patterns.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace qv::fuzz {

// The expressions are slow: they check the first lines of an input, up to this length.
constexpr size_t kRegexLineLimit = 160;
constexpr size_t kRegexLines = 6;

// Calls onEntry(full key, value) for every entry until it returns false; false then.
inline bool ReferenceEntries(std::string_view text, std::string_view commentChars,
                             const std::function<bool(const std::string&, const std::string&)>& onEntry)
{
    static const std::regex header(R"(\[(.+)\])");
    static const std::regex entry(R"(([A-Za-z0-9_]+)[ \t\r\n\f]*=[ \t\r\n\f]*(.*))");
    std::string section;
    size_t checked = 0;
    for (const std::string& raw : SplitLines(text)) {
        std::string line(TrimControl(raw));
        if (line.empty() || commentChars.find(line.front()) != std::string_view::npos)
            continue;
        std::string h, name, value;
        bool isHeader = MatchSectionHeader(line, h);
        bool isEntry = !isHeader && MatchEntry(line, name, value);
        // The expressions run on bytes: "." takes any byte but a line break, and none is left in a line.
        if (line.size() <= kRegexLineLimit && checked < kRegexLines && line.find('\v') == std::string::npos) {
            ++checked;
            std::smatch m;
            bool refHeader = std::regex_search(line, m, header);
            Check(refHeader == isHeader && (!refHeader || m[1].str() == h), "section header differs: [" + line + "]");
            if (!refHeader) {
                bool refEntry = std::regex_search(line, m, entry);
                Check(refEntry == isEntry && (!refEntry || (m[1].str() == name && m[2].str() == value)),
                      "entry differs: [" + line + "]");
            }
        }
        if (isHeader) {
            section = h;
            continue;
        }
        if (isEntry && !onEntry(section + "/" + name, value))
            return false;
    }
    return true;
}

} // namespace qv::fuzz
