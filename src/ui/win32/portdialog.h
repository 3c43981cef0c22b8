// The Windows dialog of the default-port form: a modal tool window with two edit boxes, an up-down spinner
// beside each, the check box and the confirm button, at the form's place.
#pragma once

#include <map>
#include <string>

#include "app/configportdialogunit.h"

struct HWND__;
struct HFONT__;

namespace qv::win32ui {

class PortDialog {
public:
    // owner: the window the dialog is modal to (the main window once it exists).
    PortDialog(TConfigPortDialog& form, HWND__*& owner);
    ~PortDialog();
    PortDialog(const PortDialog&) = delete;
    PortDialog& operator=(const PortDialog&) = delete;

    // The modal loop the form runs (the form fills and shows itself first): returns when the dialog closed.
    void RunModal();
    HWND__* Handle() const { return dialog_; }

    // The dialog procedure's entry for one message of the bound dialog (public for the procedure only).
    long long HandleMessage(HWND__* dialog, unsigned message, unsigned long long wParam, long long lParam);

private:
    bool OnInitDialog(HWND__* dialog);
    bool OnCommand(int id, int code, HWND__* control);
    long long OnNotify(const void* header);
    void OnDestroy();
    void OnChange(const std::string& name);
    void Apply(const TControlState& control);
    // The controls and the dialog's size at dpi_ (and the text size); then, with Place, where it opens.
    void LayOut(int& width, int& height);
    void Place();
    // Moved to a monitor of another DPI (or that monitor's scale changed): font, controls and size follow.
    void OnDpiChanged(int dpi, const void* suggested);
    void EndIfHidden();

    TConfigPortDialog& form_;
    HWND__*& owner_;
    HWND__* dialog_ = nullptr;
    HFONT__* font_ = nullptr;
    int dpi_ = 96;
    std::map<std::string, HWND__*> controls_;
    bool applying_ = false; // texts put in by the binding are not read back as typing
};

} // namespace qv::win32ui
