// The Windows window driven for real under Wine (on a private Xvfb display, see cmake/wine-gui-run.sh) with the
// scripted runner and recording service actions behind it: clicks and menu commands go in as window messages,
// the boxes are the real Windows ones, answered from a second thread. Writes screenshots of both windows in
// each language.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/error.h"
#include "core/messages.h"
#include "core/settings.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/win32/folderaccess_win32.h"
#include "platform/win32/unicode.h"
#include "ui/win32/display.h"
#include "ui/win32/portdialog.h"
#include "ui/win32/resource.h"
#include "support/coverage.h"
#include "ui/win32/singleinstance.h"
#include "win32ui/fixture.h"
#include "win32ui/screenshot.h"

namespace qv::test {
namespace {

RECT ChildRect(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool IsWaitCursor()
{
    return GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
}

TEST(Win32MainWindow, RunShowsStartingThenRunningWithEachLineAtOnce)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(Text(main), "Quorvel集成运行环境 1.2.6");
    int dpi = win32ui::WindowDpi(main);
    RECT run = ChildRect(f.Control("ButtonRun"));
    EXPECT_EQ(run.left, win32ui::Scale(15, dpi));
    EXPECT_EQ(run.top, win32ui::Scale(11, dpi));
    EXPECT_EQ(run.right - run.left, win32ui::Scale(112, dpi));
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, win32ui::Scale(550, dpi));
    EXPECT_EQ(client.bottom, win32ui::Scale(314, dpi));

    // Centred on the monitor's work area at the first showing.
    RECT frame{};
    GetWindowRect(main, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR((frame.left + frame.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);

    HWND runButton = f.Control("ButtonRun");
    HWND stopButton = f.Control("ButtonStop");
    EXPECT_EQ(Text(runButton), "启动(&R)"); // Alt+R
    EXPECT_FALSE(IsWindowEnabled(stopButton));
    EXPECT_FALSE(IsWindowEnabled(f.Control("ButtonVisit")));

    // The service calls run on the worker and wait there until the window's thread has drawn their progress:
    // the controls show each line and the busy pointer while the work is still in the middle, and the window
    // answers messages from another thread meanwhile, never counted hung.
    std::vector<std::string> captions;
    std::vector<std::string> memo;
    bool busy = true;
    std::mutex m;
    std::condition_variable drawn;
    int calls = 0;
    int seen = 0;
    f.duringRestart = [&] {
        std::unique_lock<std::mutex> lock(m);
        ++calls;
        drawn.wait_for(lock, std::chrono::minutes(2), [&] { return seen == calls; });
    };
    f.restartAnswers = {true, true};
    f.PressButton("ButtonRun");
    DWORD slowestAnswerMs = 0;
    for (int call = 1; call <= 2; ++call) {
        ASSERT_TRUE(Win32Fixture::PumpUntil([&] {
            std::lock_guard<std::mutex> lock(m);
            return calls == call;
        }));
        Win32Fixture::PumpPending(); // what the work posted before it came to wait
        captions.push_back(Text(runButton));
        memo.push_back(f.Memo());
        busy = busy && IsWaitCursor() && f.window->BusyCursorShown();
        // Another thread's message is answered while the work waits (the figure is printed, not judged).
        bool answered = false;
        DWORD tookMs = 0;
        std::atomic<bool> finished{false};
        std::thread asker([&] {
            const ULONGLONG before = GetTickCount64();
            DWORD_PTR result = 0;
            answered = SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result) != 0;
            tookMs = static_cast<DWORD>(GetTickCount64() - before);
            finished = true;
        });
        EXPECT_TRUE(Win32Fixture::PumpUntil([&] { return finished.load(); }));
        asker.join();
        EXPECT_TRUE(answered);
        slowestAnswerMs = std::max(slowestAnswerMs, tookMs);
        EXPECT_FALSE(IsHungAppWindow(main));
        {
            std::lock_guard<std::mutex> lock(m);
            seen = call;
        }
        drawn.notify_all();
    }
    f.WaitForWorkEnd();
    std::printf("slowest WM_NULL answer during the Run: %lu ms\n", static_cast<unsigned long>(slowestAnswerMs));
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0], "正在启动(&R)");
    EXPECT_TRUE(memo[0].ends_with("正在启动......\r\nrestart apacheqv")) << memo[0];
    EXPECT_TRUE(busy);

    EXPECT_EQ(Text(runButton), "正在运行(&R)");
    EXPECT_FALSE(IsWindowEnabled(runButton));
    EXPECT_TRUE(IsWindowEnabled(stopButton));
    EXPECT_EQ(Text(stopButton), "停止(&T)");
    EXPECT_TRUE(IsWindowEnabled(f.Control("ButtonVisit")));
    EXPECT_FALSE(f.window->BusyCursorShown());
    EXPECT_FALSE(IsWaitCursor());
    // The panel holds exactly the message panel's text, line breaks included.
    EXPECT_EQ(f.Memo(), MessagePanelText());

    // A click on a disabled button does nothing; Stop brings the Stopped state back.
    f.ClickButton("ButtonRun");
    EXPECT_EQ(f.Restarts().size(), 2u);
    f.ClickButton("ButtonStop");
    EXPECT_EQ(Text(stopButton), "已停止(&T)");
    EXPECT_FALSE(IsWindowEnabled(stopButton));
    EXPECT_TRUE(IsWindowEnabled(runButton));
    EXPECT_EQ(f.Restarts(),
              (std::vector<std::string>{"restart apacheqv 1", "restart mysqlqv 1", "stop apacheqv", "stop mysqlqv"}));
}

// The colour of a point of a window's client area as drawn on the screen.
COLORREF DrawnPixel(HWND window, int x, int y)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC dc = GetDC(window);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

