#include "core/inifile.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "core/patterns.h"
#include "core/text.h"
#include "platform/files.h"

namespace qv {

bool ParseIniText(std::string_view text, std::string_view commentChars,
                  const std::function<bool(const std::string& key, const std::string& value)>& onEntry)
{
    std::string section;
    std::string header;
    std::string name;
    std::string value;
    std::string key;
    const size_t n = text.size();
    size_t start = 0;
    while (start < n) {
        // One line: up to CR, LF or CR LF, or the end of the text (a break at the very end adds no line).
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string_view line = TrimControl(text.substr(start, end - start));
        start = end;
        if (start < n) {
            if (text[start] == '\r' && start + 1 < n && text[start + 1] == '\n')
                ++start;
            ++start;
        }

        if (line.empty() || commentChars.find(line.front()) != std::string_view::npos)
            continue;
        if (MatchSectionHeader(line, header)) {
            section.swap(header);
            continue;
        }
        if (!MatchEntry(line, name, value))
            continue;
        key.assign(section);
        key += '/';
        key += name;
        if (!onEntry(key, value))
            return false;
    }
    return true;
}

namespace {

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte order of the texts with ASCII letters lowered: the order of the key table.
bool LessNoCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(Lower(a[i]));
        auto y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

TIniFile::TIniFile(const std::string& fileName)
{
    if (!fileName.empty())
        LoadFromFile(fileName);
}

bool TIniFile::LoadFromFile(const std::string& fileName)
{
    if (!fileName.empty())
        fileName_ = fileName;

    std::string bytes;
    if (!ReadWholeFile(fileName, bytes) || bytes.empty())
        return false;

    table_.clear();
    bool complete = false;
    try {
        std::unordered_set<std::string> keys; // lowered keys stored so far
        complete = ParseIniText(bytes, ";#", [&](const std::string& key, const std::string& value) {
            // A key seen before refuses the entry, and that ends the reading here.
            if (!keys.insert(ToLowerAscii(key)).second)
                return false;
            table_.push_back(key + "=" + value);
            return true;
        });
    } catch (const std::exception&) {
        // Out of memory on a monstrous file: keep what was stored, like any other reading error.
        complete = false;
    }
    std::stable_sort(table_.begin(), table_.end(),
                     [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
    return complete;
}

// The first entry whose part before its first "=" equals key (case ignored). A key holding "=" can match no
// entry. Otherwise the entries that begin with key + "=" are exactly the ones that match, and in the sorted table
// they stand together, starting at the lower bound of key + "=".
std::string TIniFile::ReadValue(const std::string& key, const std::string& defaultValue) const
{
    if (key.find('=') != std::string::npos)
        return defaultValue;
    std::string probe = key + "=";
    auto it = std::lower_bound(table_.begin(), table_.end(), probe,
                               [](const std::string& entry, const std::string& p) { return LessNoCase(entry, p); });
    if (it == table_.end() || it->size() < probe.size() ||
        !EqualsNoCaseAscii(std::string_view(*it).substr(0, probe.size()), probe))
        return defaultValue;
    std::string value = it->substr(probe.size());
    return value.empty() ? defaultValue : value;
}

} // namespace qv
