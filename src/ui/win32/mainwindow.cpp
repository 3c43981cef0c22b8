#include "ui/win32/mainwindow.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "app/dispatch.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/folderaccess_win32.h"
#include "platform/win32/unicode.h"
#include "services/serviceaccount.h"
#include "ui/win32/accessiblename.h"
#include "ui/win32/display.h"
#include "ui/win32/logwindow.h"
#include "ui/win32/portdialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/singleinstance.h"

namespace qv::win32ui {

namespace {

using win32::Widen;

constexpr wchar_t kWindowClass[] = L"QuorvelPanelMainWindow";

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return static_cast<LRESULT>(self->HandleMessage(window, message, wParam, lParam));
    } catch (...) {
        // Handlers run through the dispatch, which shows their errors; nothing may leave a window procedure.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterWindowClass(HINSTANCE instance, HICON icon, HICON smallIcon)
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = MainWindowProc;
    cls.hInstance = instance;
    cls.hIcon = icon;
    cls.hIconSm = smallIcon;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kWindowClass;
    RegisterClassExW(&cls); // a second window of the same program finds the class already there
}

// The message panel is a multi-line edit box, which in a window with dialog keys takes every key for itself and
// answers Escape by closing its parent window: the panel would end the program without a question. Escape is
// left to the window instead (where it does nothing).
LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = DefSubclassProc(panel, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        // Tab leaves the read-only panel for the next control, as in any dialog; Escape and Enter are the
        // window's.
        if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) &&
            (key->wParam == VK_ESCAPE || key->wParam == VK_TAB || key->wParam == VK_RETURN))
            code &= ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB);
        return code;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
        if (wParam == VK_ESCAPE)
            return 0;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(panel, PanelProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(panel, message, wParam, lParam);
}

} // namespace

MainWindow::MainWindow(TMainForm& form) : form_(form)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Windows 11 keeps a new icon in the notification area's overflow: the first trip there says where it went.
    form.SaysWhereTheTrayIconIs = true;
    RegisterWindowClass(instance, icon_, smallIcon_);
    portDialog_ = std::make_unique<PortDialog>(form.ConfigPortDialog, window_);
    logWindow_ = std::make_unique<LogWindow>(form.LogView, window_);

    // Created hidden; the form's first showing shows it.
    CreateWindowExW(0, kWindowClass, Widen(form.Caption()).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);

    // Long work's lines and changes come from the worker as functions to run here, in the order made, drained in
    // batches by one posted message at a time (the driver's queue), so that tens of thousands of lines never meet
    // the message queue's limit; a question the work asks is sent, so that the worker waits for the answer.
    HWND target = window_;
    ui_ = InterfaceThread{
        [target](std::function<void()> f) {
            auto* call = new std::function<void()>(std::move(f));
            if (PostMessageW(target, WM_APP_CALL, 0, reinterpret_cast<LPARAM>(call)))
                return true;
            delete call; // the window is gone, or its queue is full
            return false;
        },
        [target](std::function<void()> f) { SendMessageW(target, WM_APP_CALL, 1, reinterpret_cast<LPARAM>(&f)); }};
    driver_ = std::make_unique<FormDriver>(form, ui_);
    driver_->OnIdle = [this] {
        SyncWindow();
        // The watch of the services begins once the start-up's commands have named them.
        if (watchServices_ && !poll_)
            poll_ = StatusPoll::ForServices(form_, *driver_, ui_);
    };

    // Lines already in the panel, then every piece as it is appended.
    AppendPiece(MessagePanelText());
    // The worker's lines are gathered while a batch is drained and put in the panel at its end (or before a
    // change of a control that came after them), so tens of thousands of lines are not as many edits.
    SetMessageListener([this](const std::string& piece) {
        if (driver_->OnWorkerThread()) {
            driver_->Draw([this, piece] { gathered_ += piece; });
            return;
        }
        FlushGathered();
        AppendPiece(piece);
    });
    driver_->OnDrained = [this] { FlushGathered(); };
    // A close of the debug console ends the program once its handler returns: the handler has the interface
    // thread save the user's choices as a session end does, waiting for it within the system's budget.
    win32::SetConsoleCloseAction([target] {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(target, WM_APP_CONSOLE_CLOSE, 0, 0, SMTO_NORMAL,
                            static_cast<UINT>(win32::kConsoleCloseBudgetMs), &result);
    });
    form_.SetChangeListener([this](const std::string& name) {
        driver_->Draw([this, name] {
            FlushGathered();
            auto lock = form_.Lock();
            OnChange(name);
        });
    });
}

