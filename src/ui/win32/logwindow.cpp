/*
 * Builds and drives the log view's native window from a TLogViewForm. The constructor only
 * subscribes to the form's changes; the first change that shows the form creates the window, and
 * later changes show or hide it, start or stop the poll timer, or push one control's state through
 * Apply. Create registers the class once, makes the window (WM_CREATE stores window_ during that
 * call), creates the controls, sizes the frame and lays them out. User actions return through
 * HandleMessage: clicks, polls and closing run form handlers through Run, and typing in the find
 * box sets the form's text unless Apply is writing it (applying_).
 */
#include "ui/win32/logwindow.h"

#include <windows.h>

#include "app/dispatch.h"
#include "platform/win32/unicode.h"
#include "ui/win32/display.h"
#include "ui/win32/resource.h"

namespace qv::win32ui {

namespace {

using win32::Widen;

constexpr wchar_t kLogWindowClass[] = L"QuorvelLogView";
constexpr UINT_PTR kPollTimer = 1;

// Ties a form control's name to its child-window id; the id comes back in WM_COMMAND and NameOf
// maps it to the name again.
struct LogControl {
    const char* name;
    int id;
};

constexpr LogControl kControls[] = {
    {"LabelFile", IDC_LOGLABELFILE},
    {"ButtonOlder", IDC_LOGBUTTONOLDER},
    {"ButtonEnd", IDC_LOGBUTTONEND},
    {"CheckBoxFollow", IDC_LOGCHECKBOXFOLLOW},
    {"LabelFind", IDC_LOGLABELFIND},
    {"EditFind", IDC_LOGEDITFIND},
    {"ButtonFind", IDOK},
    {"MemoLog", IDC_LOGMEMO},
    {"LabelStatus", IDC_LOGLABELSTATUS},
};

// Linear search; a name not in the table gives 0, the id its control is then created with.
int IdOf(const std::string& name)
{
    for (const LogControl& c : kControls)
        if (name == c.name)
            return c.id;
    return 0;
}

// Gives nullptr for an id not in the table, so HandleMessage ignores commands from such controls.
const char* NameOf(int id)
{
    for (const LogControl& c : kControls)
        if (id == c.id)
            return c.name;
    return nullptr;
}

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The LogWindow pointer passed to CreateWindowExW is stored here; messages that come before
    // WM_NCCREATE find no pointer and get the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return static_cast<LRESULT>(self->HandleMessage(window, message, wParam, lParam));
    } catch (...) {
        return 0; // handlers run through the dispatch; nothing may leave a window procedure
    }
}

} // namespace

// No window yet: it is made on the first change that shows the form.
LogWindow::LogWindow(TLogViewForm& form, HWND__*& owner) : form_(form), owner_(owner)
{
    form_.SetChangeListener([this](const std::string& name) { OnChange(name); });
}

LogWindow::~LogWindow()
{
    // Unsubscribes first, so that no change reaches a half-destroyed object; DestroyWindow then
    // leads to WM_NCDESTROY, which clears window_ and controls_.
    form_.SetChangeListener(nullptr);
    if (window_)
        DestroyWindow(window_);
    if (font_)
        DeleteObject(font_);
}

