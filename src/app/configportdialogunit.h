// The default-port dialog: the Apache and MySQL ports the services are run with, and the automatic port change.
// Created hidden at start-up, shown modally from the service menu.
#pragma once

#include <functional>

#include "app/controls.h"

namespace qv {

class TConfigPortDialog : public TForm {
public:
    TConfigPortDialog();

    TControlState Label1;
    TControlState Edit1;
    TControlState UpDown1;
    TControlState Label2;
    TControlState Edit2;
    TControlState UpDown2;
    TControlState CheckBox1;
    TControlState Button1;

    // Shown at this position on the screen (the dialog is a tool window, not resizable).
    static constexpr int DesignLeft = 677;
    static constexpr int DesignTop = 376;

    // Fills the controls from the user settings and sets the texts; runs at every showing.
    void FormShow();
    // Takes the values over into the user settings and the records, saves the settings, closes the dialog.
    // A field that holds no port from 1 to 65535 is refused with an information box and nothing is taken over.
    // When a service runs on a port that changed, an information box says the port applies at the next Run.
    void Button1Click();

    // A spinner's arrow: steps the number of its edit box by one within the spinner's range. A typed text
    // outside the range is first brought into the range; a text that is no number steps from the position.
    void UpDownClick(TControlState& upDown, bool up);

    // Shows the dialog modally and returns when it was closed: fills it (FormShow), shows it, runs the front
    // end's modal loop, and hides it again when the loop ends (closed by the title-bar button or Escape, nothing
    // taken over). Without a loop installed the dialog stays shown and the call returns at once, for tests to
    // go on.
    void ShowModal();
    // The front end's modal loop: returns when the dialog's window has closed.
    void SetModalRunner(std::function<void()> runner) { modalRunner_ = std::move(runner); }
    // Closes the dialog (hidden again).
    void Close();

private:
    // The edit boxes and their spinners are named by the labels above them.
    void NameByLabels();
    // The port typed into edit (1 to 65535); otherwise an information box names the field by label, and false.
    bool ReadPort(const TControlState& edit, const TControlState& label, int& port);

    std::function<void()> modalRunner_;
};

} // namespace qv