MainWindow::~MainWindow()
{
    win32::SetConsoleCloseAction(nullptr);
    poll_.reset();
    driver_.reset();
    SetMessageListener(nullptr);
    form_.SetChangeListener(nullptr);
    portDialog_.reset();
    logWindow_.reset();
    if (window_)
        DestroyWindow(window_);
    if (menu_ && !window_)
        DestroyMenu(menu_);
    for (HFONT font : {font_, panelFont_})
        if (font)
            DeleteObject(font);
    if (accelerators_)
        DestroyAcceleratorTable(accelerators_);
    for (HICON icon : {icon_, smallIcon_})
        if (icon)
            DestroyIcon(icon);
}

HWND__* MainWindow::Control(const std::string& name) const
{
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::WatchServices()
{
    watchServices_ = true;
}

bool MainWindow::Start()
{
    if (!window_)
        return false;
    // The window shows (its first showing applies the saved language) before the start-up's commands run; the
    // folders' check runs in the start-up before the first of them. The safe form is offered by an elevated panel
    // only (the program asks for elevation; one started without it could not set an owner); it keeps the services'
    // own accounts' read and run where they run from.
    TMainForm::FolderCheck check;
    check.others = [](const std::string& folder) {
        const win32::FolderWriters found = win32::FolderWritersBesidesAdministrators(folder);
        return TMainForm::FolderOthers{found.owner, found.others};
    };
    if (Os().Elevated())
        check.makeSafe = [](const std::string& folder) {
            return win32::MakeFolderSafe(folder, ServiceAccountsIn(folder));
        };
    form_.SetFolderCheck(std::move(check));
    return driver_->StartUp([this] { form_.ShowAtStart(); });
}

int MainWindow::RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (TranslateKeys(&message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

bool MainWindow::TranslateKeys(void* message)
{
    auto* msg = static_cast<MSG*>(message);
    // The log window's own keys first: it is a window of its own.
    if (logWindow_ && logWindow_->TranslateKeys(msg))
        return true;
    if (OpenSubmenuOfShortcut(msg))
        return true;
    if (window_ && accelerators_ && TranslateAcceleratorW(window_, accelerators_, msg))
        return true;
    return window_ && IsDialogMessageW(window_, msg);
}

long long MainWindow::HandleMessage(HWND__* window, unsigned message, unsigned long long wParam, long long lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_SIZE:
        OnSize(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<void*>(lParam));
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY:
        OnNcDestroy();
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETCURSOR:
        if (OnSetCursor(LOWORD(lParam)))
            return TRUE;
        break;
    case WM_APP_TRAY:
        OnTrayNotify(LOWORD(lParam));
        return 0;
    case WM_APP_CALL: {
        auto* call = reinterpret_cast<std::function<void()>*>(lParam);
        (*call)();
        if (wParam == 0)
            delete call;
        return 0;
    }
    case WM_QUERYENDSESSION:
        return OnQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
        if (wParam)
            driver_->EndSession();
        return 0;
    case WM_APP_CONSOLE_CLOSE:
        OnConsoleClose();
        return 0;
    case WM_SHOWWINDOW:
        OnShowWindow(wParam != 0, lParam);
        break;
    case WM_ACTIVATE:
        // The control that had the keyboard focus gets it back when the window is active again (the system
        // gives a top-level window's focus to the window itself).
        if (LOWORD(wParam) == WA_INACTIVE) {
            KeepFocus();
            return 0;
        }
        if (HIWORD(wParam) != 0)
            break; // activated while minimised: nothing to focus yet
        RestoreFocus();
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), reinterpret_cast<const void*>(lParam));
        return 0;
    case WM_SETTINGCHANGE:
        OnSettingChange();
        break;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(reinterpret_cast<void*>(wParam), reinterpret_cast<HWND>(lParam));
    default:
        if (message == taskbarCreated_ && taskbarCreated_ != 0) {
            OnTaskbarCreated();
            return 0;
        }
        if (message == ActivateMessage() && message != 0) {
            OnActivateRequest();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void MainWindow::OnCreate(HWND__* window)
{
    window_ = window;
    dpi_ = WindowDpi(window);
    RefreshTextScale();
    CreateControls();
    ApplyFonts();
    RebuildMenu();
    for (TControlState* c : form_.Controls())
        Apply(*c);

    // Client area of the form below the menu bar; the window may grow, not shrink below the minimum.
    const Bounds& client = form_.ClientArea();
    int frameWidth = 0, frameHeight = 0;
    FrameForClient(window, Scale(client.width, ContentDpi(dpi_)), Scale(client.height, ContentDpi(dpi_)), true, dpi_,
                   frameWidth, frameHeight);
    SetWindowPos(window, nullptr, 0, 0, frameWidth, frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);

    // A second start of the program from this folder finds this window by its mark.
    std::string program = Os().ExecutablePath();
    MarkWindow(window, FolderOf(program));

    // The program runs as administrator; the desktop's taskbar does not. Windows drops a message from a process
    // of lower rights unless the window takes it: the taskbar's "I restarted" (without it the tray icon would be
    // lost with a window hidden behind it) and the tray icon's clicks.
    for (UINT message : {taskbarCreated_, static_cast<UINT>(WM_APP_TRAY)})
        if (message != 0)
            ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

void MainWindow::CreateControls()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Creation order is tab order: the form's.
    for (const std::string& name : form_.TabOrder()) {
        TControlState* c = form_.FindControl(name);
        if (!c)
            continue;
        if (c->Kind() == ControlKind::Button) {
            HWND button = CreateWindowExW(
                0, L"BUTTON", Widen(c->Caption()).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandId(c->Name()))), instance, nullptr);
            controls_[c->Name()] = button;
        } else if (c->Kind() == ControlKind::Memo) {
            // Read-only, word-wrapped, vertical scroll bar; the text limit raised from the 32 KB default so
            // that the panel never stops taking lines.
            memo_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                        ES_AUTOVSCROLL,
                                    0, 0, 0, 0, window_, reinterpret_cast<HMENU>(IDC_MEMOMESSAGER), instance, nullptr);
            SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
            controls_[c->Name()] = memo_;
            SetWindowSubclass(memo_, PanelProc, 1, 0);
            // Its text is the messages: a screen reader announces the form's name for it instead.
            SetAccessibleName(memo_, Widen(c->AccessibleName()));
        }
    }
}

