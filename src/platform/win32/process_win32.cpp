#include "platform/win32/process_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/cmdline.h"
#include "platform/utf8.h"
#include "platform/win32/unicode.h"

namespace qv::win32 {

namespace {

using Clock = std::chrono::steady_clock;

// The child's output is read in steps of this size, as the panel always did.
constexpr DWORD ReadStep = 2048;
// After the job was ended, how long to wait for the child to be gone before its exit status is read.
constexpr DWORD EndWaitMs = 5000;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void Reset(HANDLE h = nullptr)
    {
        if (h_)
            CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

private:
    HANDLE h_;
};

// Milliseconds left until a deadline, for the wait functions: INFINITE when there is no deadline.
class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : limited_(timeoutMs > 0), end_(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }
    DWORD Remaining() const
    {
        if (!limited_)
            return INFINITE;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<DWORD>(std::min<long long>(left, INFINITE - 1)) : 0;
    }

private:
    bool limited_;
    Clock::time_point end_;
};

std::mutex foldersMutex;
std::string systemFolderOverride;
std::string windowsFolderOverride;

using FolderQuery = UINT(WINAPI*)(LPWSTR, UINT);

std::string QueryFolder(FolderQuery query)
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        UINT n = query(buf.data(), static_cast<UINT>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return Narrow(buf);
        }
        buf.resize(n);
    }
}

std::string SystemFolder()
{
    std::lock_guard<std::mutex> lock(foldersMutex);
    return systemFolderOverride.empty() ? QueryFolder(GetSystemDirectoryW) : systemFolderOverride;
}

std::string WindowsFolder()
{
    std::lock_guard<std::mutex> lock(foldersMutex);
    return windowsFolderOverride.empty() ? QueryFolder(GetWindowsDirectoryW) : windowsFolderOverride;
}

// The program part of a command line as process creation reads it: up to the first blank or tab, or the text
// between a leading pair of double quotes.
std::string ProgramOf(std::string_view line)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos)
        return {};
    if (line[i] == '"') {
        std::size_t end = line.find('"', i + 1);
        return std::string(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    }
    std::size_t end = line.find_first_of(" \t", i);
    return std::string(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
}

// A pipe for the child's standard output: our end overlapped (so reading can be bounded in time), the child's
// end inheritable.
bool OutputPipe(Handle& readEnd, Handle& writeEnd)
{
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\quorvel-panel-" + Widen(std::to_string(GetCurrentProcessId())) + L"-" +
                        Widen(std::to_string(counter++)) + L"-" + Widen(std::to_string(GetTickCount64()));
    readEnd.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                   65536, 0, nullptr));
    if (!readEnd)
        return false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    writeEnd.Reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(writeEnd);
}

HANDLE OpenNul(DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// Reads the pipe to its end, or until the deadline. True when the end was reached.
bool ReadAll(HANDLE pipe, std::string& bytes, const Deadline& deadline)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return true;
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = event.Get();
        std::size_t at = bytes.size();
        bytes.resize(at + ReadStep);
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, bytes.data() + at, ReadStep, &got, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event.Get(), deadline.Remaining()) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &ov);
                GetOverlappedResult(pipe, &ov, &got, TRUE); // the buffer is ours again only after this
                bytes.resize(at + got);
                return false;
            }
            ok = GetOverlappedResult(pipe, &ov, &got, FALSE);
        }
        bytes.resize(at + (ok ? got : 0));
        if (!ok)
            return true; // ERROR_BROKEN_PIPE: every holder of the write end has closed it
    }
}

// The service tools (and schtasks) print their refusals ("System error 1072 has occurred.", access denied, ...) on standard
// error, and so do the servers' own service options ("httpd -k install", "mysqld --install": "(OS 1072)...",
// "Install/Remove of the Service Denied!"): for them it goes into the output pipe with standard output, so that
// the panel can tell the user why.
bool KeepsErrorOutput(const std::string& tool, const std::string& commandLine)
{
    auto endsWith = [&tool](const char* name) {
        const std::string suffix = name;
        return tool.size() >= suffix.size() && tool.compare(tool.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith("\\sc.exe") || endsWith("\\net.exe") || endsWith("\\schtasks.exe"))
        return true;
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    return (args.size() >= 3 && args[1] == "-k" && (args[2] == "install" || args[2] == "uninstall")) ||
           (args.size() >= 2 && (args[1] == "--install" || args[1] == "--remove"));
}

} // namespace

