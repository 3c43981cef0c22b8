/*
 * Validates UTF-8 by decoding each sequence, and finds where a text's final sequence is cut off.
 */
#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>

namespace qv {

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // A lead byte beginning 0, 110, 1110 or 11110 gives a length of 1 to 4. A continuation
        // byte or F8–FF gives 0.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms are rejected. For example, C0 80 decodes to 0, which is below minimum[2]
        // = 0x80.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::size_t CompleteUtf8Length(std::string_view s)
{
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    std::size_t back = 0;
    while (back < 3 && back < s.size() && (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == s.size())
        return s.size(); // continuation bytes only: nothing to wait for
    const auto lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
    const std::size_t len = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E && lead <= 0xF4 ? 4 : 1;
    // For "é" cut after C3: back = 0 and len = 2 > 1, so size−1 is returned. For a complete E2 82
    // AC: back = 2 and len = 3, so the full size is returned.
    return len > back + 1 ? s.size() - 1 - back : s.size();
}

} // namespace qv
