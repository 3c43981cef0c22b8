// Dialogs the behaviour asks for: information box, Yes/No question, input box, and the standard error box.
// The front end installs its implementation; tests install one that answers from a script.
#pragma once

#include <string>

namespace qv {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Information box with OK; returns when the user closed it.
    virtual void ShowMessage(const std::string& text) = 0;
    // Confirmation box with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Input box with OK and Cancel; true for OK, value holds the edited text (empty at first).
    virtual bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) = 0;
    // The application's standard error box for an error that ended a handler.
    virtual void ShowError(const std::string& text) = 0;
};

// The installed instance. Without one, messages are dropped, questions answered No and input cancelled.
Dialogs& Ui();
void SetDialogs(Dialogs* dialogs);

} // namespace qv
