// Hand-written matchers for the program's line patterns. Each one walks the line a bounded number of times, so
// the cost is linear in the line's length whatever it holds; the comments explain why the result is the one a
// backtracking engine would give for the same expression.
#include "core/patterns.h"

namespace qv {

namespace {

bool IsWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// "\[(.+)\]": the leftmost "[" that has a "]" at least two places after it starts the match, and the greedy
// ".+" runs to the last "]" of the line. If the first "[" has no such "]", no later "[" can have one either.
bool MatchSectionHeader(std::string_view line, std::string& section)
{
    size_t open = line.find('[');
    if (open == std::string_view::npos)
        return false;
    size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < open + 2)
        return false;
    section.assign(line.substr(open + 1, close - open - 1));
    return true;
}

// "(\w+)\s*=\s*(.*)": a match can only start inside a run of word characters, and every start inside one run
// reaches the same end of the run (the greedy "\w+" cannot stop early, since a word character is neither a
// blank nor "="), so the run's first character is the leftmost start that can succeed. The first run that is
// followed by blanks and "=" wins; the value is the rest of the line after the blanks behind "=". Each byte is
// looked at at most twice (once in a run or blank skip, once when the next run is searched).
bool MatchEntry(std::string_view line, std::string& name, std::string& value)
{
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        if (!IsWord(line[i])) {
            ++i;
            continue;
        }
        size_t runStart = i;
        while (i < n && IsWord(line[i]))
            ++i;
        size_t runEnd = i;
        size_t k = runEnd;
        while (k < n && IsBlank(line[k]))
            ++k;
        if (k < n && line[k] == '=') {
            ++k;
            while (k < n && IsBlank(line[k]))
                ++k;
            name.assign(line.substr(runStart, runEnd - runStart));
            value.assign(line.substr(k));
            return true;
        }
        // The blanks after the run are not word characters; the next run starts at or after k.
        i = k;
    }
    return false;
}

// "^[a-zA-Z\d_\\\/:]*$" over the whole text.
bool CheckAppLocation(std::string_view path)
{
    for (char c : path)
        if (!IsWord(c) && c != '\\' && c != '/' && c != ':')
            return false;
    return true;
}

// ".*: (\d+\.\d+\.\d+\.\d+)": the greedy ".*" makes the engine try the places of ": " from the right, and the
// first (rightmost) one followed by the address form is taken. Inside the form every "\d+" is maximal (a
// shorter run would leave a digit where "." or the end of the group must follow). The texts checked after
// different places of ": " never overlap (a check stops at the first byte that is neither digit nor dot, and a
// ":" is neither), so the whole search is linear.
bool FindIPv4Address(std::string_view line, std::string& address)
{
    size_t colon = line.size();
    while (colon > 0) {
        colon = line.rfind(':', colon - 1);
        if (colon == std::string_view::npos)
            return false;
        size_t p = colon + 1;
        if (p >= line.size() || line[p] != ' ')
            continue;
        ++p;
        const size_t start = p;
        bool ok = true;
        for (int part = 0; part < 4 && ok; ++part) {
            if (part > 0) {
                if (p < line.size() && line[p] == '.')
                    ++p;
                else
                    ok = false;
            }
            size_t digits = p;
            while (p < line.size() && IsDigit(line[p]))
                ++p;
            if (p == digits)
                ok = false;
        }
        if (ok) {
            address.assign(line.substr(start, p - start));
            return true;
        }
    }
    return false;
}

} // namespace qv
