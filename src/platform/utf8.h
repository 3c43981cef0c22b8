// UTF-8 validity, for texts that come from outside: names, other programs' output.
#pragma once

#include <string_view>

namespace qv {

// True when s is well-formed UTF-8: no stray continuation byte, no cut sequence, no overlong form, no surrogate,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

} // namespace qv
