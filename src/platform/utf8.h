// UTF-8 validity, for texts that come from outside: names, other programs' output.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

// True when s is well-formed UTF-8: no stray continuation byte, no cut sequence, no overlong form, no surrogate,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// The length of s without a multi-byte sequence cut at its end (one whose remaining bytes are still to come):
// what a writer that converts text in pieces may convert now. Anything else, invalid bytes included, counts.
std::size_t CompleteUtf8Length(std::string_view s);

} // namespace qv
