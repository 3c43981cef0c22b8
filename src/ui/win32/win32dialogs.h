// The dialogs the behaviour asks for, as Windows message boxes over the main window and an input box of our own
// (Windows has none).
#pragma once

#include <string>

#include "core/dialogs.h"

struct HWND__;

namespace qv::win32ui {

// The title of the program's boxes.
inline constexpr const char* BoxTitle = "Quorvel";

class Win32Dialogs : public Dialogs {
public:
    // owner: the main window once it exists; a box is owned by it while it is visible.
    explicit Win32Dialogs(HWND__*& owner) : owner_(owner) {}
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
    void ShowError(const std::string& text) override;

private:
    HWND__* Owner() const;
    HWND__*& owner_;
};

// The modal input box: the prompt, an edit box holding value, OK and Cancel. True for OK, value then holds the
// edited text.
bool InputBox(HWND__* owner, const std::string& title, const std::string& prompt, std::string& value);

} // namespace qv::win32ui