HWND__* LogWindow::Control(const std::string& name) const
{
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

void LogWindow::Run(const std::function<void()>& handler)
{
    RunHandler(handler);
}

void LogWindow::Create()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    // Already registered by an earlier LogWindow: reuse the class.
    if (!GetClassInfoExW(instance, kLogWindowClass, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = LogWindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
        wc.lpszClassName = kLogWindowClass;
        RegisterClassExW(&wc);
    }
    // The return value is unused because WM_CREATE has already set window_ from inside this call.
    CreateWindowExW(0, kLogWindowClass, Widen(form_.Caption()).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, instance, this);
    dpi_ = WindowDpi(window_);
    // Controls in the form's tab order (each label right before the control it names), which is their Tab order.
    std::vector<std::string> order;
    for (const std::string& name : form_.TabOrder()) {
        const TControlState* c = form_.FindControl(name);
        if (c && !c->LabelName.empty())
            order.push_back(c->LabelName);
        order.push_back(name);
    }
    // The file and status labels are not in the tab order, so they are created last and are never
    // Tab stops.
    order.push_back("LabelFile");
    order.push_back("LabelStatus");
    for (const std::string& name : order) {
        const TControlState* c = form_.FindControl(name);
        const wchar_t* cls = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (c->Kind()) {
        case ControlKind::Label:
            // Only the find label handles '&' as an access key, which moves the focus to the find
            // box made right after it; other labels show '&' as written.
            style |= SS_LEFTNOWORDWRAP | (name == "LabelFind" ? 0 : SS_NOPREFIX);
            break;
        case ControlKind::Button:
            cls = L"BUTTON";
            style |= WS_TABSTOP | (name == "ButtonFind" ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            break;
        case ControlKind::CheckBox:
            cls = L"BUTTON";
            // A plain (not automatic) check box does not toggle itself: the click goes to the
            // form, and Apply writes its state back with BM_SETCHECK.
            style |= WS_TABSTOP | BS_CHECKBOX; // the form keeps the state
            break;
        case ControlKind::Edit:
            cls = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Memo:
            cls = L"EDIT";
            style |= WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                     ES_AUTOHSCROLL | ES_NOHIDESEL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        default:
            // Kinds without a native control never enter controls_, so Layout and Apply skip them.
            continue;
        }
        // A placeholder size; Layout gives the real place.
        HWND control = CreateWindowExW(exStyle, cls, L"", style, 0, 0, 10, 10, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(name))), instance, nullptr);
        controls_[name] = control;
    }
    // The lines' box holds as much as the form gives it.
    SendMessageW(controls_["MemoLog"], EM_SETLIMITTEXT, 0, 0);
    font_ = CreateMessageFont(dpi_);
    SetFontDeep(window_, font_);
    int width = 0, height = 0;
    // The client is laid out at the content DPI while the frame uses the monitor's: a 400 x 300
    // form at 96 DPI with text scale 125 gives a content DPI of 120 and a 500 x 375 client.
    FrameForClient(window_, Scale(form_.ClientArea().width, ContentDpi(dpi_)),
                   Scale(form_.ClientArea().height, ContentDpi(dpi_)), false, dpi_, width, height);
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (TControlState* c : form_.Controls())
        Apply(*c);
    Layout();
}

void LogWindow::Layout()
{
    if (!window_)
        return;
    RECT client;
    GetClientRect(window_, &client);
    const int dpi = ContentDpi(dpi_); // grown by the text size, as its font is
    // dw and dh are how much the client exceeds the designed size; with a designed width of 500
    // pixels and a client 620 wide, dw is 120 and the log box grows by 120.
    const int dw = client.right - Scale(form_.ClientArea().width, dpi);
    const int dh = client.bottom - Scale(form_.ClientArea().height, dpi);
    for (const auto& [name, control] : controls_) {
        const Bounds& b = form_.FindControl(name)->Place();
        int left = Scale(b.left, dpi), top = Scale(b.top, dpi);
        int width = Scale(b.width, dpi), height = Scale(b.height, dpi);
        // The lines' box keeps its distance to every edge; the status line stays under it, the file line above.
        if (name == "MemoLog") {
            width += dw;
            height += dh;
        } else if (name == "LabelStatus") {
            top += dh;
            width += dw;
        } else if (name == "LabelFile") {
            width += dw;
        }
        MoveWindow(control, left, top, width, height, TRUE);
    }
}

int LogWindow::FirstVisibleLine() const
{
    return static_cast<int>(SendMessageW(Control("MemoLog"), EM_GETFIRSTVISIBLELINE, 0, 0));
}

int LogWindow::LineCount() const
{
    return static_cast<int>(SendMessageW(Control("MemoLog"), EM_GETLINECOUNT, 0, 0));
}

