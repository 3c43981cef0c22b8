// What a Windows user notices around the window: the first trip to the notification area is explained once,
// the dialogs follow a DPI change, the text follows the user's text size, and a closed debug console does not
// lose the user's choices.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/dialogs.h"
#include "core/records.h"
#include "platform/win32/console_win32.h"
#include "ui/win32/display.h"
#include "ui/win32/resource.h"
#include "win32ui/fixture.h"

namespace qv::test {
namespace {

int FontHeight(HWND control)
{
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (!font || !GetObjectW(font, sizeof logFont, &logFont))
        return 0;
    return std::abs(static_cast<int>(logFont.lfHeight));
}

int Width(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect.right - rect.left;
}

// The first minimise to the notification area says once, per user, where the window went (a new icon may sit in
// the overflow); the choice is kept in the user's settings, so a user who has seen it never sees it again.
TEST(Win32MainWindow, FirstTripToTheTraySaysWhereTheIconIsOncePerUser)
{
    for (const bool seenBefore : {false, true}) {
        SCOPED_TRACE(seenBefore ? "seen in an earlier session" : "first time");
        Win32Fixture f;
        if (seenBefore)
            f.folder.Write("runner/config.user.json", R"({ "language" : "zh_cn", "TrayNoticeShown" : true })");
        f.Open();
        HWND main = f.Main();
        ShowWindow(main, SW_MINIMIZE);
        ASSERT_EQ(f.form->State(), WindowState::Minimized);
        const TMainForm::TrayBalloon balloon = f.form->Balloon();
        if (seenBefore) {
            EXPECT_EQ(balloon.serial, 0);
            continue;
        }
        EXPECT_EQ(balloon.serial, 1);
        EXPECT_FALSE(balloon.warning);
        EXPECT_NE(balloon.text.find("通知区域"), std::string::npos) << balloon.text;
        EXPECT_NE(balloon.text.find("隐藏的图标"), std::string::npos) << balloon.text;
        // Saved at once: the program may end without a close.
        const std::string saved = ReadFileText(f.folder.path + "runner/config.user.json");
        const size_t key = saved.find("\"TrayNoticeShown\"");
        ASSERT_NE(key, std::string::npos) << saved;
        const std::string member = saved.substr(key, saved.find_first_of(",}\n", key) - key);
        EXPECT_NE(member.find("true"), std::string::npos) << saved;

        // Back and to the tray again: no second balloon.
        SendMessageW(main, WM_APP_TRAY, 0, MAKELPARAM(NIN_SELECT, 1));
        ASSERT_EQ(f.form->State(), WindowState::Normal);
        ShowWindow(main, SW_MINIMIZE);
        EXPECT_EQ(f.form->Balloon().serial, 1);
    }
}

// Moved to a monitor of twice the DPI (the message the system sends): the port dialog's and the input box's
// font and controls grow with it, and the dialog with them.
TEST(Win32MainWindow, PortDialogAndInputBoxFollowADpiChange)
{
    Win32Fixture f;
    f.Open();
    struct Seen {
        int fontBefore = 0, fontAfter = 0;
        int controlBefore = 0, controlAfter = 0;
        int dialogBefore = 0, dialogAfter = 0;
    };
    auto doubleDpi = [](HWND dialog, int controlId, Seen& seen) {
        HWND control = GetDlgItem(dialog, controlId);
        seen.fontBefore = FontHeight(control);
        seen.controlBefore = Width(control);
        seen.dialogBefore = Width(dialog);
        const int dpi = 2 * win32ui::WindowDpi(dialog);
        RECT suggested{};
        GetWindowRect(dialog, &suggested);
        SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        seen.fontAfter = FontHeight(control);
        seen.controlAfter = Width(control);
        seen.dialogAfter = Width(dialog);
    };
    Seen port, input;
    {
        BoxAnswerer box({[&](HWND dialog) {
            doubleDpi(dialog, IDC_EDIT1, port);
            return IDCANCEL;
        }});
        f.Command("MenuItem2");
        box.Wait();
        ASSERT_EQ(box.Answered(), 1u);
    }
    {
        BoxAnswerer box({[&](HWND dialog) {
            doubleDpi(dialog, IDC_INPUTEDIT, input);
            return IDCANCEL;
        }});
        std::string value;
        EXPECT_FALSE(Ui().InputQuery("执行命令", "命令：", value));
        box.Wait();
        ASSERT_EQ(box.Answered(), 1u);
    }
    for (const Seen* seen : {&port, &input}) {
        SCOPED_TRACE(seen == &port ? "port dialog" : "input box");
        ASSERT_GT(seen->fontBefore, 0);
        EXPECT_NEAR(seen->fontAfter, 2 * seen->fontBefore, 2);
        EXPECT_NEAR(seen->controlAfter, 2 * seen->controlBefore, 2);
        EXPECT_GT(seen->dialogAfter, seen->dialogBefore * 3 / 2); // the frame's borders do not double
    }
}

// "Make text bigger": the window's texts and controls grow with the user's text size, read again when the
// settings change; a value outside the setting's 100 to 225 counts as the usual size. The registry's value is
// read as the setting writes it.
TEST(Win32MainWindow, TextFollowsTheUsersTextSize)
{
    static int percent = 100;
    struct ReaderBack {
        ~ReaderBack()
        {
            win32ui::SetTextScaleReader(nullptr);
            RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor");
            win32ui::RefreshTextScale();
        }
    } readerBack;
    win32ui::SetTextScaleReader([] { return percent; });
    Win32Fixture f;
    f.Open();
    HWND main = f.Main();
    HWND run = f.Control("ButtonRun");
    HWND panel = f.Control("MemoMessager");
    const int buttonFont = FontHeight(run), panelFont = FontHeight(panel), buttonWidth = Width(run);
    ASSERT_GT(buttonFont, 0);

    struct Case {
        int percent;
        int expectedPercent;
    };
    for (const Case& c : {Case{150, 150}, Case{300, 100}, Case{225, 225}, Case{100, 100}}) {
        SCOPED_TRACE(c.percent);
        percent = c.percent;
        SendMessageW(main, WM_SETTINGCHANGE, 0, 0);
        EXPECT_EQ(win32ui::TextScale(), c.expectedPercent);
        EXPECT_NEAR(FontHeight(run), buttonFont * c.expectedPercent / 100, 1);
        EXPECT_NEAR(FontHeight(panel), panelFont * c.expectedPercent / 100, 1);
        EXPECT_NEAR(Width(run), buttonWidth * c.expectedPercent / 100, 2);
    }

    win32ui::SetTextScaleReader(nullptr);
    const DWORD value = 125;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", REG_DWORD,
                              &value, sizeof value),
              ERROR_SUCCESS);
    SendMessageW(main, WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(win32ui::TextScale(), 125);
    EXPECT_NEAR(FontHeight(run), buttonFont * 125 / 100, 1);
}

// The debug console closed (its close box, a terminal host's tab): the system ends the program once the handler
// returns. The handler, called on a thread of its own as the system calls it, has the window save the user's
// choices first; Ctrl+C and Ctrl+Break end nothing and save nothing; and a window that does not answer still lets
// the handler return within its budget.
TEST(Win32MainWindow, ClosedDebugConsoleSavesTheChoicesBeforeTheProgramEnds)
{
    Win32Fixture f;
    f.Open();
    const std::string settings = f.folder.path + "runner/config.user.json";
    UserConfiguration.ApachePort = 8123; // chosen, not saved yet

    for (DWORD ignored : {static_cast<DWORD>(CTRL_C_EVENT), static_cast<DWORD>(CTRL_BREAK_EVENT)})
        EXPECT_EQ(win32::ConsoleControl(ignored), TRUE);
    Win32Fixture::PumpPending();
    EXPECT_EQ(ReadFileText(settings).find("8123"), std::string::npos);

    auto close = std::async(std::launch::async, [] { return win32::ConsoleControl(CTRL_CLOSE_EVENT); });
    EXPECT_TRUE(Win32Fixture::PumpUntil(
        [&] { return close.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(close.get(), TRUE);
    EXPECT_NE(ReadFileText(settings).find("8123"), std::string::npos);
    EXPECT_TRUE(IsWindow(f.Main())); // the system, not the panel, ends the program

    // This thread runs no messages meanwhile: the handler gives up waiting for the window within its budget.
    auto unanswered = std::async(std::launch::async, [] { return win32::ConsoleControl(CTRL_CLOSE_EVENT); });
    ASSERT_EQ(unanswered.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(unanswered.get(), TRUE);
    Win32Fixture::PumpPending();
}

} // namespace
} // namespace qv::test
