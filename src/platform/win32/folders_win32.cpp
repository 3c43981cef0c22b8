#include "platform/folders.h"
#include "platform/heldretry.h"

#include <windows.h>

#include "platform/win32/unicode.h"

namespace qv {

namespace {

void SetError(int* errorCode, DWORD value)
{
    if (errorCode)
        *errorCode = static_cast<int>(value);
}

std::wstring Trimmed(const std::string& path)
{
    std::wstring wide = win32::Widen(path);
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':')
        wide.pop_back();
    return wide;
}

bool IsDot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Calls each(entry) for every entry of folder; false (with the error in GetLastError) when the folder cannot be
// read or each says stop.
template <typename Each> bool ForEachEntry(const std::wstring& folder, Each each)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        if (IsDot(data.cFileName))
            continue;
        if (!each(data)) {
            ok = false;
            break;
        }
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (ok && error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        return false;
    }
    SetLastError(error);
    return ok;
}

bool Measure(const std::wstring& folder, long long limit, FolderTotal& total)
{
    return ForEachEntry(folder,
                        [&](const WIN32_FIND_DATAW& data) {
                            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                                return true;
                            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                                if (!Measure(folder + L"\\" + data.cFileName, limit, total))
                                    return false;
                            } else {
                                total.bytes += (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                                ++total.files;
                            }
                            if (limit >= 0 && total.bytes > limit) {
                                total.overLimit = true;
                                SetLastError(ERROR_NO_MORE_FILES);
                                return false; // ends the walk; Measure's caller reads overLimit
                            }
                            return true;
                        }) ||
           total.overLimit;
}

bool FlushFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = FlushFileBuffers(h) != 0;
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return ok;
}

bool CopyTree(const std::wstring& from, const std::wstring& to)
{
    if (!CreateDirectoryW(to.c_str(), nullptr))
        return false;
    return ForEachEntry(from, [&](const WIN32_FIND_DATAW& data) {
        // Links and junctions have no place in a data folder and are not copied (nor followed).
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
        const std::wstring source = from + L"\\" + data.cFileName;
        const std::wstring target = to + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return CopyTree(source, target);
        // CopyFileW keeps the attributes and times; a read-only copy cannot be flushed, so it is flushed first.
        if (!CopyFileW(source.c_str(), target.c_str(), TRUE))
            return false;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesW(target.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            const bool flushed = FlushFile(target);
            SetFileAttributesW(target.c_str(), data.dwFileAttributes);
            return flushed;
        }
        return FlushFile(target);
    });
}

// What a program that holds a file for a moment answers: sharing and lock violations, and access denied (a file
// opened without delete sharing, one with a delete pending, a folder that is some process's current folder).
bool HeldByAnother(int error)
{
    const DWORD e = static_cast<DWORD>(error);
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED;
}

void PauseMs(int ms)
{
    Sleep(static_cast<DWORD>(ms));
}

bool RemoveTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != 0;
    // A junction or a folder link is removed itself, never what it points to.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !ForEachEntry(path, [&](const WIN32_FIND_DATAW& data) { return RemoveTree(path + L"\\" + data.cFileName); }))
        return false;
    return RemoveDirectoryW(path.c_str()) != 0;
}

} // namespace

PathKind KindOfPath(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Trimmed(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

bool MeasureFolder(const std::string& folder, long long limit, FolderTotal& total, int* errorCode)
{
    total = {};
    if (Measure(Trimmed(folder), limit, total))
        return true;
    SetError(errorCode, GetLastError());
    return false;
}

bool CopyFolder(const std::string& from, const std::string& to, int* errorCode)
{
    if (CopyTree(Trimmed(from), Trimmed(to)))
        return true;
    SetError(errorCode, GetLastError());
    return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to, int* errorCode)
{
    const std::wstring source = Trimmed(from);
    const std::wstring target = Trimmed(to);
    return RetryWhileHeld(
        [&](int& error) {
            // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
            if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
                return true;
            error = static_cast<int>(GetLastError());
            return false;
        },
        HeldByAnother, {}, PauseMs, errorCode);
}

bool RemoveFolderTree(const std::string& path, int* errorCode)
{
    const std::wstring tree = Trimmed(path);
    // An attempt after a held file let go goes on from what the previous one left.
    return RetryWhileHeld(
        [&](int& error) {
            if (RemoveTree(tree))
                return true;
            error = static_cast<int>(GetLastError());
            return false;
        },
        HeldByAnother, {}, PauseMs, errorCode);
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, int* errorCode)
{
    names.clear();
    if (ForEachEntry(Trimmed(folder), [&](const WIN32_FIND_DATAW& data) {
            names.push_back(win32::Narrow(data.cFileName));
            return true;
        }))
        return true;
    // An empty folder has no entry at all to find.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && KindOfPath(folder) == PathKind::Folder)
        return true;
    SetError(errorCode, GetLastError());
    return false;
}

FileErrorKind ClassifyFileError(int error)
{
    switch (static_cast<DWORD>(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileErrorKind::DiskFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return FileErrorKind::InUse;
    // A file that another program holds open, or a folder that is a prompt's current folder, also answers a
    // rename or a delete with access denied: not read-only.
    case ERROR_ACCESS_DENIED:
        return FileErrorKind::AccessDenied;
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
        return FileErrorKind::ReadOnly;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
        return FileErrorKind::Exists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileErrorKind::NotFound;
    default:
        return FileErrorKind::Other;
    }
}

} // namespace qv