void MainWindow::ApplyFonts()
{
    HFONT oldFont = font_;
    HFONT oldPanelFont = panelFont_;
    font_ = CreateMessageFont(dpi_);
    panelLanguage_ = CurrentLanguage();
    panelFont_ = CreatePanelFont(dpi_, panelLanguage_);
    for (auto& [name, control] : controls_)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(control == memo_ ? panelFont_ : font_), TRUE);
    for (HFONT font : {oldFont, oldPanelFont})
        if (font)
            DeleteObject(font);
}

void MainWindow::Layout()
{
    if (!window_)
        return;
    RECT client{};
    GetClientRect(window_, &client);
    const Bounds& design = form_.ClientArea();
    const int dpi = ContentDpi(dpi_);
    // A panel that showed its newest line still shows it after the resize.
    bool panelAtEnd = true;
    if (memo_) {
        SCROLLINFO scroll{};
        scroll.cbSize = sizeof scroll;
        scroll.fMask = SIF_ALL;
        if (GetScrollInfo(memo_, SB_VERT, &scroll) && scroll.nPage > 0)
            panelAtEnd = scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    }
    for (auto& [name, control] : controls_) {
        const TControlState* c = form_.FindControl(name);
        const Bounds& b = c->Place();
        int left = Scale(b.left, dpi);
        int top = Scale(b.top, dpi);
        int width = Scale(b.width, dpi);
        int height = Scale(b.height, dpi);
        if (c->Anchors == Anchor::AllEdges) {
            // Anchored to all four edges: the margins to the right and bottom edges stay as designed.
            width = std::max(0, static_cast<int>(client.right) - left - Scale(design.width - b.left - b.width, dpi));
            height = std::max(0, static_cast<int>(client.bottom) - top - Scale(design.height - b.top - b.height, dpi));
        }
        MoveWindow(control, left, top, width, height, TRUE);
    }
    if (memo_ && panelAtEnd)
        SendMessageW(memo_, WM_VSCROLL, SB_BOTTOM, 0);
}

