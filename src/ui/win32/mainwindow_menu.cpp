// The main window's menu bar built from the form's items, the table from command ids to the form's controls,
// and the notification-area icon.
#include <windows.h>

#include <shellapi.h>

#include <iterator>
#include <vector>

#include "platform/win32/unicode.h"
#include "ui/win32/mainwindow.h"
#include "ui/win32/resource.h"

namespace qv::win32ui {

namespace {

struct Command {
    unsigned id;
    const char* control;
};

// Every command the main window sends: its buttons and the items of its menu.
constexpr Command kCommands[] = {
    {IDC_BUTTONRUN, "ButtonRun"},
    {IDC_BUTTONVISIT, "ButtonVisit"},
    {IDC_BUTTONSTOP, "ButtonStop"},
    {IDC_BUTTONQVOFFICAL, "ButtonQvOffical"},
    {IDM_RUNCOMMANDS, "MenuItemRunCommands"},
    {IDM_SERVICE, "MenuItemService"},
    {IDM_CONFIGPORT, "MenuItem2"},
    {IDM_SEPARATOR1, "MenuItem1"},
    {IDM_VIEWSERVICE, "MenuItemViewService"},
    {IDM_UNINSTALLSERVICE, "MenuItemUninstallService"},
    {IDM_MORE, "MenuItemMore"},
    {IDM_INITBAT, "MenuItemInitBat"},
    {IDM_DATABASE, "MenuItemDatabase"},
    {IDM_BACKUP, "MenuItemBackup"},
    {IDM_RESTARTONFAILURE, "MenuItemRestartOnFailure"},
    {IDM_STARTWITHSYSTEM, "MenuItemStartWithSystem"},
    {IDM_SEPARATOR11, "MenuItem11"},
    {IDM_LANG, "MenuItemLang"},
    {IDM_ZHCN, "MenuItemZhcn"},
    {IDM_ZHTW, "MenuItemZhtw"},
    {IDM_EN, "MenuItemEn"},
    {IDM_LOGS, "MenuItemLogs"},
    {IDM_LOGAPACHEERROR, "MenuItemLogApacheError"},
    {IDM_LOGAPACHEACCESS, "MenuItemLogApacheAccess"},
    {IDM_LOGMYSQLERROR, "MenuItemLogMysqlError"},
    {IDM_LOGPANEL, "MenuItemLogPanel"},
    {IDM_LOGREPORT, "MenuItemLogReport"},
    {IDM_HELP, "MenuItemHelp"},
    {IDM_OFFICIALSITE, "MenuItemOfficialSite"},
    {IDM_OFFICIALHELP, "MenuItemOfficialHelp"},
    {IDM_XAMPP, "MenuItemXampp"},
    {IDM_SEPARATOR16, "MenuItem16"},
    {IDM_FLOWCHART, "MenuItemFlowChart"},
    {IDM_FAQ, "MenuItemFaq"},
    {IDM_FORUM, "MenuItemForum"},
    {IDM_EXIT, "MenuItemExit"},
};

bool HasItems(const TForm& form, const std::string& name)
{
    for (const TControlState* c : form.Controls())
        if (c->Kind() == ControlKind::MenuItem && c->Parent == name)
            return true;
    return false;
}

NOTIFYICONDATAW TrayData(HWND window, HICON icon, const std::string& hint)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = WM_APP_TRAY;
    data.hIcon = icon;
    lstrcpynW(data.szTip, win32::Widen(hint).c_str(), static_cast<int>(std::size(data.szTip)));
    return data;
}

} // namespace

unsigned CommandId(const std::string& controlName)
{
    for (const Command& c : kCommands)
        if (controlName == c.control)
            return c.id;
    return 0;
}

std::string CommandControl(unsigned id)
{
    for (const Command& c : kCommands)
        if (c.id == id)
            return c.control;
    return {};
}

void MainWindow::RebuildMenu()
{
    // Windows menus have no hidden items: the bar is built anew from the form's items whenever one changes.
    HMENU bar = CreateMenu();
    std::map<std::string, HMENU> menus{{"", bar}};
    std::map<std::string, HMENU> submenus;
    for (TControlState* c : form_.Controls()) {
        if (c->Kind() != ControlKind::MenuItem || !c->Visible())
            continue;
        auto parent = menus.find(c->Parent);
        if (parent == menus.end())
            continue; // inside a hidden submenu
        std::wstring text;
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
        item.wID = CommandId(c->Name());
        if (c->IsSeparator()) {
            item.fType = MFT_SEPARATOR;
        } else {
            text = win32::Widen(c->Shortcut.empty() ? c->DrawnCaption() : c->DrawnCaption() + "\t" + c->Shortcut);
            item.fMask |= MIIM_STRING;
            item.dwTypeData = text.data();
            item.fType = MFT_STRING;
            if (!c->LanguageCode.empty())
                item.fType |= MFT_RADIOCHECK;
            if (c->RightJustify && c->Parent.empty())
                item.fType |= MFT_RIGHTJUSTIFY;
        }
        item.fState = (c->Enabled() ? MFS_ENABLED : MFS_DISABLED) | (c->Checked() ? MFS_CHECKED : MFS_UNCHECKED);
        if (HasItems(form_, c->Name())) {
            HMENU submenu = CreatePopupMenu();
            menus[c->Name()] = submenu;
            submenus[c->Name()] = submenu;
            item.fMask |= MIIM_SUBMENU;
            item.hSubMenu = submenu;
        }
        InsertMenuItemW(parent->second, static_cast<UINT>(GetMenuItemCount(parent->second)), TRUE, &item);
    }
    HMENU old = menu_;
    menu_ = bar;
    submenus_ = std::move(submenus);
    if (window_) {
        SetMenu(window_, menu_);
        DrawMenuBar(window_);
    }
    if (old)
        DestroyMenu(old);
}

