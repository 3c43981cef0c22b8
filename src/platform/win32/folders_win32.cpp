#include "platform/folders.h"
#include "platform/heldretry.h"

#include <windows.h>

#include <cstring>
#include <vector>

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

// What tells a file's version and identity: size, write time, attributes, the moment its entry last changed
// (a write of its times, a new name) and the volume and index that name the file itself.
struct FileFacts {
    long long size = 0;
    long long written = 0;
    long long changed = 0;
    DWORD attributes = 0;
    DWORD volume = 0;
    unsigned long long index = 0;
};

bool FactsOf(const std::wstring& path, FileFacts& facts)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool ok = GetFileInformationByHandle(h, &info) &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(h);
    if (!ok)
        return false;
    facts.size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.written = (static_cast<long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;
    facts.changed = basic.ChangeTime.QuadPart;
    facts.attributes = info.dwFileAttributes;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool SameContents(const std::wstring& left, const std::wstring& right)
{
    auto open = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    };
    HANDLE a = open(left);
    HANDLE b = a == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE : open(right);
    bool same = a != INVALID_HANDLE_VALUE && b != INVALID_HANDLE_VALUE;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    while (same) {
        DWORD gotA = 0, gotB = 0;
        if (!ReadFile(a, bufferA.data(), static_cast<DWORD>(bufferA.size()), &gotA, nullptr) ||
            !ReadFile(b, bufferB.data(), gotA ? gotA : 1, &gotB, nullptr) || gotA != gotB ||
            std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0)
            same = false;
        else if (gotA == 0)
            break;
    }
    if (a != INVALID_HANDLE_VALUE)
        CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE)
        CloseHandle(b);
    return same;
}

// Write times this close to the moment the earlier copy took the file (in 100 ns units; FAT keeps two seconds)
// could hide a write in the same tick: the contents are compared.
constexpr long long kTimeGrain = 20'000'000LL;

bool Unchanged(const std::wstring& source, const std::wstring& old, FolderReuse& reuse)
{
    FileFacts now, before;
    if (!FactsOf(source, now) || !FactsOf(old, before) || (before.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (now.size != before.size || now.written != before.written || now.attributes != before.attributes ||
        (now.volume == before.volume && now.index == before.index))
        return false;
    if (now.written + kTimeGrain < before.changed)
        return true;
    ++reuse.comparedFiles;
    return SameContents(source, old);
}

// reuse: the same folder of an earlier copy, whose unchanged files are linked instead of copied (empty: none).
bool CopyTree(const std::wstring& from, const std::wstring& to, const std::wstring& reuseFolder = {},
              FolderReuse* reuse = nullptr)
{
    if (!CreateDirectoryW(to.c_str(), nullptr))
        return false;
    return ForEachEntry(from, [&](const WIN32_FIND_DATAW& data) {
        // Links and junctions have no place in a data folder and are not copied (nor followed).
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
        const std::wstring source = from + L"\\" + data.cFileName;
        const std::wstring target = to + L"\\" + data.cFileName;
        const std::wstring old = reuseFolder.empty() ? std::wstring() : reuseFolder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return CopyTree(source, target, old, reuse);
        const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // A hard link where the file system has them (NTFS; not FAT), else a copy.
        if (reuse && !old.empty() && Unchanged(source, old, *reuse) &&
            CreateHardLinkW(target.c_str(), old.c_str(), nullptr)) {
            ++reuse->linkedFiles;
            reuse->linkedBytes += size;
            return true;
        }
        if (reuse) {
            ++reuse->copiedFiles;
            reuse->copiedBytes += size;
        }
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

bool CopyFolderReusing(const std::string& from, const std::string& to, const std::string& reuse, FolderReuse& stats,
                       int* errorCode)
{
    stats = {};
    const std::wstring reuseFolder = reuse.empty() || KindOfPath(reuse) != PathKind::Folder ? std::wstring()
                                                                                          : Trimmed(reuse);
    if (CopyTree(Trimmed(from), Trimmed(to), reuseFolder, &stats))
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
