/*
 * Converts text between UTF-8 or a Windows code page and UTF-16 with the Windows conversion calls,
 * each made twice: once to measure the result, once to write into the grown output. Longer input
 * goes through in Piece-sized parts, each cut back so no character is split between calls;
 * code-page text reaches UTF-8 through UTF-16.
 */
#include "platform/win32/unicode.h"

#include <windows.h>

#include <climits>

namespace qv::win32 {

namespace {

// The conversion functions take int sizes; longer texts go through in pieces that end on a whole character.
constexpr std::size_t Piece = 1u << 28;

std::wstring WidenFrom(std::string_view bytes, UINT codePage)
{
    std::wstring out;
    while (!bytes.empty()) {
        std::size_t take = bytes.size();
        if (take > Piece) {
            take = Piece;
            // In UTF-8 the cut steps back over continuation bytes (10xxxxxx) so the next part
            // starts on a lead byte; in a double-byte code page it steps back while the last byte
            // kept is a lead byte.
            if (codePage == CP_UTF8)
                while (take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80)
                    --take;
            else
                while (take > 0 && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[take - 1])))
                    --take;
            if (take == 0)
                take = Piece;
        }
        // A zero count adds nothing, yet the part is still dropped below.
        int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(take), nullptr, 0);
        if (n > 0) {
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(n));
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(take), out.data() + at, n);
        }
        bytes.remove_prefix(take);
    }
    return out;
}

} // namespace

std::wstring Widen(std::string_view utf8)
{
    return WidenFrom(utf8, CP_UTF8);
}

std::string Narrow(std::wstring_view utf16)
{
    std::string out;
    while (!utf16.empty()) {
        std::size_t take = utf16.size() > Piece ? Piece : utf16.size();
        // A trailing high surrogate waits for its low half in the next part.
        if (take < utf16.size() && IS_HIGH_SURROGATE(utf16[take - 1]))
            --take;
        int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(take), nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(n));
            WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(take), out.data() + at, n, nullptr,
                                nullptr);
        }
        utf16.remove_prefix(take);
    }
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage)
{
    if (codePage == CP_UTF8)
        return std::string(bytes);
    return Narrow(WidenFrom(bytes, codePage));
}

} // namespace qv::win32