// A settings file that does not load: the box speaks the language the damaged file still names and names the
// file; the window then opens and draws as usual in that language, menu bar included, and the port dialog shows
// the settings' defaults under its own title.
TEST(Win32MainWindow, SettingsFileThatFailsToLoadStillOpensTheWindow)
{
    struct Case {
        const char* content;
        std::string box;     // the error box's text, %s the file
        std::string caption; // the window's
    } cases[] = {
        {"{ \"language\" : \"en\", \"apache\" : { \"port\" : 8",
         "The user settings file %s could not be read; it was left as it is. Correct or remove it, then start the "
         "program again.",
         "Quorvel\u00a0Web Environment 1.2.6"},
        {"\x01garbage", "无法读取用户设置文件 %s，该文件保持原样未被修改。请更正或删除该文件，然后重新启动程序。",
         "Quorvel集成运行环境 1.2.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Win32Fixture f;
        const std::string file = f.folder.path + "runner/config.user.json";
        f.folder.Write("runner/config.user.json", c.content);
        BoxAnswerer box(IDOK);
        f.Open();
        box.Wait();
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], FormatText(c.box, {DisplayPath(file)}));
        EXPECT_EQ(box.titles[0], "Quorvel");
        HWND main = f.Main();
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(Text(main), c.caption);
        ASSERT_TRUE(GetMenu(main));
        EXPECT_EQ(f.MenuText("MenuItem2"), f.form->MenuItem2.DrawnCaption());
        EXPECT_NE(f.Memo().find(FormatText(c.box, {DisplayPath(file)})), std::string::npos) << f.Memo();
        // The window's face is drawn, not left black.
        EXPECT_EQ(DrawnPixel(main, 5, 5), GetSysColor(COLOR_BTNFACE));

        std::string title, apache, mysql;
        BoxAnswerer dialog({[&](HWND d) {
            title = Text(d);
            apache = Text(GetDlgItem(d, IDC_EDIT1));
            mysql = Text(GetDlgItem(d, IDC_EDIT2));
            return IDCANCEL;
        }});
        f.Command("MenuItem2");
        dialog.Wait();
        EXPECT_EQ(title, f.form->ConfigPortDialog.Caption());
        EXPECT_EQ(title, GetLang("menu/configPort", ""));
        EXPECT_EQ(apache, "80");
        EXPECT_EQ(mysql, "3306");
        EXPECT_EQ(ReadFileText(file), c.content);
    }
}

TEST(Win32MainWindow, KeyboardReachesEveryEnabledControlInOrder)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    auto tabOrder = [&] {
        std::vector<std::string> order;
        HWND first = GetNextDlgTabItem(main, nullptr, FALSE);
        for (HWND c = first; c && order.size() < 8; c = GetNextDlgTabItem(main, c, FALSE)) {
            if (!order.empty() && c == first)
                break;
            order.push_back(c == f.Control("MemoMessager") ? "panel" : Text(c));
        }
        return order;
    };
    EXPECT_EQ(GetFocus(), f.Control("ButtonRun"));
    EXPECT_EQ(tabOrder(), (std::vector<std::string>{"启动(&R)", "Quorvel官网(&W)", "panel"}));
    // Run disables the focused button: the focus is not lost, and it ends on Stop, not on the website button that
    // the next Enter would press.
    f.restartAnswers = {true, true};
    f.PressKey(VK_RETURN);
    f.WaitForWorkEnd();
    ASSERT_EQ(f.Restarts().size(), 2u);
    EXPECT_EQ(GetFocus(), f.Control("ButtonStop"));
    EXPECT_EQ(tabOrder(), (std::vector<std::string>{"访问Quorvel(&O)", "停止(&T)", "Quorvel官网(&W)", "panel"}));
    // Enter now stops, and the focus comes back to Run; nothing was opened on the way.
    f.PressKey(VK_RETURN);
    f.WaitForWorkEnd();
    EXPECT_EQ(f.Restarts().size(), 4u);
    EXPECT_EQ(GetFocus(), f.Control("ButtonRun"));
    EXPECT_TRUE(f.sandbox.os.opened.empty());
    // A button without that rule hands the focus on as before: the website button keeps it after its click.
    SetFocus(f.Control("ButtonQvOffical"));
    f.PressKey(VK_RETURN);
    f.WaitForWorkEnd();
    EXPECT_EQ(GetFocus(), f.Control("ButtonQvOffical"));
}

// Escape never ends the program, whichever control has the focus: the message panel (a multi-line edit box,
// which closes its parent on Escape unless told otherwise) or a button.
TEST(Win32MainWindow, EscapeDoesNotQuit)
{
    Win32Fixture f;
    f.Open();
    for (const char* focus : {"MemoMessager", "ButtonRun"}) {
        SetFocus(f.Control(focus));
        ASSERT_EQ(GetFocus(), f.Control(focus));
        f.PressKey(VK_ESCAPE);
        ASSERT_TRUE(IsWindow(f.Main())) << focus;
        EXPECT_TRUE(IsWindowVisible(f.Main())) << focus;
        EXPECT_FALSE(f.form->Closed()) << focus;
    }
}

