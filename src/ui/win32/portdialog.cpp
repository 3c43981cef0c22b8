#include "ui/win32/portdialog.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <commctrl.h>

#include "app/dispatch.h"
#include "platform/win32/unicode.h"
#include "ui/win32/accessiblename.h"
#include "ui/win32/display.h"
#include "ui/win32/resource.h"

namespace qv::win32ui {

namespace {

using win32::Widen;

// A control of the dialog: the form's name for it and its window id.
struct DialogControl {
    const char* name;
    int id;
};

constexpr DialogControl kControls[] = {
    {"Label1", IDC_LABEL1}, {"Edit1", IDC_EDIT1},     {"Label2", IDC_LABEL2},   {"Edit2", IDC_EDIT2},
    {"Button1", IDOK},      {"UpDown1", IDC_UPDOWN1}, {"UpDown2", IDC_UPDOWN2}, {"CheckBox1", IDC_CHECKBOX1},
};

// The dialog's control of that name; nullptr for a name it has no control for.
const DialogControl* FindDialogControl(const std::string& name)
{
    for (const DialogControl& control : kControls)
        if (name == control.name)
            return &control;
    return nullptr;
}

// The order the controls are created in, which is their tab order: the form's, each label right before the
// control it names, so that screen readers name the edit box by its label.
std::vector<const DialogControl*> CreationOrder(const TConfigPortDialog& form)
{
    std::vector<const DialogControl*> order;
    for (const std::string& name : form.TabOrder()) {
        const TControlState* c = form.FindControl(name);
        if (c && !c->LabelName.empty())
            if (const DialogControl* label = FindDialogControl(c->LabelName))
                order.push_back(label);
        if (const DialogControl* control = FindDialogControl(name))
            order.push_back(control);
    }
    return order;
}

INT_PTR CALLBACK PortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<PortDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self)
        return FALSE;
    try {
        return static_cast<INT_PTR>(self->HandleMessage(dialog, message, wParam, lParam));
    } catch (...) {
        // Handlers run through the dispatch; nothing may leave a dialog procedure.
        return FALSE;
    }
}

std::string TextOf(HWND window)
{
    return WindowTextUtf8(window);
}

} // namespace

PortDialog::PortDialog(TConfigPortDialog& form, HWND__*& owner) : form_(form), owner_(owner)
{
    form_.SetChangeListener([this](const std::string& name) { OnChange(name); });
    form_.SetModalRunner([this] { RunModal(); });
}

PortDialog::~PortDialog()
{
    form_.SetChangeListener(nullptr);
    form_.SetModalRunner(nullptr);
    if (dialog_)
        DestroyWindow(dialog_);
}

void PortDialog::RunModal()
{
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PORTDIALOG), owner_, PortDialogProc,
                    reinterpret_cast<LPARAM>(this));
}

long long PortDialog::HandleMessage(HWND__* dialog, unsigned message, unsigned long long wParam, long long lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NOTIFY: {
        LRESULT result = OnNotify(reinterpret_cast<const void*>(lParam));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), reinterpret_cast<const void*>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

bool PortDialog::OnInitDialog(HWND__* dialog)
{
    dialog_ = dialog;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Made at the DPI of the monitor it opens on (its owner's), not of the place the system first put it.
    HWND owner = GetWindow(dialog, GW_OWNER);
    dpi_ = WindowDpi(owner ? owner : dialog);
    font_ = CreateMessageFont(dpi_);
    for (const DialogControl* entry : CreationOrder(form_)) {
        TControlState* c = form_.FindControl(entry->name);
        if (!c)
            continue;
        const wchar_t* cls = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (c->Kind()) {
        case ControlKind::Label:
            style |= SS_LEFT; // its access key moves to the edit box created right after it
            break;
        case ControlKind::Edit:
            cls = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::UpDown:
            // No buddy integer: the form steps the number, and typed text is not limited by the range. No tab
            // stop: an up-down shows no focus, and a keyboard user types the number in its edit box.
            cls = UPDOWN_CLASSW;
            style |= UDS_ARROWKEYS | UDS_NOTHOUSANDS;
            break;
        case ControlKind::CheckBox:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_AUTOCHECKBOX;
            break;
        case ControlKind::Button:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_DEFPUSHBUTTON;
            break;
        default:
            continue;
        }
        HWND control = CreateWindowExW(exStyle, cls, L"", style, 0, 0, 0, 0, dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry->id)), instance, nullptr);
        controls_[entry->name] = control;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    for (const DialogControl& entry : kControls)
        if (TControlState* c = form_.FindControl(entry.name); c && c->Kind() == ControlKind::UpDown)
            if (auto buddy = controls_.find(c->Associate); buddy != controls_.end())
                SendMessageW(controls_[entry.name], UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy->second), 0);
    for (TControlState* c : form_.Controls())
        Apply(*c);
    SetWindowTextW(dialog, Widen(form_.Caption()).c_str());
    Place();
    // The keyboard focus is always drawn, not only after the first key press.
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    return true; // the first tab stop (Edit1) gets the focus
}

