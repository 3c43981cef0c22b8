// The JSON settings store that config.user.json is read and written with.
#pragma once

#include <memory>
#include <string>

namespace qv {

// The JSON settings store: one JSON document in memory, addressed by slash paths ("/language" from the root,
// "apache/port" for the member port of the object apache), written back whole on request. Member order is
// kept; members the program does not know survive.
class TJsonConfig {
public:
    // Opens the store on fileName: an existing file is parsed now and must hold a JSON object (throws AppError
    // with the parser's message, or "\"<path>\" is not a valid JSON configuration file.", which also refuses
    // objects and arrays nested more than 256 deep); a missing file gives an empty object and nothing is written
    // yet.
    explicit TJsonConfig(const std::string& fileName);
    ~TJsonConfig();
    TJsonConfig(const TJsonConfig&) = delete;
    TJsonConfig& operator=(const TJsonConfig&) = delete;

    // Reads. A missing member, or a path through a member that is not an object, gives defaultValue.
    // GetInteger: a JSON number gives its integer value; any other value's text converted to a whole number,
    // or defaultValue. GetString: a string as it is, any other value in its JSON text form. GetBoolean: true or
    // false as they are; any other value's text read as a boolean ("true"/"false" in any letter case, or a
    // whole number, 0 being false), or defaultValue.
    int GetInteger(const std::string& path, int defaultValue) const;
    std::string GetString(const std::string& path, const std::string& defaultValue) const;
    bool GetBoolean(const std::string& path, bool defaultValue) const;

    // Writes into the document. Objects missing on the path are appended; a member of another JSON type (an
    // object on the way included) is removed and a new one is appended at the end of its object; a member of
    // the same type keeps its place.
    void SetInteger(const std::string& path, int value);
    void SetString(const std::string& path, const std::string& value);
    void SetBoolean(const std::string& path, bool value);
    void SetFloat(const std::string& path, double value);

    // The document in its written form: one line, "{ " + members joined by ", " + " }" ("{}" when empty),
    // each member as "\"name\" : value", floats in exponent notation, ending with CR LF.
    std::string Text() const;

    // Replaces the file with Text() atomically. Throws AppError("Unable to create file \"<path>\"") when it
    // cannot be written; the old file is then left as it was.
    void Flush() const;

    const std::string& FileName() const { return fileName_; }

private:
    struct Document;
    std::string fileName_;
    std::unique_ptr<Document> doc_;
};

} // namespace qv
