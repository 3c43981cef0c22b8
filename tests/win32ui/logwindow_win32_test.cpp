// The Windows log window under Wine: opened from the Logs menu at the end of a long log, following the lines
// written to it, a line in the system's code page shown as text, Enter in the search box finding backwards, and
// Older Lines paging back, as the user sees it in the lines' box.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/win32/unicode.h"
#include "ui/win32/logwindow.h"
#include "ui/win32/resource.h"

namespace qv::test {
namespace {

// The lines' box's line n, as UTF-8.
std::string BoxLine(HWND memo, int n)
{
    wchar_t buffer[4096];
    buffer[0] = static_cast<wchar_t>(std::size(buffer) - 1);
    const LRESULT length = SendMessageW(memo, EM_GETLINE, n, reinterpret_cast<LPARAM>(buffer));
    return win32::Narrow(std::wstring_view(buffer, static_cast<std::size_t>(length)));
}

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::app);
    out << bytes;
}

TEST(Win32LogWindow, OpensAtTheEndFollowsFindsAndPagesBack)
{
    Win32Fixture f("en");
    f.Open();
    std::string text;
    for (int i = 1; i <= 5000; ++i)
        text += (i == 1234 ? "[core:error] AH00037: Symbolic link not allowed" : "line " + std::to_string(i)) + "\r\n";
    f.folder.Write("apache/logs/error.log", text);
    const std::string log = f.folder.path + "apache/logs/error.log";

    f.Command("MenuItemLogApacheError");
    win32ui::LogWindow& logs = f.window->LogViewWindow();
    ASSERT_TRUE(logs.Handle());
    ASSERT_TRUE(f.PumpUntil([&] { return IsWindowVisible(logs.Handle()) != FALSE; }));
    EXPECT_EQ(Text(logs.Handle()), "Log: Apache Error Log");
    HWND memo = logs.Control("MemoLog");
    const int last = logs.LineCount() - 1;
    EXPECT_EQ(BoxLine(memo, last), "line 5000");
    // The end is in view.
    RECT box;
    GetClientRect(memo, &box);
    const LRESULT lastVisible = SendMessageW(memo, EM_CHARFROMPOS, 0, MAKELPARAM(2, box.bottom - 2));
    EXPECT_EQ(HIWORD(lastVisible), last);

    // A line written to the log appears at the bottom, by the window's own timer; one in the system's code page
    // (made here by the system's own conversion) is shown as the text it stands for.
    Append(log, "written while shown\r\n");
    ASSERT_TRUE(f.PumpUntil([&] { return BoxLine(memo, logs.LineCount() - 1) == "written while shown"; }));
    const UINT codePage = GetACP();
    const std::wstring wide = codePage == 936 ? L"\u4e2d\u6587\u65e5\u5fd7" : L"caf\u00e9 r\u00e9sum\u00e9";
    if (codePage != CP_UTF8) {
        char bytes[64];
        BOOL lossy = FALSE;
        const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes, sizeof bytes,
                                          nullptr, &lossy);
        ASSERT_GT(n, 0);
        ASSERT_FALSE(lossy) << "code page " << codePage;
        Append(log, std::string(bytes, static_cast<std::size_t>(n)) + "\r\n");
        const std::string shown = win32::Narrow(wide);
        EXPECT_TRUE(f.PumpUntil([&] { return BoxLine(memo, logs.LineCount() - 1) == shown; }))
            << "code page " << codePage << ": " << BoxLine(memo, logs.LineCount() - 1);
    }

    // Typed in the search box, Enter: the line found is the box's top line.
    HWND edit = logs.Control("EditFind");
    SetFocus(edit);
    SetWindowTextW(edit, L"ah00037");
    f.PressKey(VK_RETURN);
    ASSERT_TRUE(
        f.PumpUntil([&] { return BoxLine(memo, logs.FirstVisibleLine()).find("AH00037") != std::string::npos; }));
    EXPECT_FALSE(Text(logs.Control("LabelStatus")).empty());

    // Older Lines: a page before the first shown, the box at the first of them.
    const std::string first = BoxLine(memo, 0);
    SendMessageW(logs.Control("ButtonOlder"), BM_CLICK, 0, 0);
    ASSERT_TRUE(f.PumpUntil([&] { return BoxLine(memo, 0) != first; }));
    EXPECT_EQ(BoxLine(memo, static_cast<int>(TLogViewForm::kPageLines)), first);
    EXPECT_EQ(logs.FirstVisibleLine(), 0);

    // Closed by its close box: the form is hidden, and so is the window.
    SendMessageW(logs.Handle(), WM_CLOSE, 0, 0);
    f.PumpPending();
    EXPECT_FALSE(f.form->LogView.Visible());
    EXPECT_FALSE(IsWindowVisible(logs.Handle()));
}

} // namespace
} // namespace qv::test
