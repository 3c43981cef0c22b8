// The port rule "(.*port|Listen)('?\]?\s+=?\s*'?)(\d{1,6})('?;?)" with global replacement, matched in linear
// time. A backtracking engine recurses once per character of ".*", so a long line overflows its stack; this
// matcher gives the same matches without backtracking.
//
// Why it can be done in one pass:
// - The part after "port" or "Listen" (the rest: optional "'", optional "]", at least one blank, optional "=",
//   blanks, optional "'", one to six digits, optional "'", optional ";") never needs backtracking: at each step
//   the greedy choice is the only one that can still succeed, so whether a rest starts at a place, and where its
//   digits and its end lie, is fixed by that place alone.
// - A match attempt at place p tries ".*port" first: "." takes every byte except CR and LF, and the greedy
//   ".*" settles on the LAST "port" that has a valid rest and is reached from p without crossing CR or LF. Only
//   where no such "port" exists is "Listen" tried, and it must stand at p itself.
// - The search takes the leftmost p from the search start, so a match starts at the search start, or right
//   after a line break before the first usable "port", or at a "Listen", whichever is leftmost ("port" first on
//   a tie).
// Neither "port" nor "Listen" can begin inside a rest (the rest holds no letters), so every candidate is
// visited once and the whole line costs linear time.
#include "core/patterns.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

bool IsRuleBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// A keyword ("port" or "Listen") followed by a valid rest: where the keyword starts, where its digits are
// and where the whole match ends.
struct Candidate {
    size_t at = 0;
    size_t digitsBegin = 0;
    size_t digitsEnd = 0;
    size_t end = 0;
};

// Matches the rest at pos; false when it cannot match there.
bool MatchRest(std::string_view s, size_t pos, Candidate& c)
{
    size_t i = pos;
    const size_t n = s.size();
    if (i < n && s[i] == '\'')
        ++i;
    if (i < n && s[i] == ']')
        ++i;
    size_t blanks = i;
    while (i < n && IsRuleBlank(s[i]))
        ++i;
    if (i == blanks)
        return false;
    if (i < n && s[i] == '=')
        ++i;
    while (i < n && IsRuleBlank(s[i]))
        ++i;
    if (i < n && s[i] == '\'')
        ++i;
    c.digitsBegin = i;
    while (i < n && i - c.digitsBegin < 6 && IsDigit(s[i]))
        ++i;
    if (i == c.digitsBegin)
        return false;
    c.digitsEnd = i;
    if (i < n && s[i] == '\'')
        ++i;
    if (i < n && s[i] == ';')
        ++i;
    c.end = i;
    return true;
}

// Every occurrence of keyword followed by a valid rest, in order.
std::vector<Candidate> FindCandidates(std::string_view s, std::string_view keyword)
{
    std::vector<Candidate> found;
    size_t from = 0;
    while (from < s.size()) {
        size_t at = s.find(keyword, from);
        if (at == std::string_view::npos)
            break;
        Candidate c;
        c.at = at;
        if (MatchRest(s, at + keyword.size(), c)) {
            found.push_back(c);
            from = c.end;
        } else {
            from = at + 1;
        }
    }
    return found;
}

} // namespace

bool ApplyPortRule(std::string_view line, std::string_view portText, std::string& out)
{
    std::vector<Candidate> ports = FindCandidates(line, "port");
    const std::vector<Candidate> listens = FindCandidates(line, "Listen");
    if (ports.empty() && listens.empty())
        return false;

    // The stretch without line breaks around each "port": ".*" can reach it from segStart on, and takes no
    // "port" at or past segEnd. One forward and one backward pass.
    std::vector<size_t> segStart(ports.size());
    std::vector<size_t> segEnd(ports.size());
    for (size_t k = 0, pos = 0, lastBreak = 0; k < ports.size(); ++k) {
        for (; pos < ports[k].at; ++pos)
            if (IsLineBreak(line[pos]))
                lastBreak = pos + 1;
        segStart[k] = lastBreak;
    }
    for (size_t k = ports.size(), pos = line.size(), nextBreak = line.size(); k-- > 0;) {
        while (pos > ports[k].at) {
            --pos;
            if (IsLineBreak(line[pos]))
                nextBreak = pos;
        }
        segEnd[k] = nextBreak;
    }

    constexpr size_t none = std::string_view::npos;
    std::string result;
    result.reserve(line.size() + 16);
    size_t copied = 0; // line[0, copied) is in result
    size_t searchStart = 0;
    size_t ip = 0; // first "port" candidate at or after the search start
    size_t il = 0; // first "Listen" candidate at or after the search start
    bool matched = false;
    while (true) {
        while (ip < ports.size() && ports[ip].at < searchStart)
            ++ip;
        while (il < listens.size() && listens[il].at < searchStart)
            ++il;
        // Leftmost place where ".*port" matches, and where "Listen" does.
        size_t portPlace = ip < ports.size() ? std::max(searchStart, segStart[ip]) : none;
        size_t listenPlace = il < listens.size() ? listens[il].at : none;
        if (portPlace == none && listenPlace == none)
            break;

        const Candidate* chosen = nullptr;
        if (portPlace <= listenPlace) {
            // Greedy ".*": the last usable "port" before the next line break.
            size_t k = ip;
            while (k + 1 < ports.size() && ports[k + 1].at < segEnd[ip])
                ++k;
            chosen = &ports[k];
        } else {
            chosen = &listens[il];
        }
        // Everything but the digits stays as it is: group 1, group 2, the new port, group 4.
        result.append(line.substr(copied, chosen->digitsBegin - copied));
        result.append(portText);
        copied = chosen->digitsEnd;
        searchStart = chosen->end;
        matched = true;
    }
    if (!matched)
        return false;
    result.append(line.substr(copied));
    out = std::move(result);
    return true;
}

} // namespace qv