bool MainWindow::OpenSubmenuOfShortcut(const void* message)
{
    // A submenu has no command to run, and the system's accelerator step must not be handed the command of an
    // item that opens a submenu: the key of such an item opens its submenu under the menu bar, where the arrow
    // keys, Enter and Escape work as in any menu.
    const auto* msg = static_cast<const MSG*>(message);
    if (!window_ || !accelerators_ || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return false;
    if (msg->hwnd != window_ && !IsChild(window_, msg->hwnd))
        return false;
    BYTE modifiers = FVIRTKEY;
    if (GetKeyState(VK_CONTROL) < 0)
        modifiers |= FCONTROL;
    if (GetKeyState(VK_SHIFT) < 0)
        modifiers |= FSHIFT;
    if (GetKeyState(VK_MENU) < 0)
        modifiers |= FALT;
    std::vector<ACCEL> keys(static_cast<size_t>(CopyAcceleratorTableW(accelerators_, nullptr, 0)));
    CopyAcceleratorTableW(accelerators_, keys.data(), static_cast<int>(keys.size()));
    for (const ACCEL& key : keys) {
        if (key.key != msg->wParam || (key.fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT)) != modifiers)
            continue;
        auto submenu = submenus_.find(CommandControl(key.cmd));
        if (submenu == submenus_.end())
            return false; // an ordinary command: the accelerator step sends it
        const TControlState* item = form_.FindControl(submenu->first);
        if (!item || !item->Enabled() || !item->Visible() || !IsWindowEnabled(window_))
            return true; // as the item could not be opened, its key does nothing
        POINT place{0, 0};
        ClientToScreen(window_, &place);
        SetForegroundWindow(window_);
        UINT chosen = static_cast<UINT>(TrackPopupMenuEx(submenu->second, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD,
                                                         place.x, place.y, window_, nullptr));
        if (chosen != 0)
            OnCommand(chosen, 0, nullptr);
        return true;
    }
    return false;
}

void MainWindow::UpdateTray()
{
    if (!window_)
        return;
    const TControlState& tray = form_.TrayIcon1;
    NOTIFYICONDATAW data = TrayData(window_, smallIcon_, tray.Hint());
    if (tray.Visible() && !trayAdded_) {
        // An icon the notification area still holds counts as added.
        trayAdded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
        if (trayAdded_) {
            data.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &data);
        }
    } else if (!tray.Visible() && trayAdded_) {
        Shell_NotifyIconW(NIM_DELETE, &data);
        trayAdded_ = false;
    } else if (trayAdded_) {
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    // The form's balloon, once for each new one; without the icon in the notification area the panel's line says
    // it and the taskbar button flashes.
    const TMainForm::TrayBalloon balloon = form_.Balloon();
    if (balloon.serial != balloonShown_) {
        balloonShown_ = balloon.serial;
        if (trayAdded_) {
            data.uFlags = NIF_INFO;
            data.dwInfoFlags = balloon.warning ? NIIF_WARNING : NIIF_INFO;
            lstrcpynW(data.szInfoTitle, win32::Widen(balloon.title).c_str(),
                      static_cast<int>(std::size(data.szInfoTitle)));
            lstrcpynW(data.szInfo, win32::Widen(balloon.text).c_str(), static_cast<int>(std::size(data.szInfo)));
            Shell_NotifyIconW(NIM_MODIFY, &data);
        } else {
            FLASHWINFO flash{sizeof(FLASHWINFO), window_, FLASHW_TRAY | FLASHW_TIMERNOFG, 3, 0};
            FlashWindowEx(&flash);
        }
    }
}

void MainWindow::OnTrayNotify(unsigned event)
{
    // With NOTIFYICON_VERSION_4 a click comes as NIN_SELECT (NIN_KEYSELECT from the keyboard).
    if (event == NIN_SELECT || event == NIN_KEYSELECT || event == WM_LBUTTONDBLCLK)
        Run([this] { form_.TrayIcon1Click(); });
}

void MainWindow::OnTaskbarCreated()
{
    // The desktop's taskbar restarted and forgot the icon: add it again.
    trayAdded_ = false;
    UpdateTray();
    SyncWindow();
}

} // namespace qv::win32ui
