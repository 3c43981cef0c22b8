// Which processes have a file open (the Restart Manager's list of a file's users) and ending one of them.
#include <windows.h>
// after windows.h, whose types it uses
#include <restartmanager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/fileholders_win32.h"
#include "platform/win32/ports_win32.h"
#include "platform/win32/unicode.h"

namespace qv::win32 {

namespace {

// The Restart Manager, loaded from the system folder when first asked: an import of the program would be looked
// for in the program's folder first, and it is needed only when a start finds its files held.
struct RestartManager {
    decltype(&RmStartSession) start = nullptr;
    decltype(&RmRegisterResources) registerResources = nullptr;
    decltype(&RmGetList) getList = nullptr;
    decltype(&RmEndSession) end = nullptr;
    bool Loaded() const { return start && registerResources && getList && end; }
};

const RestartManager& Rm()
{
    static const RestartManager rm = [] {
        RestartManager f;
        if (HMODULE dll = LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            f.start = reinterpret_cast<decltype(&RmStartSession)>(
                reinterpret_cast<void*>(GetProcAddress(dll, "RmStartSession")));
            f.registerResources = reinterpret_cast<decltype(&RmRegisterResources)>(
                reinterpret_cast<void*>(GetProcAddress(dll, "RmRegisterResources")));
            f.getList =
                reinterpret_cast<decltype(&RmGetList)>(reinterpret_cast<void*>(GetProcAddress(dll, "RmGetList")));
            f.end = reinterpret_cast<decltype(&RmEndSession)>(
                reinterpret_cast<void*>(GetProcAddress(dll, "RmEndSession")));
        }
        return f;
    }();
    return rm;
}

} // namespace

std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files)
{
    std::vector<PortHolderInfo> holders;
    std::vector<std::wstring> wide;
    for (const std::string& file : files)
        if (GetFileAttributesW(Widen(file).c_str()) != INVALID_FILE_ATTRIBUTES)
            wide.push_back(Widen(file));
    const RestartManager& rm = Rm();
    if (wide.empty() || !rm.Loaded())
        return holders;
    std::vector<LPCWSTR> names;
    for (const std::wstring& name : wide)
        names.push_back(name.c_str());
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (rm.start(&session, 0, key) != ERROR_SUCCESS)
        return holders;
    std::vector<RM_PROCESS_INFO> list;
    if (rm.registerResources(session, static_cast<UINT>(names.size()), names.data(), 0, nullptr, 0, nullptr) ==
        ERROR_SUCCESS) {
        // The list may grow between the two calls: asked again a few times with the size it said.
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        for (int tries = 0; tries < 4; ++tries) {
            list.resize(count);
            const DWORD result = rm.getList(session, &needed, &count, list.empty() ? nullptr : list.data(), &reasons);
            if (result == ERROR_SUCCESS) {
                list.resize(count);
                break;
            }
            if (result != ERROR_MORE_DATA) {
                list.clear();
                break;
            }
            count = needed;
        }
    }
    rm.end(session);
    const DWORD self = GetCurrentProcessId();
    for (const RM_PROCESS_INFO& process : list) {
        const DWORD pid = process.Process.dwProcessId;
        if (pid == self || std::any_of(holders.begin(), holders.end(),
                                       [&](const PortHolderInfo& h) { return h.pid == static_cast<int>(pid); }))
            continue;
        PortHolderInfo holder;
        holder.kind = PortHolderInfo::Kind::Process;
        holder.pid = static_cast<int>(pid);
        holder.program = ProgramOfProcess(pid);
        holders.push_back(holder);
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolderInfo& a, const PortHolderInfo& b) { return a.pid < b.pid; });
    return holders;
}

bool EndProcess(int pid, const std::string& program, int graceMs)
{
    if (pid <= 0 || static_cast<DWORD>(pid) == GetCurrentProcessId())
        return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process: gone already
    // The handle holds the process: a pid reused after this check cannot be reached through it.
    bool gone = false;
    if (ProgramOfProcess(static_cast<DWORD>(pid)) == program && TerminateProcess(process, 1))
        gone = WaitForSingleObject(process, static_cast<DWORD>(graceMs)) == WAIT_OBJECT_0;
    else
        gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

} // namespace qv::win32
