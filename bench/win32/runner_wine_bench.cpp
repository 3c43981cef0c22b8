// The command runner's cost over a bare CreateProcessW + wait of the same trivial program, side by side in one
// run (interleaved, so that both see the same load). Built in the Windows x86_64 build, run under Wine:
//   cmake/wine-run.sh build/win64/bin/qv_win_runner_bench.exe [iterations]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/records.h"
#include "exec/runner.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double BareRun(const std::wstring& line)
{
    auto start = Clock::now();
    std::wstring buffer = line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
        std::exit(1);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double RunnerRun(const std::string& line)
{
    auto start = Clock::now();
    qv::ExecuteCommands(line, qv::CommandWait::No, qv::CommandWindow::Hidden);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int iterations = argc > 1 ? std::atoi(argv[1]) : 40;
    std::string exe = qv::NativePlatform().ExecutablePath();
    std::string child = "\"" + exe.substr(0, exe.find_last_of("\\/") + 1) + "qv_testchild.exe\" exit 0";
    std::wstring wideChild(child.begin(), child.end()); // the build folder's path is ASCII
    qv::OsEnvironment.Location = "";

    BareRun(wideChild); // warm-up
    RunnerRun(child);
    std::vector<double> bare, runner;
    for (int i = 0; i < iterations; ++i) {
        bare.push_back(BareRun(wideChild));
        runner.push_back(RunnerRun(child));
    }
    double b = Median(bare);
    double r = Median(runner);
    std::printf("iterations %d\nbare CreateProcessW + wait  median %.2f ms\nExecuteCommands             median %.2f ms\n"
                "ratio %.3f\n",
                iterations, b, r, r / b);
    return 0;
}
