#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <mutex>

#include "platform/address.h"
#include "platform/loopbackprobe.h"
#include "platform/platform.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/desktopshell_win32.h"
#include "platform/win32/fileholders_win32.h"
#include "platform/win32/ports_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/unicode.h"

namespace qv {

namespace {

// Days from 1 January 1601 (the FILETIME epoch) to 30 December 1899 (day 0 of the panel's date values).
constexpr double FileTimeEpochDay = 109205.0;
constexpr double FileTimeTicksPerDay = 864000000000.0;

bool StartWinsock()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

std::mutex consoleCloseMutex;
std::function<void()> consoleCloseAction;

BOOL WINAPI ConsoleHandler(DWORD event)
{
    return win32::ConsoleControl(event);
}

} // namespace

void win32::SetConsoleCloseAction(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(consoleCloseMutex);
    consoleCloseAction = std::move(action);
}

int win32::ConsoleControl(unsigned long event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    if (event != CTRL_CLOSE_EVENT)
        return FALSE;
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(consoleCloseMutex);
        action = consoleCloseAction;
    }
    if (action)
        action();
    return TRUE; // the system ends the program now
}

namespace {

class Win32Platform final : public Platform {
public:
    ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                             int timeoutMs) override
    {
        return win32::RunProcess(commandLine, workDir, hideWindow, timeoutMs);
    }

    void SleepMs(int milliseconds) override
    {
        if (milliseconds > 0)
            Sleep(static_cast<DWORD>(milliseconds));
    }

    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override
    {
        return LoopbackAccepts(port, timeoutMs, socketError);
    }

    int TryListenAnyAddress(int port, bool ipv6) override
    {
        return StartWinsock() ? win32::TryListenAnyAddress(port, ipv6) : 0;
    }

    int TryListenAt(int port, const std::string& address) override
    {
        return StartWinsock() ? win32::TryListenAt(port, address) : 0;
    }

    PortHolderInfo FindPortHolder(int port) override { return win32::FindPortHolder(port); }

    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) override
    {
        return win32::FindFileHolders(files);
    }

    bool EndProcess(int pid, const std::string& program, int graceMs) override
    {
        return win32::EndProcess(pid, program, graceMs);
    }

    // win32::RunProcess keeps nothing shared between calls: each child gets its own pipe, job and handle list.
    bool ConcurrentProcesses() const override { return true; }

    // A web address goes to the user's default browser. The panel runs as administrator, and a browser started
    // by it would run so too (or refuse to): the desktop's own shell, which runs as the signed-in user, opens
    // the address instead. When the panel is not elevated, or that shell cannot be reached, the panel's own
    // shell call opens it. Anything but an http or https address is refused, so that no program is started.
    bool OpenAddress(const std::string& address) override
    {
        if (address.empty())
            return true;
        if (!IsWebAddress(address))
            return false;
        std::wstring wide = win32::Widen(address);
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        bool opened = win32::ProcessIsElevated() && win32::OpenThroughDesktopShell(wide);
        if (!opened) {
            // Above 32 is success; 32 and below is an error (no program is registered for the address, say).
            auto result = reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            opened = result > 32;
        }
        if (SUCCEEDED(com))
            CoUninitialize();
        return opened;
    }

    // A console window of its own, written in UTF-16 so that Chinese lines show as they are. When the standard
    // output is not a console (redirected to a file or a pipe), the text goes there as UTF-8.
    void ConsoleOpen() override
    {
        std::lock_guard<std::mutex> lock(consoleMutex_);
        if (console_)
            return;
        AllocConsole();
        // The console belongs to the panel: closing its window would end the panel with it (the system ends
        // the process after any handler of the close event returns), and Ctrl+C in it would end the panel too.
        // So the window's close command is taken away, and Ctrl+C and Ctrl+Break are ignored; the console
        // closes with the panel. A console hosted by a terminal program instead of the system's console window
        // may still offer a close button: that close runs the program's close action (the panel saves the
        // user's choices) before the system ends the panel (ConsoleControl).
        SetConsoleCtrlHandler(ConsoleHandler, TRUE);
        if (HWND window = GetConsoleWindow())
            if (HMENU menu = GetSystemMenu(window, FALSE))
                DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
        HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        console_ = out == INVALID_HANDLE_VALUE ? nullptr : out;
    }

    void ConsoleWrite(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(consoleMutex_);
        HANDLE target = console_ ? console_ : GetStdHandle(STD_OUTPUT_HANDLE);
        if (!target || target == INVALID_HANDLE_VALUE)
            return;
        DWORD mode = 0;
        if (GetConsoleMode(target, &mode)) {
            std::wstring wide = win32::Widen(text);
            DWORD done = 0;
            WriteConsoleW(target, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        } else {
            DWORD done = 0;
            WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        }
    }

    // Long paths included: the buffer grows until the whole name fits.
    std::string ExecutablePath() override
    {
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0)
                return {};
            if (n < buf.size()) {
                buf.resize(n);
                return win32::Narrow(buf);
            }
            if (buf.size() >= 32768)
                return {};
            buf.resize(buf.size() * 2);
        }
    }

    double Now() override
    {
        SYSTEMTIME local;
        GetLocalTime(&local);
        FILETIME ft;
        if (!SystemTimeToFileTime(&local, &ft))
            return 0;
        ULARGE_INTEGER ticks;
        ticks.LowPart = ft.dwLowDateTime;
        ticks.HighPart = ft.dwHighDateTime;
        return static_cast<double>(ticks.QuadPart) / FileTimeTicksPerDay - FileTimeEpochDay;
    }

    bool Elevated() override { return win32::ProcessIsElevated(); }

private:
    std::mutex consoleMutex_;
    HANDLE console_ = nullptr;
};

} // namespace

Platform& NativePlatform()
{
    static Win32Platform instance;
    return instance;
}

std::string ShellCommandLine(const std::string& commandLine)
{
    return "cmd.exe /c \"" + commandLine + "\"";
}

StartErrorKind ClassifyStartError(int error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return StartErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
        return StartErrorKind::AccessDenied;
    case ERROR_SXS_CANT_GEN_ACTCTX:
        return StartErrorKind::RuntimeMissing;
    default:
        break;
    }
    // The loader's statuses (ntstatus.h, which does not go together with windows.h).
    constexpr DWORD kDllNotFound = 0xC0000135;
    constexpr DWORD kEntryPointNotFound = 0xC0000139;
    constexpr DWORD kInvalidImageFormat = 0xC000007B;
    switch (static_cast<DWORD>(error)) {
    case kDllNotFound:
        return StartErrorKind::DllMissing;
    case kEntryPointNotFound:
        return StartErrorKind::DllTooOld;
    case kInvalidImageFormat:
        return StartErrorKind::DllWrongArchitecture;
    default:
        return StartErrorKind::Other;
    }
}

bool LoaderRefused(int exitStatus)
{
    switch (ClassifyStartError(exitStatus)) {
    case StartErrorKind::DllMissing:
    case StartErrorKind::DllTooOld:
    case StartErrorKind::DllWrongArchitecture:
        return true;
    default:
        return false;
    }
}

} // namespace qv
