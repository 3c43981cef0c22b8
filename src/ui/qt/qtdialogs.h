// The dialogs the behaviour asks for, as Qt message and input boxes over the main window.
#pragma once

#include "core/dialogs.h"

class QWidget;

namespace qv::qt {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget*& parent) : parent_(parent) {}
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
    void ShowError(const std::string& text) override;

private:
    QWidget*& parent_; // the main window once it exists
};

} // namespace qv::qt