// Tab leaves the message panel for the buttons; Enter presses the button that has the focus.
TEST(Win32MainWindow, TabLeavesThePanelAndEnterPressesTheFocusedButton)
{
    Win32Fixture f;
    f.Open();
    HWND memo = f.Control("MemoMessager");
    SetFocus(memo);
    f.PressKey(VK_TAB);
    EXPECT_NE(GetFocus(), memo);
    EXPECT_EQ(GetFocus(), f.Control("ButtonRun"));
    f.PressKey(VK_TAB, false, true);
    EXPECT_EQ(GetFocus(), memo);

    SetFocus(f.Control("ButtonQvOffical"));
    f.PressKey(VK_RETURN);
    f.WaitForWorkEnd(); // the desktop's shell is asked on the worker
    EXPECT_EQ(f.sandbox.os.opened, std::vector<std::string>{MakerHomePage});
    EXPECT_NE(f.sandbox.os.openedOn, std::this_thread::get_id());

    // Alt and a button's access key press it from anywhere in the window, the message panel included.
    SetFocus(memo);
    PostMessageW(memo, WM_SYSCHAR, 'w', MAKELPARAM(1, MapVirtualKeyW('W', MAPVK_VK_TO_VSC)) | (1 << 29));
    f.Pump();
    f.WaitForWorkEnd();
    EXPECT_EQ(f.sandbox.os.opened, (std::vector<std::string>{MakerHomePage, MakerHomePage}));
}

// The shortcut of the Language submenu (an item without a command of its own) opens the submenu instead of
// handing the system's accelerator step a command that names a submenu (which ended the program under Wine).
// Choosing in the open menu by keyboard cannot be played under Wine, whose menu loop takes no keys sent from
// a test: the menu is seen open, then closed from the test's second thread.
TEST(Win32MainWindow, ShortcutOfASubmenuOpensIt)
{
    Win32Fixture f;
    f.Open();
    std::atomic<bool> menuSeen{false};
    std::thread user([&] {
        for (int i = 0; i < 1000 && !menuSeen; ++i) {
            Sleep(20);
            HWND menu = FindWindowW(L"#32768", nullptr);
            menuSeen = menu && IsWindowVisible(menu);
        }
        Sleep(100);
        EndMenu();
    });
    SetFocus(f.Control("ButtonRun"));
    f.PressKey('L', true);
    user.join();
    EXPECT_TRUE(menuSeen);
    ASSERT_TRUE(IsWindow(f.Main()));
    EXPECT_FALSE(f.form->Closed());
    EXPECT_TRUE(IsWindowVisible(f.Main()));
    EXPECT_TRUE(f.MenuState("MenuItemZhcn") & MFS_CHECKED);

    // A disabled submenu's key does nothing.
    f.form->MenuItemLang.SetEnabled(false);
    f.PressKey('L', true);
    EXPECT_TRUE(IsWindow(f.Main()));
    EXPECT_FALSE(f.form->Closed());
}

TEST(Win32MainWindow, MenuFollowsTheFormItems)
{
    Win32Fixture f;
    f.Open();
    EXPECT_EQ(f.MenuText("MenuItemViewService"), "查看服务(&V)\tCtrl+V");
    EXPECT_EQ(f.MenuText("MenuItem2"), "配置默认端口(&P)");
    EXPECT_EQ(f.MenuText("MenuItemRunCommands"), "<none>"); // hidden
    EXPECT_TRUE(f.MenuState("MenuItemZhcn") & MFS_CHECKED);
    EXPECT_FALSE(f.MenuState("MenuItemEn") & MFS_CHECKED);
    // The shipped config.ini names no initialisation script: the item is there, greyed.
    EXPECT_EQ(f.MenuState("MenuItemInitBat") & MFS_DISABLED, f.form->MenuItemInitBat.Enabled() ? 0u : MFS_DISABLED);

    // Hiding and showing an item rebuilds the menu with it in its place.
    f.form->MenuItemRunCommands.SetVisible(true);
    EXPECT_EQ(GetMenuItemID(GetMenu(f.Main()), 0), UINT(IDM_RUNCOMMANDS));

    // Every shortcut the form's items show is in the accelerator table on the item's command, and nothing else.
    HACCEL table = f.window->Accelerators();
    ASSERT_TRUE(table);
    std::vector<ACCEL> keys(static_cast<size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
    CopyAcceleratorTableW(table, keys.data(), static_cast<int>(keys.size()));
    std::set<std::string> fromTable;
    for (const ACCEL& key : keys) {
        ASSERT_EQ(key.fVirt & (FCONTROL | FVIRTKEY), FCONTROL | FVIRTKEY);
        fromTable.insert(win32ui::CommandControl(key.cmd) + "=Ctrl+" + std::string(1, static_cast<char>(key.key)));
    }
    std::set<std::string> fromForm;
    for (TControlState* c : f.form->Controls())
        if (!c->Shortcut.empty())
            fromForm.insert(c->Name() + "=" + c->Shortcut);
    EXPECT_EQ(fromTable, fromForm);

    // Every item the form gives a command has a command id in the window's menu, so choosing it reaches the
    // form (the restart-on-failure item once had none and did nothing).
    for (TControlState* c : f.form->Controls()) {
        if (c->Kind() == ControlKind::MenuItem && c->OnClick)
            EXPECT_NE(win32ui::CommandId(c->Name()), 0u) << c->Name();
    }
    const bool restartBefore = f.form->MenuItemRestartOnFailure.Checked();
    f.Command("MenuItemRestartOnFailure");
    EXPECT_NE(f.form->MenuItemRestartOnFailure.Checked(), restartBefore);
    EXPECT_EQ((f.MenuState("MenuItemRestartOnFailure") & MFS_CHECKED) != 0, !restartBefore);

    // Choosing English: the information box, then every caption in English and the check moved.
    {
        BoxAnswerer box(IDOK);
        f.Command("MenuItemEn");
        box.Wait();
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], "Restart the program to apply all language changes.");
        EXPECT_EQ(box.titles[0], "Quorvel");
    }
    EXPECT_TRUE(f.MenuState("MenuItemEn") & MFS_CHECKED);
    EXPECT_FALSE(f.MenuState("MenuItemZhcn") & MFS_CHECKED);
    EXPECT_EQ(f.MenuText("MenuItemExit"), "E&xit");
    EXPECT_EQ(f.MenuText("MenuItemBackup"), f.form->MenuItemBackup.DrawnCaption() + "\tCtrl+B");
    EXPECT_EQ(Text(f.Control("ButtonRun")), "Sta&rt\u00a0");
    EXPECT_EQ(Text(f.Main()), "Quorvel\u00a0Web Environment 1.2.6");

    // A shortcut of a disabled item does nothing, as the item could not be chosen.
    f.form->MenuItemUninstallService.SetEnabled(false);
    f.Command("MenuItemUninstallService");
    EXPECT_TRUE(f.calls.empty() || f.calls.back() != "uninstall");
}

