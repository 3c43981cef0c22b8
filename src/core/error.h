// An unexpected failure: carries the exact text the user sees in the standard error box. Routines on the way
// do not catch it; the front end's event dispatch does. Expected outcomes are return values, never this.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message), text_(message) {}
    // The whole text. what() ends at the first NUL byte, which a value read from a file may hold.
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// A file that could not be opened for reading, or created or written. The text is the platform's English one
// ("Unable to open file "<path>"", "Unable to create file "<path>""), which goes to the debug log; the error box
// says it in the user's language with the path.
class FileError : public AppError {
public:
    enum class Kind { Open, Create };
    FileError(Kind kind, std::string path)
        : AppError(std::string(kind == Kind::Open ? "Unable to open file" : "Unable to create file") + " \"" + path +
                   "\""),
          What(kind), Path(std::move(path))
    {
    }
    Kind What;
    std::string Path;
};

// A setting of a settings file whose value is not a whole number. The text is the conversion's English one
// ("\"<value>\" is an invalid integer"); the error box names the file and the setting in the user's language.
class SettingValueError : public AppError {
public:
    SettingValueError(std::string file, std::string key, const std::string& value)
        : AppError("\"" + value + "\" is an invalid integer"), File(std::move(file)), Key(std::move(key)), Value(value)
    {
    }
    std::string File;
    std::string Key;
    std::string Value;
};

// The user settings file could not be loaded (unreadable, not JSON, not an object). The text is the error's
// own; File names the file, which was left as it is.
class UserSettingsError : public AppError {
public:
    UserSettingsError(const std::string& message, std::string file) : AppError(message), File(std::move(file)) {}
    std::string File;
};

// The user settings were not saved: another program (a panel or quorvelctl) held the program folder's lock for the
// whole wait. The file is left as that program wrote it; the error box says so in the user's language.
class SettingsBusyError : public AppError {
public:
    explicit SettingsBusyError(std::string file)
        : AppError("The program folder is busy: \"" + file + "\" was not saved"), File(std::move(file))
    {
    }
    std::string File;
};

} // namespace qv
