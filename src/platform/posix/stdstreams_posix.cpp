/*
 * Both streams are the standard ones, and the file-text setting does nothing.
 */
#include <iostream>

#include "platform/stdstreams.h"

namespace qv {

std::ostream& StandardOutput() { return std::cout; }

void SetFileTextForPeople(bool) {}
std::ostream& StandardError() { return std::cerr; }

} // namespace qv