// The name a screen reader reads for a control, asked as such a reader asks: the control's accessible object
// through WM_GETOBJECT (AccessibleObjectFromWindow), then its name. "<none>" when no object or no name comes back.
std::string AccessibleNameOf(HWND control)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string name = "<none>";
    IAccessible* object = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&object))) &&
        object) {
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        if (object->get_accName(self, &text) == S_OK && text) {
            name = win32::Narrow(std::wstring_view(text, SysStringLen(text)));
            SysFreeString(text);
        }
        object->Release();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return name;
}

// Narrator reads the message panel by the form's name ("消息"), not as a nameless edit box, and each up-down of
// the port dialog by its field's label; the panel's name follows the language.
TEST(Win32MainWindow, ScreenReadersReadTheFormsNames)
{
    Win32Fixture f;
    f.Open();
    EXPECT_EQ(AccessibleNameOf(f.Control("MemoMessager")), f.form->MemoMessager.AccessibleName());
    EXPECT_EQ(f.form->MemoMessager.AccessibleName(), "消息");

    std::map<int, std::string> names;
    BoxAnswerer boxes({
        [&](HWND dialog) {
            for (int id : {IDC_EDIT1, IDC_UPDOWN1, IDC_EDIT2, IDC_UPDOWN2})
                names[id] = AccessibleNameOf(GetDlgItem(dialog, id));
            names[IDC_LABEL1] = Text(GetDlgItem(dialog, IDC_LABEL1));
            names[IDC_LABEL2] = Text(GetDlgItem(dialog, IDC_LABEL2));
            return IDCANCEL;
        },
    });
    f.Command("MenuItem2");
    boxes.Wait();
    ASSERT_EQ(boxes.Answered(), 1u);
    // Each field's label, as it reads without its access key ("Apache 端口(&A)" is named "Apache 端口").
    const auto withoutAccessKey = [](std::string label) {
        if (const auto at = label.find("(&"); at != std::string::npos && label.find(')', at) != std::string::npos)
            label.erase(at, label.find(')', at) + 1 - at);
        label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
        return label;
    };
    ASSERT_NE(withoutAccessKey(names[IDC_LABEL1]), withoutAccessKey(names[IDC_LABEL2]));
    EXPECT_EQ(names[IDC_UPDOWN1], withoutAccessKey(names[IDC_LABEL1]));
    EXPECT_EQ(names[IDC_EDIT1], withoutAccessKey(names[IDC_LABEL1]));
    EXPECT_EQ(names[IDC_UPDOWN2], withoutAccessKey(names[IDC_LABEL2]));
    EXPECT_EQ(names[IDC_EDIT2], withoutAccessKey(names[IDC_LABEL2]));

    {
        BoxAnswerer box(IDOK); // "Restart the program to apply all language changes."
        f.Command("MenuItemEn");
        box.Wait();
    }
    EXPECT_EQ(AccessibleNameOf(f.Control("MemoMessager")), f.form->MemoMessager.AccessibleName());
    EXPECT_NE(f.form->MemoMessager.AccessibleName(), "消息");
}

TEST(Win32MainWindow, PortDialogStepsTakesTypedPortsAndShowsTheErrorBox)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    std::string edit1Before, edit1AfterUp, caption;
    std::vector<int> tabOrder;
    BoxAnswerer boxes({
        [&](HWND dialog) {
            caption = Text(dialog);
            HWND edit1 = GetDlgItem(dialog, IDC_EDIT1);
            edit1Before = Text(edit1);
            // The upper half of the spinner: one step up.
            RECT r{};
            GetClientRect(GetDlgItem(dialog, IDC_UPDOWN1), &r);
            LPARAM upper = MAKELPARAM(r.right / 2, r.bottom / 4);
            SendMessageW(GetDlgItem(dialog, IDC_UPDOWN1), WM_LBUTTONDOWN, MK_LBUTTON, upper);
            SendMessageW(GetDlgItem(dialog, IDC_UPDOWN1), WM_LBUTTONUP, 0, upper);
            edit1AfterUp = Text(edit1);
            // Typed text is taken as it is, beyond the spinner's range.
            SendMessageW(edit1, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"8080"));
            HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
            for (HWND c = first; c && tabOrder.size() < 8; c = GetNextDlgTabItem(dialog, c, FALSE)) {
                if (!tabOrder.empty() && c == first)
                    break;
                tabOrder.push_back(GetDlgCtrlID(c));
            }
            return IDOK;
        },
    });
    f.Command("MenuItem2");
    boxes.Wait();
    ASSERT_EQ(boxes.Answered(), 1u);
    EXPECT_EQ(caption, "配置默认端口");
    EXPECT_EQ(edit1Before, "80");
    EXPECT_EQ(edit1AfterUp, "81");
    EXPECT_EQ(UserConfiguration.ApachePort, 8080);
    EXPECT_EQ(ApacheConfig.Port, 8080);
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("8080"), std::string::npos);
    // Tab goes through the fields, OK and the check box: the up-down arrows, which show no focus, are no stops.
    EXPECT_EQ(tabOrder, (std::vector<int>{IDC_EDIT1, IDC_EDIT2, IDOK, IDC_CHECKBOX1}));

    // Not a number: the refusal over the dialog names the field, the dialog stays open; then Escape takes nothing
    // over.
    bool dialogStayed = false;
    BoxAnswerer again({
        [&](HWND dialog) {
            SendMessageW(GetDlgItem(dialog, IDC_EDIT2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abc"));
            return IDOK;
        },
        [&](HWND box) { return IDOK; },
        [&](HWND dialog) {
            dialogStayed = IsWindowVisible(dialog) && Text(GetDlgItem(dialog, IDC_EDIT2)) == "abc";
            return IDCANCEL;
        },
    });
    f.Command("MenuItem2");
    again.Wait();
    ASSERT_EQ(again.Answered(), 3u);
    EXPECT_EQ(again.texts[1], "MySQL 端口必须是1到65535之间的整数。");
    EXPECT_TRUE(dialogStayed);
    EXPECT_EQ(MysqlConfig.Port, 3306);
    EXPECT_FALSE(f.form->ConfigPortDialog.Visible());
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST(Win32MainWindow, ErrorInAHandlerShowsTheErrorBoxAndTheProgramGoesOn)
{
    Win32Fixture f;
    f.Open();
    f.duringRestart = [] { throw AppError("Service control failed: access denied"); };
    {
        BoxAnswerer box(IDOK);
        f.ClickButton("ButtonRun");
        box.Wait();
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], "Service control failed: access denied");
    }
    // Back where Run can be clicked again, with the normal pointer, and the next click works.
    EXPECT_TRUE(IsWindowEnabled(f.Control("ButtonRun")));
    EXPECT_FALSE(f.window->BusyCursorShown());
    f.duringRestart = nullptr;
    f.restartAnswers = {true, true};
    f.ClickButton("ButtonRun");
    EXPECT_EQ(Text(f.Control("ButtonRun")), "正在运行(&R)");
}

