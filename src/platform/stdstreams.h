// A console program's standard output and error for the program's UTF-8 text. On Windows a console gets the text
// as UTF-16 (WriteConsoleW), so that every script shows whatever code page the console has, while a file or a
// pipe gets the UTF-8 bytes unchanged, as scripts and JSON readers expect them. Elsewhere they are std::cout and
// std::cerr.
#pragma once

#include <ostream>

namespace qv {

std::ostream& StandardOutput();
std::ostream& StandardError();

} // namespace qv
