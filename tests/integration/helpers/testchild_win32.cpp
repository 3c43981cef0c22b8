// A child process for the Windows runner's integration tests. The first argument picks what it does:
//   exit N       ends with exit code N
//   flood N      writes N bytes to standard output and N bytes to standard error, interleaved
//   forever      prints its process id, then sleeps (at most 60 s) without closing its output
//   hang         prints its process id, starts a copy of itself ("forever") that inherits the output, prints
//                the copy's process id, then sleeps (at most 60 s)
//   window       prints "flags=<STARTF bits> show=<wShowWindow>" from its start-up information
//   cwd          prints its working folder (UTF-8)
//   whoami       prints the full path of its own program file (UTF-8)
//   bytes HEX    writes the bytes given in hexadecimal
//   post HWND NAME  posts the registered window message NAME to the window HWND (a decimal number); ends with 0
//                when it was posted
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Write(const std::string& text)
{
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

std::string Utf8(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring OwnPath()
{
    std::wstring buf(32768, L'\0');
    buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    return buf;
}

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    std::wstring mode = argv[1];
    if (mode == L"exit" && argc > 2) {
        return _wtoi(argv[2]);
    } else if (mode == L"flood" && argc > 2) {
        long total = _wtol(argv[2]);
        std::string out(4096, 'o'), err(4096, 'e');
        for (long done = 0; done < total;) {
            DWORD n = static_cast<DWORD>(total - done < 4096 ? total - done : 4096);
            DWORD written = 0;
            if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), n, &written, nullptr))
                return 3;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), err.data(), n, &written, nullptr);
            done += n;
        }
    } else if (mode == L"forever") {
        Write(std::to_string(GetCurrentProcessId()) + "\n");
        Sleep(60000);
    } else if (mode == L"hang") {
        Write(std::to_string(GetCurrentProcessId()) + "\n");
        std::wstring line = L"\"" + OwnPath() + L"\" forever";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            return 4;
        Sleep(60000);
    } else if (mode == L"window") {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        GetStartupInfoW(&si);
        Write("flags=" + std::to_string(si.dwFlags & STARTF_USESHOWWINDOW) + " show=" +
              std::to_string(si.wShowWindow) + "\n");
    } else if (mode == L"cwd") {
        std::wstring buf(32768, L'\0');
        buf.resize(GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data()));
        Write(Utf8(buf) + "\n");
    } else if (mode == L"whoami") {
        Write(Utf8(OwnPath()) + "\n");
    } else if (mode == L"bytes" && argc > 2) {
        std::wstring hex = argv[2];
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::wcstol(hex.substr(i, 2).c_str(), nullptr, 16));
        Write(bytes);
    } else if (mode == L"post" && argc > 3) {
        // Another process's message to a window, as the desktop's taskbar sends its registered messages.
        auto window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[2], nullptr, 10)));
        UINT message = RegisterWindowMessageW(argv[3]);
        return message != 0 && PostMessageW(window, message, 0, 0) ? 0 : 1;
    } else {
        return 2;
    }
    return 0;
}
