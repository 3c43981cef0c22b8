/*
 * Rewrites an INI text line by line, copying each line except the target section's entry lines for
 * keys being set, which become one "key = value" line. The text is first split into views without
 * line ends, then walked with a flag telling whether the current section matches. Values still
 * unwritten are added when the section ends, ahead of the blank lines that closed it, or in a new
 * section at the end; a written flag per value keeps each key to one line.
 */
#include "core/iniedit.h"

#include "core/text.h"

namespace qv {

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

// The section a header line names, or empty for a line that is none.
std::string_view HeaderOf(std::string_view line)
{
    line = Trim(line);
    // At least three characters, so "[]" is no header; the name is not trimmed, so "[ Main ]"
    // names " Main ".
    if (line.size() < 3 || line.front() != '[' || line.back() != ']')
        return {};
    return line.substr(1, line.size() - 2);
}

// The key of an entry line ("name = value"), or empty.
std::string_view KeyOf(std::string_view line)
{
    line = Trim(line);
    // Comment lines and lines without "=" give no key, so they are copied unchanged even inside
    // the section.
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return {};
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
}

bool SameName(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded, so names differing in the case of other letters stay
    // different.
    return ToLowerAscii(std::string(a)) == ToLowerAscii(std::string(b));
}

} // namespace

std::string WithIniValues(std::string_view text, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values)
{
    const auto firstBreak = text.find('\n');
    // Only the first line decides: "a\r\nb\n" gets every line written with CR LF, "b" and added
    // lines included; text with no LF at all uses LF.
    const std::string eol = firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r'
                                ? "\r\n"
                                : "\n";
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // A final line break adds no empty line, since at then equals the size; a last line
        // without a break gets eol in the output.
        at = end + 1;
    }
    std::vector<bool> written(values.size(), false);
    std::string out;
    bool inSection = false, seenSection = false;
    auto addMissing = [&] {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!written[i]) {
                out += values[i].first + " = " + values[i].second + eol;
                written[i] = true;
            }
    };
    // Blank lines at a section's end stay after the keys added to it.
    std::string pendingBlank;
    for (std::string_view line : lines) {
        const std::string_view header = HeaderOf(line);
        if (!header.empty()) {
            if (inSection)
                addMissing();
            out += pendingBlank;
            pendingBlank.clear();
            // A later header of the same name reenters the section; every value was written at the
            // first one's end, so nothing is added again and matching key lines there are dropped.
            inSection = SameName(header, section);
            seenSection = seenSection || inSection;
            out += std::string(line) + eol;
            continue;
        }
        if (inSection && Trim(line).empty()) {
            pendingBlank += std::string(line) + eol;
            continue;
        }
        out += pendingBlank;
        pendingBlank.clear();
        if (inSection) {
            const std::string_view key = KeyOf(line);
            bool replaced = false;
            for (std::size_t i = 0; i < values.size() && !key.empty(); ++i) {
                if (SameName(key, values[i].first)) {
                    if (!written[i])
                        out += values[i].first + " = " + values[i].second + eol;
                    written[i] = true;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += std::string(line) + eol;
    }
    if (inSection)
        addMissing();
    out += pendingBlank;
    if (!seenSection) {
        // Separates the new section by a blank line only when the text's last line has content:
        // "a=1\n" becomes "a=1\n\n[S]\n" followed by the keys.
        if (!out.empty() && out.size() >= eol.size() && out.compare(out.size() - eol.size(), eol.size(), eol) == 0 &&
            !lines.empty() && !Trim(lines.back()).empty())
            out += eol;
        out += "[" + section + "]" + eol;
        addMissing();
    }
    return out;
}

} // namespace qv
