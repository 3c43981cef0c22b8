// A console program's standard output and error for the program's UTF-8 text. On Windows a console gets the text
// as UTF-16 (WriteConsoleW), so that every script shows whatever code page the console has, while a file or a
// pipe gets the UTF-8 bytes unchanged, as scripts and JSON readers expect them. Elsewhere they are std::cout and
// std::cerr.
#pragma once

#include <ostream>

namespace qv {

std::ostream& StandardOutput();
std::ostream& StandardError();

// Whether the text written to a file (output redirected with ">") is read by people. On Windows such text goes
// into the file in the console's code page with CRLF line ends, as `type` in that console and Notepad show it;
// otherwise (the default, and always for JSON) a file gets the UTF-8 bytes unchanged. Elsewhere files take UTF-8
// with LF and this has no effect. Set before the first write.
void SetFileTextForPeople(bool forPeople);

} // namespace qv
