#include "ui/win32/singleinstance.h"

#include <string>

#include <windows.h>

#include <cstdio>

#include "core/fnv.h"
#include "platform/win32/unicode.h"

namespace qv::win32ui {

namespace {

constexpr wchar_t kFolderProperty[] = L"QuorvelPanelFolder";
constexpr wchar_t kWindowClass[] = L"QuorvelPanelMainWindow";

struct Search {
    HANDLE key;
    HWND found = nullptr;
};

BOOL CALLBACK FindMarked(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (lstrcmpW(cls, kWindowClass) == 0 && GetPropW(window, kFolderProperty) == search->key) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HANDLE PropertyValue(const std::string& programFolder)
{
    // Never zero: a window without the mark reads as zero.
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(FolderKey(programFolder)) | 1);
}

} // namespace

unsigned long long FolderKey(const std::string& programFolder)
{
    std::wstring folder = win32::Widen(programFolder);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    for (wchar_t& c : folder)
        if (c == L'/')
            c = L'\\';
    if (!folder.empty())
        CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    // FNV-1a over the UTF-16 units, from the basis the mark has always had (a digit short of the usual one): the
    // same folder must give the same mark to an older panel as to this one.
    return Fnv1a<unsigned long long>(folder, 1469598103934665603ull);
}

SingleInstance::SingleInstance(const std::string& programFolder)
{
    // A mutex name may hold no backslash: the folder goes in as its mark. Local: the panels of one sign-in.
    // The mark in 16 hexadecimal digits, written by hand: a wide printf would bring its whole formatter along.
    std::wstring name = L"Local\\QuorvelPanel-";
    const unsigned long long key = FolderKey(programFolder);
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[(key >> shift) & 0xF];
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
}

SingleInstance::~SingleInstance()
{
    if (mutex_)
        CloseHandle(mutex_);
}

void MarkWindow(HWND__* window, const std::string& programFolder)
{
    SetPropW(window, kFolderProperty, PropertyValue(programFolder));
    // Both panels run as administrator; the message is let in all the same, should one not.
    ChangeWindowMessageFilterEx(window, ActivateMessage(), MSGFLT_ALLOW, nullptr);
}

unsigned ActivateMessage()
{
    static const UINT message = RegisterWindowMessageW(L"QuorvelPanelActivate");
    return message;
}

bool ActivateFirstInstance(const std::string& programFolder, int waitMs)
{
    Search search{PropertyValue(programFolder)};
    for (int waited = 0;; waited += 100) {
        EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&search));
        if (search.found || waited >= waitMs)
            break;
        Sleep(100);
    }
    if (!search.found)
        return false;
    // This process was just started by the user and may bring a window to the front; the first panel may not
    // on its own: it is allowed to.
    DWORD process = 0;
    GetWindowThreadProcessId(search.found, &process);
    AllowSetForegroundWindow(process);
    return PostMessageW(search.found, ActivateMessage(), 0, 0) != FALSE;
}

} // namespace qv::win32ui
