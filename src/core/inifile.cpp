#include "core/inifile.h"

#include <exception>

#include "core/patterns.h"
#include "core/text.h"
#include "platform/files.h"

namespace qv {

bool ParseIniText(std::string_view text, std::string_view commentChars,
                  const std::function<bool(const IniEntry& entry)>& onEntry)
{
    std::string section;
    std::size_t sectionNo = 0;
    std::string header;
    std::string name;
    std::string value;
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
            ++sectionNo;
            continue;
        }
        if (!MatchEntry(line, name, value))
            continue;
        if (!onEntry(IniEntry{section, sectionNo, name, value}))
            return false;
    }
    return true;
}

bool IniTable::Insert(const IniEntry& entry)
{
    if (entry.sectionNo != lastSectionNo_ || sections_.empty()) {
        auto [it, added] = sectionIds_.try_emplace(ToLowerAscii(entry.section), sections_.size());
        if (added)
            sections_.emplace_back();
        lastSection_ = it->second;
        lastSectionNo_ = entry.sectionNo;
    }
    return sections_[lastSection_].try_emplace(ToLowerAscii(entry.name), entry.value).second;
}

const std::string* IniTable::Find(std::string_view key) const
{
    size_t slash = key.rfind('/');
    if (slash == std::string_view::npos)
        return nullptr;
    auto section = sectionIds_.find(ToLowerAscii(key.substr(0, slash)));
    if (section == sectionIds_.end())
        return nullptr;
    const auto& entries = sections_[section->second];
    auto it = entries.find(ToLowerAscii(key.substr(slash + 1)));
    return it == entries.end() ? nullptr : &it->second;
}

void IniTable::Clear()
{
    sectionIds_.clear();
    sections_.clear();
    lastSectionNo_ = static_cast<std::size_t>(-1);
    lastSection_ = 0;
}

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
    if (!ReadWholeFile(fileName, bytes))
        return false;
    return LoadFromText(bytes);
}

bool TIniFile::LoadFromText(std::string_view bytes)
{
    bytes = WithoutUtf8Bom(bytes);
    if (bytes.empty())
        return false;
    table_.Clear();
    bool complete = false;
    try {
        // A key seen before refuses the entry, and that ends the reading here.
        complete = ParseIniText(bytes, ";#", [&](const IniEntry& entry) { return table_.Insert(entry); });
    } catch (const std::exception&) {
        // Out of memory on a monstrous file: keep what was stored, like any other reading error.
        complete = false;
    }
    return complete;
}

// The entry whose key equals key (case ignored). An entry's "key=value" text is found by a key only up to its
// first "=", so a section name holding "=" makes its entries unreachable, and a key holding "=" finds nothing.
std::string TIniFile::ReadValue(const std::string& key, const std::string& defaultValue) const
{
    if (key.find('=') != std::string::npos)
        return defaultValue;
    const std::string* value = table_.Find(key);
    return value && !value->empty() ? *value : defaultValue;
}

} // namespace qv
