// The Qt dialog of the default-port form: a modal tool window with two edit boxes, each with a small up-down
// control beside it, the check box and the confirm button.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "app/configportdialogunit.h"

namespace qv::qt {

class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(TConfigPortDialog& form, QWidget* parent);
    ~PortDialog() override;

    // The modal loop the form runs (the form fills and shows itself first): returns when the dialog closed.
    void RunModal();

private:
    void OnChange(const std::string& name);
    QWidget* MakeUpDown(TControlState& upDown);

    TConfigPortDialog& form_;
    std::map<std::string, QObject*> targets_;
};

} // namespace qv::qt
