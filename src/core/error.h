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

// The user settings file could not be loaded (unreadable, not JSON, not an object). The text is the error's
// own; File names the file, which was left as it is.
class UserSettingsError : public AppError {
public:
    UserSettingsError(const std::string& message, std::string file) : AppError(message), File(std::move(file)) {}
    std::string File;
};

} // namespace qv