void LogWindow::ShowText()
{
    // shownVersion_ starts at -1, so the first call always writes the text; later calls skip
    // unchanged text, which keeps each poll cheap.
    if (shownVersion_ == form_.TextVersion())
        return;
    shownVersion_ = form_.TextVersion();
    HWND memo = controls_["MemoLog"];
    SetWindowTextW(memo, Widen(form_.MemoLog.Text()).c_str());
    const int focus = form_.FocusLine();
    const int first = FirstVisibleLine();
    // A negative focus line means follow the end: the caret goes to the end and the box scrolls
    // down as far as it can.
    if (focus < 0) {
        const int length = GetWindowTextLengthW(memo);
        SendMessageW(memo, EM_SETSEL, length, length);
        SendMessageW(memo, EM_SCROLLCARET, 0, 0);
        SendMessageW(memo, EM_LINESCROLL, 0, LineCount());
        return;
    }
    // The line the form named at the top of the box.
    const LRESULT at = SendMessageW(memo, EM_LINEINDEX, focus, 0);
    SendMessageW(memo, EM_SETSEL, at, at);
    SendMessageW(memo, EM_LINESCROLL, 0, focus - first);
    // EM_LINESCROLL is relative, so the second call moves by whatever distance is left after the
    // first, measured again.
    SendMessageW(memo, EM_LINESCROLL, 0, focus - FirstVisibleLine());
}

void LogWindow::Apply(const TControlState& c)
{
    HWND control = Control(c.Name());
    if (!control)
        return;
    if (c.Kind() == ControlKind::Memo) {
        ShowText();
    } else if (c.Kind() == ControlKind::Edit) {
        // Writes only when the text differs, and marks the write so the EN_CHANGE it causes is not
        // sent back to the form.
        if (WindowTextUtf8(control) != c.Text()) {
            applying_ = true;
            SetWindowTextW(control, Widen(c.Text()).c_str());
            applying_ = false;
        }
    } else {
        SetWindowTextW(control, Widen(c.DrawnCaption()).c_str());
    }
    if (c.Kind() == ControlKind::CheckBox)
        SendMessageW(control, BM_SETCHECK, c.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(control, c.Enabled());
    // SW_SHOWNA shows a control without activating it.
    ShowWindow(control, c.Visible() ? SW_SHOWNA : SW_HIDE);
}

void LogWindow::OnChange(const std::string& name)
{
    if (name == TForm::WindowChange) {
        if (form_.Visible()) {
            if (!window_)
                Create();
            SetWindowTextW(window_, Widen(form_.Caption()).c_str());
            ShowText();
            ShowWindow(window_, SW_SHOW);
            SetForegroundWindow(window_);
            // SetTimer with the same id replaces the timer, so showing the window again adds no
            // second timer.
            SetTimer(window_, kPollTimer, TLogViewForm::kPollMs, nullptr);
        } else if (window_) {
            KillTimer(window_, kPollTimer);
            ShowWindow(window_, SW_HIDE);
        }
        return;
    }
    if (window_)
        if (const TControlState* c = form_.FindControl(name))
            Apply(*c);
}

bool LogWindow::TranslateKeys(void* message)
{
    auto* msg = static_cast<MSG*>(message);
    // Only messages for this window or its children while it is visible, so the main window's keys
    // are left alone.
    return window_ && IsWindowVisible(window_) && (msg->hwnd == window_ || IsChild(window_, msg->hwnd)) &&
           IsDialogMessageW(window_, msg);
}

long long LogWindow::HandleMessage(HWND__* window, unsigned message, unsigned long long wParam, long long lParam)
{
    switch (message) {
    case WM_CREATE:
        window_ = window;
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_TIMER:
        if (wParam == kPollTimer)
            Run([this] { form_.Poll(); });
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IDC_LOGEDITFIND && code == EN_CHANGE) {
            if (!applying_)
                form_.EditFind.SetText(WindowTextUtf8(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        // Enter's IDOK is taken whatever its notification code; other ids need BN_CLICKED.
        if (const char* name = NameOf(id); name && (code == BN_CLICKED || id == IDOK)) {
            const std::string control = name;
            Run([this, control] { form_.Click(control); });
        }
        return 0;
    }
    case WM_CLOSE:
        // Closing is the form's decision; it hides the window through a window change instead of
        // destroying it.
        Run([this] { form_.Close(); });
        return 0;
    case WM_DESTROY:
        KillTimer(window, kPollTimer);
        return 0;
    case WM_NCDESTROY:
        // After the last message the window and its controls are gone: the destructor skips
        // DestroyWindow and Apply finds no control.
        window_ = nullptr;
        controls_.clear();
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace qv::win32ui
