// Command lines in the Windows form: one text that the started program splits into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Splits a command line by the rules of the Windows C runtime: arguments are separated by blanks and tabs;
// a double quote starts or ends a quoted part (blanks inside it do not separate); 2n backslashes before a
// quote give n backslashes and the quote acts, 2n+1 give n backslashes and a literal quote; backslashes not
// before a quote are literal; "" inside a quoted part gives a literal quote. The program name (first argument)
// follows the simpler rule of process creation: it ends at the first blank outside quotes, quotes are removed
// and backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view arg);

} // namespace qv