TEST(Win32MainWindow, QuestionAndInputBoxesAnswer)
{
    // The runtime question at start-up, answered Yes: the installer runs.
    Win32Fixture f;
    f.vcInstalled = false;
    {
        BoxAnswerer box(IDYES);
        f.Open();
        box.Wait();
        ASSERT_EQ(box.texts.size(), 1u);
        // The pack's question names the runtime that was checked, with the servers' architecture.
        EXPECT_EQ(box.texts[0],
                  "检查到没有安装服务器所需的 Visual C++ 2015-2022 (x64) 运行库（或版本过旧），将无法正常使用所有功能。"
                  "是否立即安装？");
    }
    EXPECT_NE(std::find(f.calls.begin(), f.calls.end(), "install-vc x64"), f.calls.end());
    // The buttons speak the user's language, not the system's.
    std::string yes, no, ok, cancel;
    {
        BoxAnswerer box({[&](HWND dialog) {
            yes = Text(GetDlgItem(dialog, IDYES));
            no = Text(GetDlgItem(dialog, IDNO));
            return IDNO;
        }});
        EXPECT_FALSE(Ui().AskYesNo("还要吗？"));
    }
    EXPECT_EQ(yes, "是");
    EXPECT_EQ(no, "否");

    // The input box: the prompt, the edited text on OK, nothing on Cancel.
    std::string value = "old";
    {
        BoxAnswerer box({[&](HWND dialog) {
            SendMessageW(GetDlgItem(dialog, IDC_INPUTEDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"net start 服务"));
            ok = Text(GetDlgItem(dialog, IDOK));
            cancel = Text(GetDlgItem(dialog, IDCANCEL));
            return IDOK;
        }});
        EXPECT_TRUE(Ui().InputQuery("执行命令", "命令：", value));
        box.Wait();
        EXPECT_EQ(box.titles.at(0), "执行命令");
        EXPECT_EQ(box.texts.at(0), "命令：");
    }
    EXPECT_EQ(ok, "确定");
    EXPECT_EQ(cancel, "取消");
    EXPECT_EQ(value, "net start 服务");
    {
        BoxAnswerer box(IDCANCEL);
        std::string untouched = "keep";
        EXPECT_FALSE(Ui().InputQuery("t", "p", untouched));
        EXPECT_EQ(untouched, "keep");
    }
}

// Whether this desktop has a notification area, asked with an icon of the test's own window, not the panel's.
bool DesktopHasNotificationArea()
{
    HWND probe = CreateWindowExW(0, L"STATIC", L"qv-tray-probe", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = probe;
    data.uID = 77;
    data.uFlags = NIF_TIP;
    wcscpy_s(data.szTip, L"probe");
    const bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (added)
        Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(probe);
    return added;
}

// Whether the notification area holds the panel's icon (a change of its tip is refused for an icon it lacks).
bool TrayIconThere(HWND main)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = main;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(Win32MainWindow, MinimiseToTrayAndRestore)
{
    const bool tray = DesktopHasNotificationArea();
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    EXPECT_FALSE(TrayIconThere(main));
    ShowWindow(main, SW_MINIMIZE);
    EXPECT_EQ(f.form->State(), WindowState::Minimized);
    EXPECT_EQ(f.form->ShowInTaskBar(), TaskBarPresence::Never);
    EXPECT_TRUE(f.form->TrayIcon1.Visible());
    EXPECT_EQ(TrayIconThere(main), tray);
    if (tray) {
        EXPECT_FALSE(IsWindowVisible(main)); // only the tray icon leads back
        // The taskbar restarted: the icon is added again.
        NOTIFYICONDATAW gone{};
        gone.cbSize = sizeof gone;
        gone.hWnd = main;
        gone.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &gone);
        ASSERT_FALSE(TrayIconThere(main));
        SendMessageW(main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(TrayIconThere(main));
    } else {
        EXPECT_TRUE(IsIconic(main)); // no notification area: it stays on the taskbar
    }

    // A click on the icon (NOTIFYICON_VERSION_4: NIN_SELECT in the low word).
    SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(f.form->State(), WindowState::Normal);
    EXPECT_FALSE(TrayIconThere(main));
    EXPECT_TRUE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW); // always on the taskbar now

    // A click while the window is not minimised changes nothing.
    SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
    EXPECT_TRUE(IsWindowVisible(main));
}

