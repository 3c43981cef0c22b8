// The product settings reader: config.ini as a flat table of section/name entries, read once, never written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// The line grammar shared by config.ini and the language packs. The text is split at CR LF, LF or CR; each line
// is trimmed of every leading and trailing code <= 32; a trimmed line whose first character is one of
// commentChars is skipped; a line holding "\[(.+)\]" anywhere makes group 1 the current section (empty at the
// start); otherwise a line holding "(\w+)\s*=\s*(.*)" is an entry, handed to onEntry as section + "/" + name and
// the value; other lines are skipped. onEntry returns false to stop the walk, and ParseIniText then returns
// false; true when every line was walked.
//
// An entry comes with its section's text and the number of section headers seen before it (0 before the
// first), so that a consumer keeping something per section looks at the section's text only when a header has
// changed it: a long header followed by many entries then costs its length once, not once per entry.
struct IniEntry {
    const std::string& section;
    std::size_t sectionNo;
    const std::string& name;
    const std::string& value;
};
bool ParseIniText(std::string_view text, std::string_view commentChars,
                  const std::function<bool(const IniEntry& entry)>& onEntry);

// Entries keyed by section + "/" + name with the letter case of ASCII letters ignored. A section's text is kept
// once however many entries it holds. Since a name is a run of word characters, the part of a key after its
// last "/" is the name and the part before it the section.
class IniTable {
public:
    // Stores the entry; false, keeping the value stored first, when its key is there already.
    bool Insert(const IniEntry& entry);
    // The value stored under key, or null.
    const std::string* Find(std::string_view key) const;
    void Clear();

private:
    std::unordered_map<std::string, std::size_t> sectionIds_;            // lowered section -> index
    std::vector<std::unordered_map<std::string, std::string>> sections_; // lowered name -> value
    std::size_t lastSectionNo_ = static_cast<std::size_t>(-1);           // section of the last Insert
    std::size_t lastSection_ = 0;
};

class TIniFile {
public:
    // An empty table; when fileName is not empty, LoadFromFile(fileName) with its result ignored.
    explicit TIniFile(const std::string& fileName = std::string());

    // Reads the file into the table. True when it had at least one line and was read to its end. A missing or
    // empty file gives false and leaves the table as it was. Line grammar: trimmed of codes <= 32; ";" or "#"
    // first is a comment; "\[(.+)\]" anywhere makes a section header; else "(\w+)\s*=\s*(.*)" an entry stored
    // under section + "/" + name. A key seen a second time (letter case ignored) stops the reading there and
    // gives false, keeping what was stored before. A byte-order mark stays part of the first line.
    bool LoadFromFile(const std::string& fileName);
    // The same over the file's bytes: the reading behind LoadFromFile, once the file is read.
    bool LoadFromText(std::string_view bytes);

    // The value stored under key ("section/name", letter case ignored), or defaultValue when there is none or
    // it is empty.
    std::string ReadValue(const std::string& key, const std::string& defaultValue) const;

    const std::string& FileName() const { return fileName_; }

private:
    // The entries. A key names one entry at most (a second one ends the reading), so the first entry of the
    // table sorted by its "key=value" text is simply the one stored under the key.
    IniTable table_;
    std::string fileName_;
};

} // namespace qv
