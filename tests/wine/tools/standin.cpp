#include "standin.h"

#include <cstdlib>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win32/unicode.h"

namespace qv::standin {

namespace {

std::wstring StateFolder()
{
    wchar_t buf[32768];
    // n is 0 when the variable is unset, and at least the buffer size when the value does not fit,
    // so both cases fall back to the program's own folder.
    DWORD n = GetEnvironmentVariableW(L"QV_STANDIN_STATE", buf, 32768);
    if (n > 0 && n < 32768)
        return std::wstring(buf, n);
    std::wstring self = win32::Widen(ProgramPath());
    // Cut at the last backslash or slash, so "C:\t\sc.exe" gives "C:\t".
    return self.substr(0, self.find_last_of(L"\\/"));
}

std::wstring StateFile(const std::string& name)
{
    std::wstring lower = win32::Widen(name);
    // Lower-cased so that "MySQLqv" and "mysqlqv" both name "mysqlqv.service".
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return StateFolder() + L"\\" + lower + L".service";
}

void Write(DWORD which, const std::string& text)
{
    std::wstring wide = win32::Widen(text);
    std::string bytes;
    if (!wide.empty()) {
        // The first call, with no buffer, only measures the bytes needed and the second fills
        // them; empty text skips both and writes zero bytes.
        int n =
            WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        bytes.resize(n);
        WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

std::vector<std::string> Arguments()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 to skip the program's own name; if the split fails, argv is null and the list
    // stays empty.
    for (int i = 1; argv && i < count; ++i)
        args.push_back(win32::Narrow(argv[i]));
    LocalFree(argv);
    return args;
}

std::string ProgramPath()
{
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // n is the path's length without its terminator, so the resize drops the unused zeros.
    buf.resize(n);
    return win32::Narrow(buf);
}

bool ChineseSystem()
{
    return GetUserDefaultUILanguage() == MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

void Out(const std::string& text)
{
    Write(STD_OUTPUT_HANDLE, text);
}

void Err(const std::string& text)
{
    Write(STD_ERROR_HANDLE, text);
}

std::optional<Service> Load(const std::string& name)
{
    std::ifstream in(std::filesystem::path(StateFile(name)), std::ios::binary);
    if (!in)
        return std::nullopt;
    Service s;
    std::string line;
    // Lines without '=' and unknown keys are skipped, and a repeated key keeps its last value; a
    // missing "exit" line leaves exitCode at -1.
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "name")
            s.name = value;
        else if (key == "state")
            s.state = value;
        else if (key == "binary")
            s.binary = value;
        else if (key == "delete")
            s.deletePending = value == "pending";
        else if (key == "exit")
            s.exitCode = std::atoi(value.c_str());
        else if (key == "held")
            s.held = value == "yes";
        else if (key == "failure")
            s.failure = value;
        else if (key == "account")
            s.account = value;
    }
    // A file with no "name" line takes the name it was asked for.
    if (s.name.empty())
        s.name = name;
    return s;
}

bool Save(const Service& s)
{
    // Written beside and renamed over the old file: a query running at the same time reads the old state or the
    // new one, never a file cut short.
    const std::wstring file = StateFile(s.name);
    // The process id in the temporary name keeps two processes saving the same service from
    // writing one temporary file.
    const std::wstring temporary = file + L".tmp" + std::to_wstring(GetCurrentProcessId());
    {
        std::ofstream out(std::filesystem::path(temporary), std::ios::binary | std::ios::trunc);
        out << "name=" << s.name << "\nstate=" << s.state << "\nbinary=" << s.binary << "\n";
        if (s.deletePending)
            out << "delete=pending\n";
        if (s.held)
            out << "held=yes\n";
        // -1 is written as no line at all, which Load reads back as -1.
        if (s.exitCode >= 0)
            out << "exit=" << s.exitCode << "\n";
        if (!s.failure.empty())
            out << "failure=" << s.failure << "\n";
        if (!s.account.empty())
            out << "account=" << s.account << "\n";
        // On a failed write, false is returned before the rename, so the old record stays in
        // place.
        if (!out.flush())
            return false;
    }
    return MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::string StatePath(const std::string& fileName)
{
    return win32::Narrow(StateFolder() + L"\\" + win32::Widen(fileName));
}

void Remove(const std::string& name)
{
    DeleteFileW(StateFile(name).c_str());
}

bool ProgramOfLineExists(const std::string& commandLine)
{
    std::string program;
    // A quoted line yields the text up to the next quote, e.g. "\"C:\a b\httpd.exe\" -k
    // runservice" gives C:\a b\httpd.exe; an unquoted one yields everything before the first
    // space.
    if (!commandLine.empty() && commandLine[0] == '"')
        program = commandLine.substr(1, commandLine.find('"', 1) - 1);
    else
        program = commandLine.substr(0, commandLine.find(' '));
    DWORD attributes = GetFileAttributesW(win32::Widen(program).c_str());
    // A directory at that path counts as no program.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace qv::standin
