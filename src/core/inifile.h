// The product settings reader: config.ini as a flat table of section/name entries, read once, never written.
#pragma once

#include <string>
#include <vector>

namespace qv {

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
