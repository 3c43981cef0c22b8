/*
 * Implements the shared text helpers: placeholder filling, line splitting and joining, trimming,
 * ASCII case handling, display limits that count UTF-8 characters, strict 32-bit integer parsing,
 * and locale-free number and date formats. The functions keep no state and are independent of one
 * another. Where they reuse each other, LowerAscii serves both ASCII case functions,
 * SequenceLength lets BoxText step over whole UTF-8 sequences, and StrToInt wraps TryStrToInt.
 */
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/error.h"

namespace qv {

std::string FormatText(std::string_view format, const std::vector<FmtArg>& args)
{
    std::string out;
    out.reserve(format.size() + 16);
    // Index of the next unused argument; it advances only when "%s" or "%d" consumes one, so "%s
    // and %d" with the single argument "a" gives "a and %d".
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A "%" as the very last character has nothing to pair with and is copied as it is.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char k = format[i + 1];
        if (k == '%') {
            out += '%';
            ++i;
        } else if (k == 's' || k == 'd') {
            if (next < args.size()) {
                out += args[next++].text;
            } else {
                out += '%';
                out += k;
            }
            ++i;
        } else {
            // i is not advanced here, so the character after the stray "%" is copied on the next
            // pass: "50%x" stays "50%x".
            out += c; // a stray "%" is plain text
        }
    }
    return out;
}

std::string FormatText(std::string_view format, std::initializer_list<FmtArg> args)
{
    return FormatText(format, std::vector<FmtArg>(args));
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // Skips the LF of a CR LF pair so it does not end a second, empty line: "a\r\nb\n"
            // gives "a" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // A final break leaves start equal to the size, so no empty line is added; text after the last
    // break becomes one more line.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines)
{
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string_view TrimControl(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    // Bytes are compared unsigned, so UTF-8 bytes (0x80 and above) are never trimmed as control
    // characters.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

std::string_view WithoutUtf8Bom(std::string_view bytes)
{
    return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty search text would match at every position without end, so the input comes back
    // unchanged.
    if (from.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Searching resumes after the match, so replaced text is never scanned again: "aaa" with
        // "aa" to "b" gives "ba".
        pos = hit + from.size();
    }
}

static char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool Contains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

namespace {

// Length of the UTF-8 sequence starting at s[i], or 1 when none starts there.
size_t SequenceLength(std::string_view s, size_t i)
{
    auto lead = static_cast<unsigned char>(s[i]);
    // Leads F0–F4 expect 4 bytes, E0–EF expect 3, C2–DF expect 2; ASCII, continuation bytes, C0
    // and C1 count as 1.
    size_t len = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
    // Bytes F5 and above start no sequence, and neither does a lead whose sequence would run past
    // the end.
    if (lead >= 0xF5 || i + len > s.size())
        return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return len;
}

} // namespace

std::string BoxText(std::string_view text, size_t maxChars)
{
    std::string out;
    out.reserve(std::min(text.size(), maxChars * 4) + 3);
    size_t chars = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Checked before each character, so a text of exactly maxChars characters gets no "…":
        // with 2, "ab" stays "ab" and "abc" gives "ab…".
        if (chars == maxChars)
            return out + "\xE2\x80\xA6"; // "…"
        size_t len = SequenceLength(text, i);
        if (text[i] == '\0')
            out += "\xE2\x90\x80"; // "␀"
        else
            out.append(text.substr(i, len));
        i += len;
        ++chars;
    }
    return out;
}

bool TryStrToInt(std::string_view s, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        // The 64-bit sum stops as soon as it exceeds 2^31, so any number of digits cannot overflow
        // it; 2^31 itself is allowed because "-2147483648" needs it.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Rejects 2147483648 without a minus sign. On any failure value is left untouched.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw AppError("\"" + std::string(s) + "\" is an invalid integer");
    return v;
}

std::string BoundShownLines(std::string_view text, size_t& column, bool* cut, size_t maxChars)
{
    std::string out;
    out.reserve(std::min(text.size(), maxChars * 4 + 16));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            column = 0;
            out += c;
            continue;
        }
        // Continuation bytes (10xxxxxx) belong to the character before them and are not counted.
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The character that would be number maxChars+1 writes "…" in its place, once per line.
        // column keeps counting, so later bytes are dropped: with 3, "abcde" gives "abc…".
        if (startsCharacter && column++ == maxChars) {
            out += "\xe2\x80\xa6"; // …
            if (cut)
                *cut = true;
        }
        if (column <= maxChars)
            out += c;
    }
    return out;
}

std::string FormatOneDecimal(double value, bool wholeWithoutDecimal)
{
    // Rounds half up by truncation after adding 0.5; zero and negative values give 0. For example,
    // 32.75 gives 328 tenths, shown as "32.8".
    const long long tenths = value > 0 ? static_cast<long long>(value * 10 + 0.5) : 0;
    std::string text = std::to_string(tenths / 10);
    if (!wholeWithoutDecimal || tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text;
}

std::string FormatDayCount(double days, std::string_view pattern)
{
    using namespace std::chrono;
    // floor, not truncation, keeps the fraction positive for negative day counts, which then fall
    // on earlier dates.
    const double whole = std::floor(days);
    // Day 0 is 30 December 1899, so 2.5 is 1 January 1900 at 12:00:00.
    const year_month_day ymd(sys_days(year{1899} / December / 30) + std::chrono::days(static_cast<long>(whole)));
    // A fraction that rounds to 86400 seconds is held at 23:59:59 rather than rolling into a 24th
    // hour.
    const long seconds = std::clamp(std::lround((days - whole) * 86400.0), 0L, 86399L);
    auto two = [](long n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; };
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'Y': {
            const std::string y = std::to_string(static_cast<int>(ymd.year()));
            // Years below 1000 are zero-padded to four digits.
            out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
            break;
        }
        case 'm': out += two(static_cast<unsigned>(ymd.month())); break;
        case 'd': out += two(static_cast<unsigned>(ymd.day())); break;
        case 'H': out += two(seconds / 3600); break;
        case 'M': out += two(seconds / 60 % 60); break;
        case 'S': out += two(seconds % 60); break;
        default: out += '%'; out += pattern[i]; break;
        }
    }
    return out;
}

} // namespace qv