void PortDialog::LayOut(int& width, int& height)
{
    const int dpi = ContentDpi(dpi_);
    for (const auto& [name, control] : controls_) {
        const Bounds& b = form_.FindControl(name)->Place();
        MoveWindow(control, Scale(b.left, dpi), Scale(b.top, dpi), Scale(b.width, dpi), Scale(b.height, dpi), TRUE);
    }
    const Bounds& client = form_.ClientArea();
    FrameForClient(dialog_, Scale(client.width, dpi), Scale(client.height, dpi), false, dpi_, width, height);
}

void PortDialog::OnDpiChanged(int dpi, const void* suggested)
{
    if (!dialog_ || dpi <= 0)
        return;
    dpi_ = dpi;
    HFONT old = font_;
    font_ = CreateMessageFont(dpi_);
    SetFontDeep(dialog_, font_);
    if (old)
        DeleteObject(old);
    int width = 0, height = 0;
    LayOut(width, height);
    const auto* rect = static_cast<const RECT*>(suggested);
    SetWindowPos(dialog_, nullptr, rect->left, rect->top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PortDialog::Place()
{
    int width = 0, height = 0;
    LayOut(width, height);
    // Centred on the main window (on the monitor's work area when the window is hidden or minimised), then kept
    // inside the work area of the monitor it falls on.
    RECT area{};
    HWND owner = GetWindow(dialog_, GW_OWNER);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &area);
    else if (GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog_, MONITOR_DEFAULTTOPRIMARY), &info))
        area = info.rcWork;
    POINT place{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
    POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    if (GetMonitorInfoW(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& work = info.rcWork;
        place.x = std::max(work.left, std::min<LONG>(place.x, work.right - width));
        place.y = std::max(work.top, std::min<LONG>(place.y, work.bottom - height));
    }
    SetWindowPos(dialog_, nullptr, place.x, place.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PortDialog::Apply(const TControlState& c)
{
    auto it = controls_.find(c.Name());
    if (it == controls_.end())
        return;
    HWND control = it->second;
    applying_ = true;
    switch (c.Kind()) {
    case ControlKind::UpDown:
        SendMessageW(control, UDM_SETRANGE32, static_cast<WPARAM>(c.Min), static_cast<LPARAM>(c.Max));
        SendMessageW(control, UDM_SETPOS32, 0, static_cast<LPARAM>(c.Position));
        SetAccessibleName(control, Widen(c.AccessibleName())); // an up-down has no text to be named by
        break;
    case ControlKind::CheckBox:
        SendMessageW(control, BM_SETCHECK, c.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
        [[fallthrough]];
    default:
    {
        // An edit box keeps its caret when the text is already the same.
        const std::string shown = c.Kind() == ControlKind::Edit ? c.Text() : c.DrawnCaption();
        if (TextOf(control) != shown)
            SetWindowTextW(control, Widen(shown).c_str());
        if (c.Kind() == ControlKind::Edit) // its text is the port, its name the label's
            SetAccessibleName(control, Widen(c.AccessibleName()));
        break;
    }
    }
    applying_ = false;
    EnableWindow(control, c.Enabled());
    ShowWindow(control, c.Visible() ? SW_SHOWNA : SW_HIDE);
}

bool PortDialog::OnCommand(int id, int code, HWND__* control)
{
    if (id == IDOK && (code == BN_CLICKED || control == nullptr)) {
        RunHandler([this] { form_.Button1Click(); });
        EndIfHidden();
        return true;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog_, IDCANCEL);
        return true;
    }
    for (const DialogControl& entry : kControls) {
        if (entry.id != id)
            continue;
        TControlState* c = form_.FindControl(entry.name);
        if (c->Kind() == ControlKind::Edit && code == EN_CHANGE && !applying_)
            // What the user types goes to the form as it is.
            c->SetText(TextOf(control));
        else if (c->Kind() == ControlKind::CheckBox && code == BN_CLICKED)
            c->SetChecked(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
        return true;
    }
    return false;
}

long long PortDialog::OnNotify(const void* header)
{
    const auto* notify = static_cast<const NMHDR*>(header);
    if (notify->code != UDN_DELTAPOS)
        return 0;
    for (const DialogControl& entry : kControls) {
        if (entry.id != static_cast<int>(notify->idFrom))
            continue;
        TControlState* upDown = form_.FindControl(entry.name);
        bool up = reinterpret_cast<const NMUPDOWN*>(header)->iDelta > 0;
        RunHandler([&] { form_.UpDownClick(*upDown, up); });
        Apply(*upDown);
    }
    return 1; // the form has set the position: the control does not step it again
}

void PortDialog::EndIfHidden()
{
    if (dialog_ && !form_.Visible())
        EndDialog(dialog_, IDOK);
}

void PortDialog::OnDestroy()
{
    controls_.clear();
    dialog_ = nullptr;
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
}

void PortDialog::OnChange(const std::string& name)
{
    if (!dialog_)
        return;
    if (name == TForm::WindowChange) {
        SetWindowTextW(dialog_, Widen(form_.Caption()).c_str());
        EndIfHidden();
        return;
    }
    if (TControlState* c = form_.FindControl(name))
        Apply(*c);
}

} // namespace qv::win32ui