void MainWindow::OnSize(unsigned kind, int width, int height)
{
    Layout();
    WindowState state = kind == SIZE_MINIMIZED   ? WindowState::Minimized
                        : kind == SIZE_MAXIMIZED ? WindowState::Maximized
                                                 : WindowState::Normal;
    if (kind != SIZE_MINIMIZED && kind != SIZE_MAXIMIZED && kind != SIZE_RESTORED)
        return;
    if (state == reportedState_ || !shownOnce_)
        return;
    // Every change the window reports runs the handler, also the restore that TrayIcon1Click itself asked for.
    reportedState_ = state;
    form_.SetState(state);
    Run([this] { form_.FormWindowStateChange(); });
}

void MainWindow::OnGetMinMaxInfo(void* info)
{
    if (!window_)
        return; // asked before the window is made: the minimum applies once it is
    // At the smallest size the panel still shows three lines of its font (the design's minimum height leaves it
    // one at most).
    const int dpi = ContentDpi(dpi_);
    int minHeight = Scale(TMainForm::MinHeight, dpi);
    if (memo_ && panelFont_) {
        const Bounds& design = form_.ClientArea();
        const Bounds& panel = form_.MemoMessager.Place();
        int edges = 2 * GetSystemMetrics(SM_CYEDGE) + 4; // the client edge and the edit control's own margin
        minHeight = std::max(minHeight, Scale(panel.top, dpi) + 3 * PanelLineHeight() + edges +
                                            Scale(design.height - panel.top - panel.height, dpi));
    }
    int frameWidth = 0, frameHeight = 0;
    FrameForClient(window_, Scale(TMainForm::MinWidth, dpi), minHeight, true, dpi_, frameWidth, frameHeight);
    auto* minMax = static_cast<MINMAXINFO*>(info);
    minMax->ptMinTrackSize.x = frameWidth;
    minMax->ptMinTrackSize.y = frameHeight;
}

void MainWindow::OnCommand(unsigned id, unsigned code, HWND__* control)
{
    // Buttons send BN_CLICKED; menu items and accelerators come without a control.
    if (control && code != BN_CLICKED)
        return;
    // Enter: the window's dialog keys ask for the default button (IDOK), which this window does not have; the
    // button that has the focus is pressed instead.
    if (id == IDOK && !control) {
        HWND focus = GetFocus();
        for (auto& [name, button] : controls_)
            if (button == focus && button != memo_)
                SendMessageW(button, BM_CLICK, 0, 0);
        return;
    }
    std::string name = CommandControl(id);
    if (!name.empty())
        ChooseControl(name);
}

void MainWindow::OnClose()
{
    if (!form_.Closed()) {
        driver_->RequestClose();
        SyncWindow();
    }
}

void MainWindow::RemoveTrayIcon()
{
    if (trayAdded_) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &data);
        trayAdded_ = false;
    }
}

void MainWindow::OnDestroy()
{
    RemoveTrayIcon();
    if (form_.Closed())
        PostQuitMessage(0); // the form closed the window: the program ends
}

bool MainWindow::OnQueryEndSession()
{
    // Idle, the session may end: nothing is lost, the settings are saved when it does. While work runs (a start,
    // an uninstall, a restore of MySQL's data) the system is told why the panel asks to wait; a user who ends the
    // session anyway gets the save of WM_ENDSESSION. The reason goes when the work ends (SyncWindow).
    if (!driver_->Busy())
        return true;
    if (!shutdownBlocked_) {
        const std::string reason =
            GetLang("message/sessionEndWaits", "控制面板正在执行操作（启动、停止、卸载服务或恢复数据），请等待其结束后再注销或关机。");
        shutdownBlocked_ = ShutdownBlockReasonCreate(window_, Widen(reason).c_str()) != FALSE;
        AddMessage(reason);
    }
    return false;
}

void MainWindow::OnConsoleClose()
{
    // The program ends right after: the settings as a session end saves them, and no icon left behind in the
    // notification area.
    driver_->EndSession();
    RemoveTrayIcon();
}

void MainWindow::OnActivateRequest()
{
    // A second start of the program: the form says how this window comes forward.
    Run([this] { form_.ComeForward(); });
    if (window_ && IsWindowVisible(window_))
        SetForegroundWindow(window_);
}

void MainWindow::OnNcDestroy()
{
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    window_ = nullptr;
    menu_ = nullptr; // destroyed with the window
    controls_.clear();
    memo_ = nullptr;
}