// The taskbar restarted (another process, as Explorer is): the icon it forgot is added again, so the window
// hidden in the tray can be reached. Under Wine the message is let through anyway; that Windows drops it for an
// elevated window unless allowed cannot be shown here.
TEST(Win32MainWindow, TaskbarRestartFromAnotherProcessAddsTheTrayIconAgain)
{
    if (!DesktopHasNotificationArea())
        QV_SKIP_UNCOVERED("this desktop has no notification area");
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(TrayIconThere(main));
    ASSERT_FALSE(IsWindowVisible(main));
    // The restarted taskbar knows nothing of the icon.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = main;
    gone.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &gone);
    ASSERT_FALSE(TrayIconThere(main));

    std::string exe = NativePlatform().ExecutablePath();
    std::string child = exe.substr(0, exe.find_last_of("\\/") + 1) + "qv_testchild.exe";
    ProcessOutput posted = NativePlatform().RunProcess(
        "\"" + child + "\" post " + std::to_string(reinterpret_cast<INT_PTR>(main)) + " TaskbarCreated", "", true, 60000);
    ASSERT_EQ(posted.exitStatus, 0);
    bool back = false;
    for (int i = 0; i < 1000 && !back; ++i) {
        f.Pump();
        back = TrayIconThere(main);
        if (!back)
            Sleep(20);
    }
    EXPECT_TRUE(back);
    EXPECT_FALSE(IsWindowVisible(main)); // still only in the tray, which leads back to it
    SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
    EXPECT_TRUE(IsWindowVisible(main));
}

// One panel per program folder: the folder's mutex is taken by the first, whatever the spelling of the folder;
// a second start finds the first one's window (hidden in the tray) and brings it back to the front. The second
// start is played by a second thread, which does what the program's entry does with a taken mutex.
TEST(Win32MainWindow, SecondStartBringsTheFirstToTheFront)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    std::string folder = f.folder.path;
    std::string otherSpelling = folder;
    for (char& c : otherSpelling)
        c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    win32ui::SingleInstance first(folder);
    EXPECT_TRUE(first.First());
    {
        win32ui::SingleInstance second(otherSpelling);
        EXPECT_FALSE(second.First());
        win32ui::SingleInstance elsewhere(folder + "other\\");
        EXPECT_TRUE(elsewhere.First());
    }

    ShowWindow(main, SW_MINIMIZE);
    ASSERT_EQ(f.form->State(), WindowState::Minimized);
    bool found = false;
    std::thread second([&] { found = win32ui::ActivateFirstInstance(otherSpelling, 20000); });
    second.join();
    EXPECT_TRUE(found);
    for (int i = 0; i < 1000 && !(IsWindowVisible(main) && !IsIconic(main)); ++i) {
        f.Pump();
        Sleep(20);
    }
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(f.form->State(), WindowState::Normal);
    // No panel of another folder is found.
    EXPECT_FALSE(win32ui::ActivateFirstInstance(folder + "other\\", 0));
}

// A program folder that others besides the administrators may change is named in the panel at the start, with
// what to do. Wine gives every folder its owner's full control (it keeps no access list that is set), so here
// the warning names the account that runs the tests.
TEST(Win32MainWindow, WritableProgramFolderIsWarnedOf)
{
    wchar_t user[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    Win32Fixture f;
    f.Open();
    // One line in the panel names the folder and the report; the report names the account that runs the tests
    // ("DOMAIN\\user" or "user": either ends with its name) and what to do. The check ran on the worker.
    f.WaitForWorkEnd();
    const std::string report = f.folder.path + "runner\\folder-rights.txt";
    EXPECT_NE(f.Memo().find("也可以修改文件夹 " + DisplayPath(f.folder.path) + "；详情和处理方法见 " +
                            DisplayPath(report)),
              std::string::npos)
        << f.Memo();
    const std::string text = ReadFileText(report);
    // (as a writer, or as the folder's owner: "user（所有者）")
    const size_t line = text.find("也可以修改文件夹 " + DisplayPath(f.folder.path));
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.rfind(win32::Narrow(user), line), std::string::npos) << text;
    EXPECT_NE(text.find("只给 Administrators 和 SYSTEM 保留"), std::string::npos);
}

// Under Wine without a window manager the restored window may hand its activation to Wine's desktop a moment
// later, as the display answers; on Windows the restore activates it. It is activated here as Windows would.
void Activate(Win32Fixture& f, HWND main)
{
    f.PumpPending();
    if (GetForegroundWindow() != main)
        SetForegroundWindow(main);
    f.PumpPending();
}

