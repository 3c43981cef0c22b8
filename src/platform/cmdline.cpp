/*
 * Splits a command line into arguments and quotes one argument for such a line, with double quotes
 * grouping blanks and backslashes escaping only before a quote. SplitCommandLine reads the first
 * argument, the program, more simply than the rest, and QuoteArgument produces text that the
 * later-argument rules read back as the same single argument.
 */
#include "platform/cmdline.h"

namespace qv {

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    // Only space and tab count as blanks; an empty or all-blank line gives no arguments at all.
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n)
        return args;

    // The program name: quotes toggle, backslashes are literal, the first blank outside quotes ends it.
    {
        std::string prog;
        bool quoted = false;
        for (; i < n; ++i) {
            char c = line[i];
            // In the program name a quote only toggles and backslashes stay as typed: "a b"c reads
            // as a bc.
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && IsBlank(c))
                break;
            prog += c;
        }
        args.push_back(std::move(prog));
    }

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && IsBlank(c))
                break;
            if (c == '\\') {
                size_t slashes = 0;
                // A run of backslashes is counted first because its meaning depends on what
                // follows: before a quote, 2n+1 give n backslashes and a literal quote, 2n give n
                // and leave the quote to toggle; elsewhere all stay. Example: a\\\"b gives a\"b.
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // even count: the quote is handled by the next round
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b"
                // gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"'; // "" inside quotes
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteArgument(std::string_view arg)
{
    // An argument with no space, tab or quote is returned as is; an empty one becomes "" so it
    // still counts as an argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Pending backslashes before a quote are doubled and one more escapes the quote: x\"y
        // becomes "x\\\"y", which reads back as x\"y.
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += c;
        }
        slashes = 0;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

} // namespace qv