bool MainWindow::OnSetCursor(unsigned hitTest)
{
    if (!busy_ || hitTest != HTCLIENT)
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

void MainWindow::OnShowWindow(bool shown, long long status)
{
    // Shown by the program (not restored along with an owner): the form's show event.
    if (shown && status == 0)
        Run([this] { form_.FormShow(); });
}

void MainWindow::OnDpiChanged(int dpi, const void* suggested)
{
    dpi_ = dpi;
    ApplyFonts();
    const auto* rect = static_cast<const RECT*>(suggested);
    SetWindowPos(window_, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void MainWindow::OnSettingChange()
{
    // The user may have changed the message font or the text size ("Make text bigger"); with a bigger text size
    // the window grows to hold the controls at their new size.
    const int before = TextScale();
    RefreshTextScale();
    ApplyFonts();
    if (TextScale() > before && window_) {
        RECT frame{};
        GetWindowRect(window_, &frame);
        const Bounds& client = form_.ClientArea();
        int width = 0, height = 0;
        FrameForClient(window_, Scale(client.width, ContentDpi(dpi_)), Scale(client.height, ContentDpi(dpi_)), true,
                       dpi_, width, height);
        if (width > frame.right - frame.left || height > frame.bottom - frame.top)
            SetWindowPos(window_, nullptr, 0, 0, std::max<int>(width, frame.right - frame.left),
                         std::max<int>(height, frame.bottom - frame.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Layout();
}

long long MainWindow::OnCtlColorStatic(void* dc, HWND__* control)
{
    if (control != memo_)
        return DefWindowProcW(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(control));
    // The read-only panel keeps the white of an edit box instead of the grey of a disabled one.
    SetBkColor(static_cast<HDC>(dc), GetSysColor(COLOR_WINDOW));
    SetTextColor(static_cast<HDC>(dc), GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LONG_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

void MainWindow::Run(const std::function<void()>& handler)
{
    ++handlerDepth_;
    if (driver_)
        driver_->Handle(handler);
    else
        RunHandler(handler); // messages the window gets while it is being created
    --handlerDepth_;
    SyncWindow();
}

void MainWindow::ChooseControl(const std::string& name)
{
    ++handlerDepth_;
    driver_->Choose(name);
    --handlerDepth_;
    SyncWindow();
}

void MainWindow::OnChange(const std::string& name)
{
    if (name == TForm::WindowChange) {
        SyncWindow();
        return;
    }
    if (TControlState* c = form_.FindControl(name))
        Apply(*c);
}

void MainWindow::Apply(const TControlState& c)
{
    switch (c.Kind()) {
    case ControlKind::MenuItem:
        RebuildMenu();
        return;
    case ControlKind::TrayIcon:
        UpdateTray();
        SyncWindow();
        return;
    case ControlKind::Button: {
        HWND button = Control(c.Name());
        if (!button)
            return;
        if (WindowTextUtf8(button) != c.DrawnCaption())
            SetWindowTextW(button, Widen(c.DrawnCaption()).c_str());
        // A button that goes disabled while it has the keyboard focus hands it on, so the keyboard keeps working:
        // Run and Stop park it on the message panel and the first of them enabled again takes it back.
        if (!c.Enabled() && GetFocus() == button) {
            focusParked_ = c.KeepsFocus;
            SetFocus(c.KeepsFocus ? memo_ : GetNextDlgTabItem(window_, button, FALSE));
        }
        EnableWindow(button, c.Enabled());
        if (c.Enabled() && c.KeepsFocus && focusParked_) {
            focusParked_ = false;
            if (GetFocus() == memo_) // unless the user has moved it meanwhile
                SetFocus(button);
        }
        ShowWindow(button, c.Visible() ? SW_SHOWNA : SW_HIDE);
        // While a long handler runs no messages are processed: paint the change now so that the user sees it.
        if (handlerDepth_ > 0)
            UpdateWindow(button);
        return;
    }
    case ControlKind::Memo:
        if (memo_)
            SetAccessibleName(memo_, Widen(c.AccessibleName())); // the name in the chosen language
        return;
    default:
        return;
    }
}

void MainWindow::SyncWindow()
{
    if (!window_)
        return;
    if (shutdownBlocked_ && !driver_->Busy()) {
        ShutdownBlockReasonDestroy(window_);
        shutdownBlocked_ = false;
    }
    auto lock = form_.Lock();
    if (CurrentLanguage() != panelLanguage_)
        ApplyFonts(); // the panel's face follows the chosen language
    std::string caption = form_.Caption();
    if (WindowTextUtf8(window_) != caption)
        SetWindowTextW(window_, Widen(caption).c_str());

    bool busy = form_.Cursor() == CursorShape::Busy;
    if (busy != busy_) {
        busy_ = busy;
        // No mouse message arrives while a flow runs: the pointer changes now.
        SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    }

    const Presentation presents = form_.Presents(trayAdded_);
    if (presents == Presentation::Closed) {
        DestroyWindow(window_);
        return;
    }
    LONG_PTR exStyle = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    LONG_PTR wantedExStyle =
        form_.ShowInTaskBar() == TaskBarPresence::Always ? (exStyle | WS_EX_APPWINDOW) : (exStyle & ~WS_EX_APPWINDOW);
    if (wantedExStyle != exStyle)
        SetWindowLongPtrW(window_, GWL_EXSTYLE, wantedExStyle);

    if (presents == Presentation::Hidden || presents == Presentation::InTray) {
        if (IsWindowVisible(window_))
            KeepFocus();
        ShowWindow(window_, SW_HIDE);
        return;
    }
    const bool wasShown = IsWindowVisible(window_) && !IsIconic(window_);
    bool firstShowing = !shownOnce_;
    if (firstShowing) {
        shownOnce_ = true;
        CentreOnMonitor();
    }
    switch (presents) {
    case Presentation::Minimized:
        if (!IsIconic(window_) || !IsWindowVisible(window_))
            ShowWindow(window_, SW_SHOWMINIMIZED);
        break;
    case Presentation::Maximized:
        if (!IsZoomed(window_) || !IsWindowVisible(window_))
            ShowWindow(window_, SW_SHOWMAXIMIZED);
        break;
    default:
        if (IsIconic(window_) || IsZoomed(window_))
            ShowWindow(window_, SW_RESTORE);
        else if (!IsWindowVisible(window_))
            ShowWindow(window_, SW_SHOWNORMAL);
        break;
    }
    if (firstShowing && window_ && IsWindowVisible(window_))
        SetFocus(GetNextDlgTabItem(window_, nullptr, FALSE)); // the first enabled button
    else if (!wasShown && window_ && IsWindowVisible(window_) && !IsIconic(window_)) {
        // Back from the tray or the taskbar: the window the user asked for is the active one, with the control
        // that had the focus.
        SetForegroundWindow(window_);
        RestoreFocus();
    }
    if (window_ && broughtToFront_ != form_.BringToFrontCount()) {
        broughtToFront_ = form_.BringToFrontCount();
        SetForegroundWindow(window_);
    }
}

int MainWindow::PanelLineHeight() const
{
    HDC dc = GetDC(memo_);
    HGDIOBJ old = SelectObject(dc, panelFont_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(memo_, dc);
    return metrics.tmHeight > 0 ? metrics.tmHeight : Scale(15, dpi_);
}

void MainWindow::KeepFocus()
{
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus))
        focus_ = focus;
}

void MainWindow::RestoreFocus()
{
    if (!window_)
        return;
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus))
        return;
    HWND target = focus_;
    if (!target || !IsWindow(target) || !IsChild(window_, target) || !IsWindowEnabled(target) ||
        !IsWindowVisible(target))
        target = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (target)
        SetFocus(target);
}

void MainWindow::CentreOnMonitor()
{
    RECT frame{};
    GetWindowRect(window_, &frame);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info))
        return;
    const RECT& work = info.rcWork;
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, work.left + std::max(0, static_cast<int>(work.right - work.left) - width) / 2,
                 work.top + std::max(0, static_cast<int>(work.bottom - work.top) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Placed on another monitor than the one the window was made on: its DPI applies from now on.
    int dpi = WindowDpi(window_);
    if (dpi != dpi_) {
        dpi_ = dpi;
        ApplyFonts();
        Layout();
    }
}

void MainWindow::FlushGathered()
{
    if (gathered_.empty())
        return;
    std::string text;
    text.swap(gathered_);
    AppendPiece(text);
}

void MainWindow::AppendPiece(const std::string& piece)
{
    if (!memo_ || piece.empty())
        return;
    // Only the new piece goes in at the end: the caret moves to the end and the selection is replaced, so the
    // cost does not grow with the panel.
    // The edit control breaks a line at CR LF only.
    std::wstring text;
    lineBreaker_.Split(
        piece, [&](const std::string& run) { text += Widen(run); }, [&] { text += L"\r\n"; });
    int length = GetWindowTextLengthW(memo_);
    SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
    if (handlerDepth_ > 0)
        UpdateWindow(memo_);
}

} // namespace qv::win32ui
