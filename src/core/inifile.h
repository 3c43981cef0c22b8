// The product settings reader: config.ini as a flat table of section/name entries, read once, never written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The line grammar shared by config.ini and the language packs. The text is split at CR LF, LF or CR; each line
// is trimmed of every leading and trailing code <= 32; a trimmed line whose first character is one of
// commentChars is skipped; a line holding "\[(.+)\]" anywhere makes group 1 the current section (empty at the
// start); otherwise a line holding "(\w+)\s*=\s*(.*)" is an entry, handed to onEntry as section + "/" + name and
// the value; other lines are skipped. onEntry returns false to stop the walk, and ParseIniText then returns
// false; true when every line was walked.
bool ParseIniText(std::string_view text, std::string_view commentChars,
                  const std::function<bool(const std::string& key, const std::string& value)>& onEntry);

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

    // The value stored under key ("section/name", letter case ignored), or defaultValue when there is none or
    // it is empty.
    std::string ReadValue(const std::string& key, const std::string& defaultValue) const;

    const std::string& FileName() const { return fileName_; }

private:
    std::vector<std::string> table_; // "key=value", sorted without regard to letter case
    std::string fileName_;
};

} // namespace qv