std::string SystemToolPath(const std::string& program)
{
    if (program.find_first_of("\\/:") != std::string::npos)
        return {};
    std::string name;
    for (char c : program)
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    if (name == "sc" || name == "net" || name == "ipconfig" || name == "cmd" || name == "schtasks")
        return SystemFolder() + "\\" + name + ".exe";
    if (name == "explorer")
        return WindowsFolder() + "\\explorer.exe";
    return {};
}

void SetSystemFolders(const std::string& systemFolder, const std::string& windowsFolder)
{
    std::lock_guard<std::mutex> lock(foldersMutex);
    systemFolderOverride = systemFolder;
    windowsFolderOverride = windowsFolder;
}

ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow, int timeoutMs)
{
    ProcessOutput out;
    auto fail = [&out](DWORD error) {
        out.startError = error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
        return out;
    };

    Handle readEnd;
    Handle writeEnd;
    if (!OutputPipe(readEnd, writeEnd))
        return fail(GetLastError());
    const std::string tool = SystemToolPath(ProgramOf(commandLine));
    const bool keepErrors = KeepsErrorOutput(tool, commandLine);
    Handle input(OpenNul(GENERIC_READ));
    Handle error(keepErrors ? nullptr : OpenNul(GENERIC_WRITE));
    if (!input || (!keepErrors && !error))
        return fail(GetLastError());

    // Exactly these handles reach the child, whatever else is inheritable in this process at the moment.
    HANDLE inherited[] = {input.Get(), writeEnd.Get(), error.Get()};
    const SIZE_T inheritedSize = keepErrors ? 2 * sizeof(HANDLE) : sizeof inherited;
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        return fail(GetLastError());
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } listGuard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, inheritedSize, nullptr,
                                   nullptr))
        return fail(GetLastError());

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = input.Get();
    si.StartupInfo.hStdOutput = writeEnd.Get();
    si.StartupInfo.hStdError = keepErrors ? writeEnd.Get() : error.Get();
    si.lpAttributeList = list;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    if (hideWindow) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }

    const std::wstring application = Widen(tool);
    std::wstring line = Widen(commandLine);
    std::vector<wchar_t> lineBuffer(line.begin(), line.end());
    lineBuffer.push_back(L'\0');
    const std::wstring folder = Widen(workDir);

    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(tool.empty() ? nullptr : application.c_str(), lineBuffer.data(), nullptr, nullptr, TRUE,
                        flags, nullptr, folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi))
        return fail(GetLastError());
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // The child and whatever it starts share one job, so the time limit can end all of them. Where the job
    // cannot be had (an outer job that allows no nesting), the time limit ends the child alone.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job && !AssignProcessToJobObject(job.Get(), process.Get()))
        job.Reset();
    ResumeThread(thread.Get());
    // Our copies go now, so the end of output is seen once the child and its descendants have closed theirs.
    writeEnd.Reset();
    input.Reset();
    error.Reset();

    Deadline deadline(timeoutMs);
    bool finished = ReadAll(readEnd.Get(), out.bytes, deadline);
    if (finished && WaitForSingleObject(process.Get(), deadline.Remaining()) != WAIT_OBJECT_0)
        finished = false;
    if (!finished) {
        out.timedOut = true;
        if (job)
            TerminateJobObject(job.Get(), TimedOutExitCode);
        else
            TerminateProcess(process.Get(), TimedOutExitCode);
        WaitForSingleObject(process.Get(), EndWaitMs);
    }
    DWORD code = 0;
    out.exitStatus = GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : -1;

    if (!IsValidUtf8(out.bytes))
        out.bytes = CodePageToUtf8(out.bytes, GetOEMCP());
    return out;
}

} // namespace qv::win32