// The message panel's font is chosen by the language the user picked, in the default character set (no script
// forced on the font mapper, so Traditional Chinese keeps its own glyph forms and other languages the system's
// face); the tray icon's tip and the input box's buttons speak the chosen language.
TEST(Win32MainWindow, PanelFontTrayTipAndInputBoxFollowTheLanguage)
{
    Win32Fixture f;
    f.Open();
    HWND memo = f.Control("MemoMessager");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const std::wstring messageFace = metrics.lfMessageFont.lfFaceName;
    struct Case {
        const char* menuItem; // null: the language the window started with
        const char* code;
        std::wstring face;
        std::string tip, ok, cancel;
    } cases[] = {
        {nullptr, "zh_cn", L"Microsoft YaHei", "打开Quorvel集成运行环境", "确定", "取消"},
        {"MenuItemZhtw", "zh_tw", L"Microsoft JhengHei", "開啟Quorvel整合執行環境", "確定", "取消"},
        {"MenuItemEn", "en", messageFace, "Open Quorvel\u00a0Web Environment", "OK", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.menuItem) {
            BoxAnswerer box(IDOK); // restart to apply everything
            f.Command(c.menuItem);
            box.Wait();
        }
        ASSERT_EQ(CurrentLanguage(), c.code);
        EXPECT_EQ(win32ui::PanelFontFace(c.code, messageFace), c.face);
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)), sizeof font, &font));
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
        // Under Wine the Chinese faces are there only as far as the prefix's font settings name them.
        EXPECT_EQ(std::wstring(font.lfFaceName), win32ui::FontInstalled(c.face) ? c.face : messageFace);
        EXPECT_EQ(f.form->TrayIcon1.Hint(), c.tip);

        std::string ok, cancel;
        BoxAnswerer input({[&](HWND dialog) {
            ok = Text(GetDlgItem(dialog, IDOK));
            cancel = Text(GetDlgItem(dialog, IDCANCEL));
            return IDCANCEL;
        }});
        std::string value;
        EXPECT_FALSE(Ui().InputQuery("t", "p", value));
        input.Wait();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(cancel, c.cancel);
    }
}

// Back from the tray (or the taskbar) the window has a focused control: the one that had the focus when it went,
// not the window itself, which is all the system gives a top-level window that is activated.
TEST(Win32MainWindow, RestoreFromTheTrayGivesTheFocusBack)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    for (const char* focused : {"ButtonQvOffical", "MemoMessager"}) {
        SCOPED_TRACE(focused);
        SetFocus(f.Control(focused));
        ShowWindow(main, SW_MINIMIZE);
        ASSERT_EQ(f.form->State(), WindowState::Minimized);
        SetFocus(nullptr); // the system takes the focus away from a hidden window
        SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
        ASSERT_TRUE(IsWindowVisible(main));
        // Wine's notification area takes the activation for a moment when it drops the icon: the window gets it
        // back.
        Activate(f, main);
        EXPECT_EQ(GetFocus(), f.Control(focused));
    }
    // A control that went away meanwhile: the first one that takes the focus.
    SetFocus(f.Control("ButtonQvOffical"));
    ShowWindow(main, SW_MINIMIZE);
    SetFocus(nullptr);
    f.form->ButtonQvOffical.SetEnabled(false);
    SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
    Activate(f, main);
    EXPECT_EQ(GetFocus(), f.Control("ButtonRun"));
}

// The port dialog opens centred on the main window wherever that is, inside the monitor's work area.
TEST(Win32MainWindow, PortDialogOpensCentredOnTheWindowInsideTheMonitor)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    RECT frame{};
    GetWindowRect(main, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    struct Case {
        const char* where;
        POINT topLeft;
        bool centred; // false: pushed back into the work area
    } cases[] = {
        {"centre", {work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2},
         true},
        {"top left", {work.left, work.top}, true},
        {"partly off the right", {work.right - width / 4, work.top + 40}, false},
        {"partly above", {work.left + 20, work.top - height + 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SetWindowPos(main, nullptr, c.topLeft.x, c.topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(main, &frame);
        RECT dialogRect{};
        BoxAnswerer box({[&](HWND dialog) {
            GetWindowRect(dialog, &dialogRect);
            return IDCANCEL;
        }});
        f.Command("MenuItem2");
        box.Wait();
        ASSERT_EQ(box.Answered(), 1u);
        EXPECT_GE(dialogRect.left, work.left);
        EXPECT_GE(dialogRect.top, work.top);
        EXPECT_LE(dialogRect.right, work.right);
        EXPECT_LE(dialogRect.bottom, work.bottom);
        if (c.centred) {
            EXPECT_NEAR((dialogRect.left + dialogRect.right) / 2, (frame.left + frame.right) / 2, 1);
            EXPECT_NEAR((dialogRect.top + dialogRect.bottom) / 2, (frame.top + frame.bottom) / 2, 1);
        }
    }
}

// The window cannot be made so small that the panel shows no lines, and a resize keeps the newest line in view.
TEST(Win32MainWindow, SmallestWindowStillShowsLinesAndResizeKeepsTheNewestInView)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    HWND memo = f.Control("MemoMessager");
    for (int i = 0; i < 60; ++i)
        AddMessage("line " + std::to_string(i));
    f.PumpPending();
    auto lastLineShown = [&] {
        const int lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
        const int first = static_cast<int>(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0));
        RECT text{};
        SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
        // The last line's top, in the panel: EM_POSFROMCHAR of its first character.
        const LRESULT start = SendMessageW(memo, EM_LINEINDEX, lines - 1, 0);
        const LRESULT pos = SendMessageW(memo, EM_POSFROMCHAR, static_cast<WPARAM>(start), 0);
        const int top = static_cast<short>(HIWORD(pos));
        return first < lines && top >= text.top && top < text.bottom;
    };
    EXPECT_TRUE(lastLineShown());

    // As small as it goes.
    SetWindowPos(main, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    f.PumpPending();
    RECT text{};
    SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    HDC dc = GetDC(memo);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(memo, dc);
    ASSERT_GT(metrics.tmHeight, 0);
    EXPECT_GE((text.bottom - text.top) / metrics.tmHeight, 3);
    EXPECT_TRUE(lastLineShown());

    // Larger, then smaller again: the newest line stays in view each time.
    for (int grow : {200, 120, 0}) {
        SetWindowPos(main, nullptr, 0, 0, 700, 260 + grow, SWP_NOMOVE | SWP_NOZORDER);
        f.PumpPending();
        EXPECT_TRUE(lastLineShown()) << grow;
    }
}

TEST(Win32MainWindow, PanelGrowsWithTheWindowAndKeepsTakingLines)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    HWND memo = f.Control("MemoMessager");
    RECT before = ChildRect(memo);
    RECT frame{};
    GetWindowRect(main, &frame);
    SetWindowPos(main, nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 60,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT after = ChildRect(memo);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - before.right, 100);
    EXPECT_EQ(after.bottom - before.bottom, 60);

    // Past the edit control's 32 KB default limit, and a line with a lone LF, still arrive whole.
    std::string line(1000, 'x');
    for (int i = 0; i < 40; ++i)
        AddMessage(line);
    AddMessage("one\ntwo");
    int length = GetWindowTextLengthW(memo);
    EXPECT_GT(length, 40000);
    std::wstring all(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(memo, all.data(), length + 1);
    all.resize(static_cast<size_t>(length));
    EXPECT_TRUE(all.ends_with(L"\r\none\r\ntwo"));
}

// Work that writes tens of thousands of lines while the window's thread takes no message: the lines are not a
// posted message each (Windows' queue holds 10,000 posts; a post that fails is the driver's unit test, since Wine's
// queue takes more), and the panel takes them in a few edits, not one a line: all arrive, and the work's end too.
TEST(Win32MainWindow, TensOfThousandsOfLinesFromTheWorkAllArriveAndTheWorkEnds)
{
    Win32Fixture f;
    f.Open();
    constexpr int kLines = 30000;
    std::mutex m;
    std::condition_variable written;
    bool done = false;
    f.duringRestart = [&] {
        std::lock_guard<std::mutex> lock(m);
        if (done)
            return;
        for (int i = 0; i < kLines; ++i)
            AddMessage("flood " + std::to_string(i));
        done = true;
        written.notify_all();
    };
    f.restartAnswers = {true, true};
    f.PressButton("ButtonRun");
    {
        // The window's thread takes no message until every line is written.
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(written.wait_for(lock, std::chrono::minutes(2), [&] { return done; }));
    }
    f.WaitForWorkEnd();
    EXPECT_EQ(Text(f.Control("ButtonRun")), "正在运行(&R)");
    HWND panel = f.Control("MemoMessager");
    const int length = GetWindowTextLengthW(panel);
    std::wstring memo(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(panel, memo.data(), length + 1);
    memo.resize(static_cast<size_t>(length));
    size_t count = 0;
    for (size_t at = memo.find(L"flood "); at != std::wstring::npos; at = memo.find(L"flood ", at + 1))
        ++count;
    EXPECT_EQ(count, static_cast<size_t>(kLines));
    EXPECT_NE(memo.find(L"\r\nflood 29999"), std::wstring::npos);
}

TEST(Win32MainWindow, CloseBoxInRunningTellsAndEnds)
{
    Win32Fixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Open();
    HWND main = f.Main();
    EXPECT_EQ(Text(f.Control("ButtonRun")), "正在运行(&R)");
    {
        BoxAnswerer box(IDOK);
        SendMessageW(main, WM_CLOSE, 0, 0);
        box.Wait();
        EXPECT_EQ(box.Answered(), 1u);
    }
    EXPECT_FALSE(IsWindow(main));
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)); // the program's loop ends
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("LastRunTime"), std::string::npos);
}

