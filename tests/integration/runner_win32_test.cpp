// The Windows process, file and socket layer against real child processes, files and sockets. The child is
// qv_testchild.exe beside this test program (see helpers/testchild_win32.cpp).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/records.h"
#include "exec/runner.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/win32/ports_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/unicode.h"
#include "support/fakes.h"
#include "support/sockets.h"

namespace qv::test {
namespace {


std::string BinFolder()
{
    std::string exe = NativePlatform().ExecutablePath();
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

std::string Child()
{
    return "\"" + BinFolder() + "qv_testchild.exe\"";
}

ProcessOutput RunChild(const std::string& args, int timeoutMs = 30000, bool hide = true, const std::string& dir = "")
{
    return win32::RunProcess(Child() + " " + args, dir, hide, timeoutMs);
}

bool ProcessAlive(DWORD pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h)
        return false;
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

TEST(Win32Runner, ExitCodesComeFromTheProcess)
{
    for (int code : {0, 1, 3, 259, 1060}) {
        ProcessOutput out = RunChild("exit " + std::to_string(code));
        EXPECT_EQ(out.startError, 0);
        EXPECT_EQ(out.exitStatus, code) << code;
        EXPECT_FALSE(out.timedOut);
    }
}

TEST(Win32Runner, FiveMegabytesOfOutputAreReadWholeWithStandardErrorDiscarded)
{
    const long size = 5 * 1024 * 1024;
    ProcessOutput out = RunChild("flood " + std::to_string(size), 120000);
    EXPECT_EQ(out.exitStatus, 0);
    ASSERT_EQ(out.bytes.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(out.bytes.find('e'), std::string::npos);
}

TEST(Win32Runner, TimeLimitEndsTheChildAndEverythingItStarted)
{
    struct Case {
        std::string what, args;
        std::size_t pids;
    };
    for (const Case& c : {Case{"a child that never ends", "forever", 1},
                          Case{"a grandchild that keeps the output open", "hang", 2}}) {
        // The limit leaves a busy machine time to start the grandchild (a process start under Wine can take
        // seconds); the end must still come soon after it.
        // Without the limit the run would never return and the test would run into its own time limit.
        ProcessOutput out = RunChild(c.args, 8000);
        EXPECT_TRUE(out.timedOut) << c.what;
        EXPECT_EQ(out.exitStatus, win32::TimedOutExitCode) << c.what;
        std::vector<DWORD> pids;
        std::size_t at = 0;
        while (at < out.bytes.size()) {
            std::size_t end = out.bytes.find('\n', at);
            if (end == std::string::npos)
                break;
            pids.push_back(static_cast<DWORD>(std::stoul(out.bytes.substr(at, end - at))));
            at = end + 1;
        }
        ASSERT_EQ(pids.size(), c.pids) << c.what << ": " << out.bytes;
        for (DWORD pid : pids) {
            for (int i = 0; i < 300 && ProcessAlive(pid); ++i)
                Sleep(100);
            EXPECT_FALSE(ProcessAlive(pid)) << c.what << ": " << pid;
        }
    }
}

TEST(Win32Runner, HideWindowStartsTheChildHidden)
{
    EXPECT_EQ(RunChild("window", 30000, true).bytes, "flags=1 show=0\n"); // STARTF_USESHOWWINDOW, SW_HIDE
    EXPECT_EQ(RunChild("window", 30000, false).bytes.rfind("flags=0 ", 0), 0u);
}

TEST(Win32Runner, ChineseFolderAndProgramNames)
{
    TempDir dir("qvwin-");
    const std::string folder = dir.path() + "测试 目录\\";
    std::filesystem::create_directories(FsPath(folder));
    const std::string program = folder + "子程序.exe";
    std::filesystem::copy_file(FsPath(BinFolder() + "qv_testchild.exe"), FsPath(program));

    ProcessOutput who = win32::RunProcess("\"" + program + "\" whoami", folder, true, 30000);
    EXPECT_EQ(who.startError, 0);
    EXPECT_EQ(std::filesystem::equivalent(FsPath(who.bytes.substr(0, who.bytes.size() - 1)), FsPath(program)), true)
        << who.bytes;
    ProcessOutput cwd = win32::RunProcess("\"" + program + "\" cwd", folder, true, 30000);
    std::string expected = folder.substr(0, folder.size() - 1) + "\n";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(cwd.bytes, expected);

    const std::string file = folder + "设置.json";
    ASSERT_TRUE(WriteFileAtomic(file, "中文 text"));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(file, back));
    EXPECT_EQ(back, "中文 text");
    EXPECT_TRUE(FileExists(file));
}

TEST(Win32Runner, OutputInTheConsoleCodePageArrivesAsUtf8)
{
    // Valid UTF-8 passes unchanged; anything else is read in the console's (OEM) code page.
    EXPECT_EQ(RunChild("bytes E4B8ADE69687").bytes, "中文");
    const std::string oem = "\x82\xA0\xD6\xD0";
    EXPECT_EQ(RunChild("bytes 82A0D6D0").bytes, win32::CodePageToUtf8(oem, GetOEMCP()));
    // The conversion itself, for a Chinese Windows's code page.
    EXPECT_EQ(win32::CodePageToUtf8("\xD6\xD0\xCE\xC4 OK 1060", 936), "中文 OK 1060");
    EXPECT_EQ(win32::Narrow(win32::Widen("中文 ok")), "中文 ok");
}

TEST(Win32Runner, MissingProgramGivesTheWindowsErrorNumber)
{
    ProcessOutput out = win32::RunProcess("qv-no-such-program.exe --version", "", true, 5000);
    EXPECT_EQ(out.startError, ERROR_FILE_NOT_FOUND);
    Sandbox sb;
    SetOs(nullptr);
    try {
        ExecuteCommands("qv-no-such-program.exe --version", CommandWait::Yes, CommandWindow::Hidden);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Failed to execute qv-no-such-program.exe --version : 2");
    }
}

TEST(Win32Runner, MissingSideBySideRuntimeIsToldInWords)
{
    EXPECT_EQ(ClassifyStartError(ERROR_SXS_CANT_GEN_ACTCTX), StartErrorKind::RuntimeMissing);
    Sandbox sb;
    const std::string text = StartErrorText(CommandStartError("C:\\qv\\apache\\bin\\httpd.exe -v", 14001));
    EXPECT_EQ(text, "无法执行 C:\\qv\\apache\\bin\\httpd.exe：缺少它需要的 Visual C++ 运行库（系统错误 14001）。请安装该运行库后重试。");
}

TEST(Win32Runner, FiveHundredRunsLeaveNoHandleBehind)
{
    RunChild("exit 0"); // the first run sets up what stays for the process's life
    DWORD before = 0;
    GetProcessHandleCount(GetCurrentProcess(), &before);
    // Wine, rarely and on a busy machine, gives one of two wrong results that are its own and not the runner's: a
    // status of 0 for a child that ended otherwise (no start error, no time-out), and a start refused with
    // ERROR_INTERNAL_ERROR (1359) by its process creation (seen once in 500 runs under load). Either is tolerated
    // twice in all in the 500 runs, and printed; any other wrong result (another start error, a time-out, another
    // status: what a runner that loses the status or keeps a handle that delays the end of output would give)
    // fails at once, and so does a third of the known ones.
    const int knownSignatureBudget = 2;
    int knownSignature = 0;
    for (int i = 0; i < 500; ++i) {
        ProcessOutput out = RunChild("exit 7");
        const bool lostStatus = out.startError == 0 && !out.timedOut && out.exitStatus == 0;
        const bool refusedStart = out.startError == ERROR_INTERNAL_ERROR && !out.timedOut;
        if (lostStatus || refusedStart) {
            ++knownSignature;
            std::cout << "run " << i << " of \"exit 7\": "
                      << (lostStatus ? "status 0 (Wine's lost status" : "start error 1359 (Wine's refused start")
                      << ", " << knownSignature << " of " << knownSignatureBudget << " tolerated)" << std::endl;
            ASSERT_LE(knownSignature, knownSignatureBudget) << "run " << i;
            continue;
        }
        ASSERT_EQ(out.startError, 0) << "run " << i;
        ASSERT_FALSE(out.timedOut) << "run " << i;
        ASSERT_EQ(out.exitStatus, 7) << "run " << i;
    }
    DWORD after = 0;
    GetProcessHandleCount(GetCurrentProcess(), &after);
    EXPECT_LE(after, before + 10) << before << " -> " << after; // a leak would show as hundreds
}

// The service tools print their refusals on standard error: theirs is read with their output, in the order
// written; every other program's is discarded.
TEST(Win32Runner, ServiceToolsKeepTheirErrorOutput)
{
    TempDir systemDir("qvsys-");
    for (const char* tool : {"sc.exe", "net.exe", "ipconfig.exe"})
        std::filesystem::copy_file(FsPath(BinFolder() + "qv_testchild.exe"), FsPath(systemDir.path() + tool));
    win32::SetSystemFolders(systemDir.path().substr(0, systemDir.path().size() - 1), "");
    struct Case {
        std::string line, bytes;
    } cases[] = {
        {"net flood 5000",
         std::string(4096, 'o') + std::string(4096, 'e') + std::string(904, 'o') + std::string(904, 'e')},
        {"SC.EXE flood 3", "oooeee"},
        {"ipconfig flood 3", "ooo"},
        {Child() + " flood 3", "ooo"},
    };
    for (const Case& c : cases) {
        ProcessOutput out = win32::RunProcess(c.line, "", true, 30000);
        EXPECT_EQ(out.startError, 0) << c.line;
        EXPECT_EQ(out.exitStatus, 0) << c.line;
        EXPECT_EQ(out.bytes, c.bytes) << c.line;
    }
    win32::SetSystemFolders("", "");
}

TEST(Win32Runner, SystemToolsRunFromTheSystemFolderNotFromBesideThePanel)
{
    // The real folders: sc, net, ipconfig and cmd from the system folder, explorer from the Windows folder.
    wchar_t system[MAX_PATH];
    wchar_t windows[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(win32::SystemToolPath("sc"), win32::Narrow(system) + "\\sc.exe");
    EXPECT_EQ(win32::SystemToolPath("NET.EXE"), win32::Narrow(system) + "\\net.exe");
    EXPECT_EQ(win32::SystemToolPath("cmd.exe"), win32::Narrow(system) + "\\cmd.exe");
    EXPECT_EQ(win32::SystemToolPath("explorer"), win32::Narrow(windows) + "\\explorer.exe");
    EXPECT_EQ(win32::SystemToolPath("C:\\qv\\apache\\bin\\httpd.exe"), "");
    EXPECT_EQ(win32::SystemToolPath("php"), "");

    // A planted sc.exe in the working folder and beside the program is never the one that runs.
    TempDir planted("qvplant-");
    TempDir systemDir("qvsys-");
    std::filesystem::copy_file(FsPath(BinFolder() + "qv_testchild.exe"), FsPath(planted.path() + "sc.exe"));
    std::filesystem::copy_file(FsPath(BinFolder() + "qv_testchild.exe"), FsPath(BinFolder() + "sc.exe"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(FsPath(BinFolder() + "qv_testchild.exe"), FsPath(systemDir.path() + "sc.exe"));
    win32::SetSystemFolders(systemDir.path().substr(0, systemDir.path().size() - 1), "");
    ProcessOutput who = win32::RunProcess("sc whoami", planted.path(), true, 30000);
    win32::SetSystemFolders("", "");
    std::error_code ec;
    std::filesystem::remove(FsPath(BinFolder() + "sc.exe"), ec);
    ASSERT_EQ(who.startError, 0);
    EXPECT_TRUE(std::filesystem::equivalent(FsPath(who.bytes.substr(0, who.bytes.size() - 1)),
                                            FsPath(systemDir.path() + "sc.exe")))
        << who.bytes;
}

TEST(Win32Files, AtomicReplaceKeepsTheOldFileWhenItCannotBeReplaced)
{
    TempDir dir("qvwin-");
    const std::string file = dir.Write("config.user.json", "old");
    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    EXPECT_EQ(dir.Read("config.user.json"), "new");

    // A read-only file stays as it is, at once.
    SetFileAttributesW(win32::Widen(file).c_str(), FILE_ATTRIBUTE_READONLY);
    int error = 0;
    EXPECT_FALSE(WriteFileAtomic(file, "newer", &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(dir.Read("config.user.json"), "new");
    SetFileAttributesW(win32::Widen(file).c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder where the file should be, and a file in a folder that does not exist.
    std::filesystem::create_directories(FsPath(dir.path() + "folder"));
    EXPECT_FALSE(WriteFileAtomic(dir.path() + "folder", "x", &error));
    EXPECT_FALSE(WriteFileAtomic(dir.path() + "none\\file", "x", &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

    // Held open by another program without sharing for a moment: the replacement waits for it.
    HANDLE held = CreateFileW(win32::Widen(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(300);
        CloseHandle(held);
    });
    EXPECT_TRUE(WriteFileAtomic(file, "after the scanner"));
    release.join();
    EXPECT_EQ(dir.Read("config.user.json"), "after the scanner");

    // No temporary file is left behind by any of it.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(FsPath(dir.path())))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// An existing file is replaced in place and keeps what the user or an administrator set on it (here the
// attributes; its access list and owner go with it the same way); a missing file is made.
TEST(Win32Files, AtomicReplaceKeepsTheOldFilesAttributes)
{
    TempDir dir("qvwin-");
    const std::string made = dir.path() + "new.php";
    ASSERT_TRUE(WriteFileAtomic(made, "first"));
    EXPECT_EQ(dir.Read("new.php"), "first");

    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {{"hidden.php", FILE_ATTRIBUTE_HIDDEN},
                 {"system.php", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN},
                 {"plain.php", FILE_ATTRIBUTE_ARCHIVE}};
    for (const Case& c : cases) {
        const std::string file = dir.Write(c.name, "<?php $password = 'old';");
        const std::wstring wide = win32::Widen(file);
        ASSERT_TRUE(SetFileAttributesW(wide.c_str(), c.attributes)) << c.name;
        int error = 0;
        EXPECT_TRUE(WriteFileAtomic(file, "<?php $password = 'new';", &error)) << c.name << ": " << error;
        EXPECT_EQ(dir.Read(c.name), "<?php $password = 'new';") << c.name;
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        EXPECT_EQ(GetFileAttributesW(wide.c_str()) & kept, c.attributes & kept) << c.name;
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(FsPath(dir.path())))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4); // no temporary file left
}

// The port probe binds as Apache and MySQL bind on Windows: on the address the server binds (a port that another
// program holds on another address only is free for a server bound to 127.0.0.1), and without an exclusive
// socket, so that connections a server left in TIME_WAIT as it stopped do not count.
TEST(Win32Ports, ProbeBindsWhereAndAsTheServerBinds)
{
    Listener elsewhere("127.0.0.2");
    if (elsewhere.ok()) {
        EXPECT_EQ(win32::TryListenAt(elsewhere.port(), "127.0.0.1"), 0);
        EXPECT_EQ(win32::TryListenAt(elsewhere.port(), "127.0.0.2"), WSAEADDRINUSE);
    }
    EXPECT_EQ(win32::TryListenAt(80, "not an address"), 0);

    // A server that answered one request and stopped: it closed its side first, so the connection waits in
    // TIME_WAIT on the server's port.
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(server, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    closesocket(server);
    closesocket(accepted);
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0); // the server's end arrived
    closesocket(client);
    EXPECT_EQ(win32::TryListenAnyAddress(port, false), 0);
    EXPECT_EQ(win32::TryListenAt(port, "127.0.0.1"), 0);
}

TEST(Win32Files, ReadingRefusesWhatIsNotAFileOnDisk)
{
    TempDir dir("qvwin-");
    std::string bytes;
    int error = 0;
    EXPECT_FALSE(ReadWholeFile(dir.path() + "missing.ini", bytes, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ReadWholeFile(dir.path(), bytes, &error)); // a folder
    EXPECT_FALSE(ReadWholeFile("NUL", bytes, &error));      // a device
}

TEST(Win32Platform, ConnectLoopbackTellsAListeningPortFromAClosedOne)
{
    Listener taken;
    ASSERT_TRUE(taken.ok());
    bool socketError = true;
    EXPECT_TRUE(NativePlatform().ConnectLoopback(taken.port(), 2000, socketError));
    EXPECT_FALSE(socketError);
    const int port = taken.port();
    taken.Close();
    // A refused connection answers at once: with an hour's bound, one that waited would run into the test's own
    // time limit.
    EXPECT_FALSE(NativePlatform().ConnectLoopback(port, 3600000, socketError));
    EXPECT_FALSE(socketError);
}

TEST(Win32Platform, ShellLineProgramPathAndLocalTime)
{
    EXPECT_EQ(ShellCommandLine("start services.msc"), "cmd.exe /c \"start services.msc\"");
    std::string exe = NativePlatform().ExecutablePath();
    EXPECT_TRUE(std::filesystem::exists(FsPath(exe))) << exe;
    SYSTEMTIME local;
    GetLocalTime(&local);
    double now = NativePlatform().Now();
    double fraction = now - static_cast<long long>(now);
    double hours = local.wHour + local.wMinute / 60.0;
    EXPECT_NEAR(fraction * 24, hours, 0.05);
    EXPECT_GT(now, 46000.0); // after 2025
}

} // namespace
} // namespace qv::test
