// UTF-8 inside the program, UTF-16 at every Windows call: the one pair of conversions that the Windows platform
// layer and the Windows front end share. Invalid input never fails: its bad sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qv::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Text in a Windows code page (a console's OEM code page, say) as UTF-8.
std::string CodePageToUtf8(std::string_view bytes, unsigned codePage);

} // namespace qv::win32
