// The line patterns of the program, each matched by a small dedicated matcher in linear time, so that no line
// (a megabyte long, or binary junk) can make them crash, hang or take quadratic time. Each gives exactly what the
// regular expression named in its comment gives under a backtracking engine (leftmost match, greedy
// quantifiers, first alternative first), with \w = [A-Za-z0-9_], \s = [ \t\r\n\f], \d = [0-9], "." any byte.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// "\[(.+)\]" searched anywhere: true and the text of group 1 when the line holds a section header.
bool MatchSectionHeader(std::string_view line, std::string& section);

// "(\w+)\s*=\s*(.*)" searched anywhere (leftmost match): true with name = group 1 and value = group 2.
bool MatchEntry(std::string_view line, std::string& name, std::string& value);

// "^[a-zA-Z\d_\\\/:]*$": every character is an ASCII letter, digit, "_", "\", "/" or ":"; empty passes.
bool CheckAppLocation(std::string_view path);

// ".*: (\d+\.\d+\.\d+\.\d+)" searched anywhere: true and group 1 (the greedy ".*" takes the last such place).
bool FindIPv4Address(std::string_view line, std::string& address);

// The port rule "(.*port|Listen)('?\]?\s+=?\s*'?)(\d{1,6})('?;?)": every match in the line is replaced by
// group 1, group 2, portText and group 4. Returns true when the line held at least one match; out is then
// the rewritten line (untouched otherwise).
bool ApplyPortRule(std::string_view line, std::string_view portText, std::string& out);

} // namespace qv
