/*
 * Drives the real main window on the test's thread and answers its modal boxes from a second
 * thread, as a user would. BoxAnswerer's thread polls the creating thread's windows for a visible,
 * enabled dialog that is not the one it handled last. It records that box's title and text, runs
 * the caller's action, and posts a click for the button the action returns, which the modal loop
 * on the test's thread then receives. Win32Fixture fills a program folder with the language packs,
 * config.ini and a settings file naming the language. Open then builds and starts the window, and
 * the pump helpers run its queue until a condition or the driver's idle state is reached.
 */
#include "win32ui/fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/settings.h"
#include "platform/win32/unicode.h"

namespace qv::test {

namespace {

// skip is the box answered just before, so one still closing is not taken for the next; found
// stays null until a match.
struct FindBox {
    HWND skip;
    HWND found = nullptr;
};

// Returning FALSE stops EnumThreadWindows at the first match; "#32770" is the system dialog class,
// used by message boxes and dialogs alike.
BOOL CALLBACK FindBoxProc(HWND window, LPARAM param)
{
    auto* find = reinterpret_cast<FindBox*>(param);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (window != find->skip && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window)) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::string Text(HWND window)
{
    wchar_t buffer[4096] = {};
    // WM_GETTEXT, so that another thread's edit box answers too.
    SendMessageW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return win32::Narrow(buffer);
}

// Posted, not sent: the answering thread must not block on a thread that sits in a modal loop;
// lParam carries the button's handle as a real BN_CLICKED does.
void PostClick(HWND box, int id)
{
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

// uiThread_ is the constructing thread, so the answerer must be built on the thread that will show
// the boxes.
BoxAnswerer::BoxAnswerer(std::vector<BoxAction> actions) : uiThread_(GetCurrentThreadId()), actions_(std::move(actions))
{
    thread_ = std::thread([this] {
        HWND previous = nullptr;
        for (auto& action : actions_) {
            // Each box gets its own 60 s; if one never comes the thread ends, leaving Answered()
            // below the number of actions.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            FindBox find{previous};
            while (!find.found && std::chrono::steady_clock::now() < deadline) {
                Sleep(20);
                EnumThreadWindows(uiThread_, FindBoxProc, reinterpret_cast<LPARAM>(&find));
            }
            if (!find.found)
                return;
            Sleep(50); // the box finishes its set-up
            titles.push_back(Text(find.found));
            HWND text = GetDlgItem(find.found, 0xFFFF); // a message box's text
            if (!text)
                text = GetDlgItem(find.found, 1201); // the input box's prompt
            texts.push_back(text ? Text(text) : "");
            // An action returning 0 posts no click.
            int button = action(find.found);
            if (button != 0)
                PostClick(find.found, button);
            previous = find.found;
            ++answered_;
        }
    });
}

// Also called by the destructor; after the first join joinable() is false, so a second call does
// nothing.
void BoxAnswerer::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

Win32Fixture::Win32Fixture(const std::string& language)
{
    namespace fs = std::filesystem;
    fs::copy(FsPath(QV_SOURCE_DIR "/runner/languages"), FsPath(folder.path + "runner/languages"),
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    fs::copy_file(FsPath(QV_SOURCE_DIR "/runner/config.ini"), FsPath(folder.path + "runner/config.ini"));
    // For "en" the file reads { "language" : "en" }.
    folder.Write("runner/config.user.json", "{ \"language\" : \"" + language + "\" }");
    sandbox.os.exePath = folder.path + "quorvel-panel.exe";
    // As the test program's manifest asks for no elevation: the folders' check warns and offers no safe form, so
    // no start-up question stands in the way of the windows' tests.
    sandbox.os.elevated = false;
    loadConfig = [] { LoadConfig(); };
    SetDialogs(&boxes);
}

Win32Fixture::~Win32Fixture()
{
    // The window goes first, then the queue is emptied without dispatching, so a leftover WM_QUIT
    // or paint message cannot reach the next test's window.
    window.reset();
    owner = nullptr;
    // A window the form closed ended the program's loop: nothing of it is left for the next test.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ;
}

void Win32Fixture::Open()
{
    window = std::make_unique<win32ui::MainWindow>(*form);
    owner = window->Handle();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(window->Start());
    WaitForWorkEnd(); // the start-up's commands
    PumpPending();
}

void Win32Fixture::ClickButton(const char* name)
{
    PressButton(name);
    WaitForWorkEnd();
}

void Win32Fixture::PressButton(const char* name)
{
    SendMessageW(Control(name), BM_CLICK, 0, 0);
}

void Win32Fixture::Command(const char* controlName)
{
    // lParam 0 and notification 0 make this look like a menu choice, not a control's notification.
    SendMessageW(Main(), WM_COMMAND, MAKEWPARAM(win32ui::CommandId(controlName), 0), 0);
    WaitForWorkEnd();
}

void Win32Fixture::PumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool Win32Fixture::PumpUntil(const std::function<bool()>& done)
{
    // Two minutes; done() is checked after each pump, so a condition already true returns without
    // waiting.
    const ULONGLONG bound = GetTickCount64() + 120000;
    for (;;) {
        PumpPending();
        if (done())
            return true;
        if (GetTickCount64() > bound)
            return false;
        // With no handles this only waits up to 10 ms or until input arrives for this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void Win32Fixture::WaitForWorkEnd()
{
    // Without a window there is no driver to ask, so nothing is awaited.
    if (window) {
        EXPECT_TRUE(PumpUntil([&] { return !window->Driver().Busy(); })) << "the work did not end";
    }
}

void Win32Fixture::Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The window's key handling gets each message first, as in the program's loop; a consumed
        // message is not dispatched again.
        if (window && window->TranslateKeys(&message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Fixture::PressKey(UINT key, bool ctrl, bool shift)
{
    // The modifiers as this thread's keyboard state, which the accelerators and dialog keys read.
    BYTE state[256] = {};
    // Read first so keys other than the two modifiers keep their state.
    GetKeyboardState(state);
    auto setModifiers = [&](bool down) {
        state[VK_CONTROL] = state[VK_LCONTROL] = (ctrl && down) ? 0x80 : 0;
        state[VK_SHIFT] = state[VK_LSHIFT] = (shift && down) ? 0x80 : 0;
        SetKeyboardState(state);
    };
    setModifiers(true);
    HWND target = GetFocus() ? GetFocus() : Main();
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, MAKELPARAM(1, scan));
    Pump();
    // The focus is read again: the key-down may have moved it, e.g. Enter on Run ends with the
    // focus on Stop.
    PostMessageW(GetFocus() ? GetFocus() : Main(), WM_KEYUP, key, MAKELPARAM(1, scan | KF_REPEAT | KF_UP));
    Pump();
    // Released so no later test sees Ctrl or Shift held.
    setModifiers(false);
}

std::string Win32Fixture::MenuText(const char* controlName) const
{
    wchar_t buffer[256] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = buffer;
    item.cch = std::size(buffer);
    // FALSE looks the item up by command id, not by position.
    if (!GetMenuItemInfoW(GetMenu(Main()), win32ui::CommandId(controlName), FALSE, &item))
        return "<none>";
    return win32::Narrow(buffer);
}

UINT Win32Fixture::MenuState(const char* controlName) const
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE;
    // A failed lookup leaves fState at 0, the zero-initialised value.
    GetMenuItemInfoW(GetMenu(Main()), win32ui::CommandId(controlName), FALSE, &item);
    return item.fState;
}

} // namespace qv::test