// Logoff or shutdown: the session may end at once, and the settings are saved when it does, also in the
// middle of a Run (the window is not asked to close: Windows ends the program).
TEST(Win32MainWindow, SessionEndSavesTheSettingsAndLetsTheSessionEnd)
{
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(ReadFileText(f.folder.path + "runner/config.user.json").find("LastRunTime"), std::string::npos);
    SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("LastRunTime"), std::string::npos);
    EXPECT_TRUE(IsWindow(main));
}

// Each language: the window's captions are the form's, and screenshots of both windows for people to look at
// (build folder, screenshots/).
class Win32Languages : public ::testing::TestWithParam<const char*> {};

TEST_P(Win32Languages, CaptionsFollowTheFormAndScreenshots)
{
    const std::string code = GetParam();
    Win32Fixture f(code);
    f.restartAnswers = {true, true};
    f.Open();
    EXPECT_EQ(CurrentLanguage(), code);
    EXPECT_EQ(Text(f.Main()), f.form->Caption());
    for (const char* name : {"ButtonRun", "ButtonVisit", "ButtonStop", "ButtonQvOffical"})
        EXPECT_EQ(Text(f.Control(name)), f.form->FindControl(name)->DrawnCaption()) << name;
    for (const char* name : {"MenuItemService", "MenuItem2", "MenuItemLang", "MenuItemHelp", "MenuItemExit"}) {
        const TControlState& item = *f.form->FindControl(name);
        EXPECT_EQ(f.MenuText(name),
                  item.Shortcut.empty() ? item.DrawnCaption() : item.DrawnCaption() + "\t" + item.Shortcut);
    }
    f.ClickButton("ButtonRun"); // a few lines in the panel
    EXPECT_EQ(Text(f.Control("ButtonRun")), f.form->ButtonRun.DrawnCaption());

    std::string dir = QV_BINARY_DIR "/screenshots/";
    std::filesystem::create_directories(FsPath(dir));
    EXPECT_TRUE(SaveWindowPng(f.Main(), dir + "win32_main_" + code + ".png"));
    std::string dialogCaption;
    bool saved = false;
    BoxAnswerer box({[&](HWND dialog) {
        dialogCaption = Text(dialog);
        saved = SaveWindowPng(dialog, dir + "win32_portdialog_" + code + ".png");
        return IDCANCEL;
    }});
    f.Command("MenuItem2");
    box.Wait();
    EXPECT_TRUE(saved);
    EXPECT_EQ(dialogCaption, f.form->ConfigPortDialog.Caption());
}

INSTANTIATE_TEST_SUITE_P(Languages, Win32Languages, ::testing::Values("zh_cn", "zh_tw", "en"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace qv::test

int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
