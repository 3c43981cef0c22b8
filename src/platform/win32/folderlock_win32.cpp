/*
 * Keeps one holder at a time by an exclusive lock on the first byte of a lock file, and lets the
 * holder write a note naming itself into that file. Acquire stores the open handle in handle_;
 * Describe writes only while it is held; Release and the destructor close it, which drops the
 * lock.
 */
#include "platform/folderlock.h"

#include <windows.h>

#include <string>

#include "platform/win32/unicode.h"

namespace qv {

FolderLock::~FolderLock()
{
    Release();
}

// Any lock this object already holds is dropped first. With waitMs 120 the lock is tried at 0, 50,
// 100 and 150 ms before Busy; waitMs 0 gives one try. Errors other than a held lock give
// Unavailable.
FolderLock::Outcome FolderLock::Acquire(const std::string& path, int waitMs)
{
    Release();
    HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Outcome::Unavailable;
    for (int waited = 0;; waited += 50) {
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            handle_ = reinterpret_cast<long long>(file);
            return Outcome::Held;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            CloseHandle(file);
            return Outcome::Unavailable;
        }
        if (waited >= waitMs)
            break;
        Sleep(50);
    }
    CloseHandle(file);
    return Outcome::Busy;
}

void FolderLock::Describe(const std::string& holder)
{
    if (handle_ == kNone)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    const std::string text = " " + holder + " (process " + std::to_string(GetCurrentProcessId()) + ")";
    OVERLAPPED at{}; // from byte 0, which this handle holds locked
    DWORD written = 0;
    // The file is cut after the text, so a longer note from an earlier holder leaves nothing
    // behind.
    if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &at) && written == text.size()) {
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(text.size());
        if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
    }
}

void FolderLock::Release()
{
    if (handle_ == kNone)
        return;
    // Closing the handle ends its lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

} // namespace qv
