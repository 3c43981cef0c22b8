// Which addresses the panel hands to the desktop's browser: web addresses only. Both platform layers and the
// main window's links use this one check, so that an address from config.ini can never start a program.
#pragma once

#include <string_view>

namespace qv {

// True when address is an http or https address (the scheme in any case, then "://" and a host) with no
// space, control character or double quote in it. Anything else (a program's path, file:, a mail or script
// address, an empty host) is false.
bool IsWebAddress(std::string_view address);

} // namespace qv
