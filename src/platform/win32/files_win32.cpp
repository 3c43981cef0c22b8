#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/win32/unicode.h"

namespace qv {

namespace {

void SetError(int* errorCode, DWORD value)
{
    if (errorCode)
        *errorCode = static_cast<int>(value);
}

// Another program (a virus scanner, an editor, the indexer) may hold the target for a moment while it is being
// replaced; the replacement is retried for about a second before it counts as failed.
constexpr int ReplaceAttempts = 20;
constexpr DWORD ReplacePauseMs = 50;

// ERROR_UNABLE_TO_REMOVE_REPLACED: ReplaceFileW could not move the old file away because a program has it open
// without delete sharing; both files are still where they were, so the replacement can be tried again.
bool Transient(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    bool Close()
    {
        bool ok = true;
        if (Valid())
            ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE h, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD step = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(h, data.data() + done, step, &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

// Why ReplaceFileW failed, where moving the new file into place is the right thing instead: the target went away
// meanwhile, ReplaceFileW removed it but could not put the new file there, or the file system cannot replace
// in place.
bool MoveIsRight(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The attributes of the old file that the user set (hidden, system, not indexed) on the new one, whichever way it
// came into place.
void KeepAttributes(const std::wstring& target, DWORD oldAttributes)
{
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (oldAttributes == INVALID_FILE_ATTRIBUTES || !(oldAttributes & kept))
        return;
    const DWORD now = GetFileAttributesW(target.c_str());
    if (now == INVALID_FILE_ATTRIBUTES || (now & kept) == (oldAttributes & kept))
        return;
    const DWORD wanted = (now & ~(kept | FILE_ATTRIBUTE_NORMAL)) | (oldAttributes & kept);
    SetFileAttributesW(target.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL);
}

} // namespace

std::string NativePath(const std::string& path)
{
    return path; // Windows takes "\" and "/" alike
}

std::string DisplayPath(const std::string& path)
{
    std::string shown = path;
    for (char& c : shown)
        if (c == '/')
            c = '\\';
    return shown;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, int* errorCode, const ReadOptions& options)
{
    // options.followLinks is a POSIX matter: the Windows program never asks for it.
    Handle h(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        SetError(errorCode, GetLastError());
        return false;
    }
    // Only files on a disk: a pipe or a device could keep the reader waiting for ever.
    if (GetFileType(h.Get()) != FILE_TYPE_DISK) {
        SetError(errorCode, ERROR_INVALID_FUNCTION);
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.Get(), buf, sizeof buf, &n, nullptr)) {
            SetError(errorCode, GetLastError());
            return false;
        }
        if (n == 0)
            break;
        if (options.maxBytes > 0 && data.size() + n > options.maxBytes) {
            SetError(errorCode, ERROR_FILE_TOO_LARGE);
            return false;
        }
        data.append(buf, n);
    }
    bytes = std::move(data);
    return true;
}

bool FileReadOnly(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int* errorCode)
{
    const std::wstring target = win32::Widen(path);
    // A read-only file stays as the user made it.
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetError(errorCode, ERROR_ACCESS_DENIED);
        return false;
    }

    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L".tmp" + win32::Widen(std::to_string(GetCurrentProcessId())) + L"-" +
               win32::Widen(std::to_string(counter++));
        created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A name taken by another writer is tried again under the next number; any other error ends it.
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            SetError(errorCode, GetLastError());
            return false;
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        SetError(errorCode, ERROR_FILE_EXISTS);
        return false;
    }
    Handle h(created);

    bool ok = WriteAll(h.Get(), data) && FlushFileBuffers(h.Get());
    DWORD error = ok ? 0 : GetLastError();
    if (!h.Close() && ok) {
        ok = false;
        error = GetLastError();
    }
    // An existing file is replaced in place, which keeps its access list, owner, attributes and other streams
    // (the product's database settings hold a password); a new file, or one on a file system that cannot do
    // that, is moved into place.
    bool replace = attributes != INVALID_FILE_ATTRIBUTES;
    for (int attempt = 0; ok; ++attempt) {
        if (replace) {
            if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
                KeepAttributes(target, attributes);
                return true;
            }
            error = GetLastError();
            if (MoveIsRight(error)) {
                replace = false;
                continue;
            }
        } else {
            if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                KeepAttributes(target, attributes);
                return true;
            }
            error = GetLastError();
        }
        if (!Transient(error) || attempt + 1 >= ReplaceAttempts)
            break;
        Sleep(ReplacePauseMs);
    }
    DeleteFileW(temp.c_str());
    SetError(errorCode, error);
    return false;
}

bool PathsIgnoreCase()
{
    return true;
}

bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::string& path, int* errorCode)
{
    std::wstring wide = win32::Widen(path);
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':')
        wide.pop_back();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        SetError(errorCode, ERROR_DIRECTORY);
        return false;
    }
    // The folder above, unless this is a drive's root or a share's (\\server\share): those are not made.
    const std::size_t cut = wide.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && wide[cut - 1] != L':' && wide.find_first_not_of(L"\\/") < cut) {
        const std::wstring parent = wide.substr(0, cut);
        const bool shareRoot = parent.rfind(L"\\\\", 0) == 0 && std::count(parent.begin() + 2, parent.end(), L'\\') < 2;
        if (!shareRoot && !CreateFolders(win32::Narrow(parent), errorCode))
            return false;
    }
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    const DWORD error = GetLastError();
    const DWORD now = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    SetError(errorCode, error);
    return false;
}

long long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool StampOf(const std::string& path, FileStamp& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stamp.size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = (static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool ReadFileAt(const std::string& path, long long offset, std::size_t length, std::string& bytes)
{
    Handle h(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid() || GetFileType(h.Get()) != FILE_TYPE_DISK)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(h.Get(), at, nullptr, FILE_BEGIN))
        return false;
    bytes.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        DWORD n = 0;
        DWORD step = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 24));
        if (!ReadFile(h.Get(), bytes.data() + done, step, &n, nullptr) || n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    return true;
}

} // namespace qv
