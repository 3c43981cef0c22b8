// The cost of one line appended to the real Win32 message panel holding 10 lines and one holding 100,000, shown
// and hidden. A benchmark, not a test: it prints figures and judges nothing. It reuses the window tests' fixture
// (built beside test_win32ui in the win64 build) and runs on a display as they do:
//   cmake/wine-gui-run.sh build/win64/bin/qv_win_memo_bench.exe
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "win32ui/fixture.h"

namespace qv::test {
namespace {

TEST(Win32MemoBench, AppendCost)
{
    Win32Fixture f;
    f.Open();
    HWND memo = f.Control("MemoMessager");
    auto perLine = [&](int lines) {
        SetWindowTextW(memo, L"");
        std::wstring fill;
        for (int i = 0; i < lines; ++i)
            fill += L"\r\n正在启动...... line " + std::to_wstring(i);
        SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(fill.c_str()));
        const int appends = 20;
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        for (int i = 0; i < appends; ++i)
            AddMessage("restart apacheqv " + std::to_string(i));
        QueryPerformanceCounter(&end);
        return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
               appends;
    };
    // Shown, each change is also drawn on the display; hidden, only the control's own work is left.
    for (bool shown : {true, false}) {
        ShowWindow(f.Main(), shown ? SW_SHOWNORMAL : SW_HIDE);
        double small = perLine(10);
        double large = perLine(100000);
        std::printf("window %s: one line appended in %.0f us at 10 lines, %.0f us at 100000 lines (ratio %.2f)\n",
                    shown ? "shown" : "hidden", small, large, large / small);
    }
}

} // namespace
} // namespace qv::test

int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
