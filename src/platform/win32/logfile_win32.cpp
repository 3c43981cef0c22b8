/*
 * Reads files that other programs may be writing, converts text between the system code page and
 * UTF-8, appends to files and reports free space on a volume. SharedReadFile keeps its handle and
 * the file's volume serial and index in a State behind a unique_ptr. Open records these, ReadAt
 * reads at explicit offsets, and SameFileAs compares another path's identity with the recorded
 * one. A moved-from object is given a fresh State, so Close and IsOpen still work on it.
 * Conversions use the code page stored by SetSystemCodePage, or GetACP while none is stored.
 */
#include "platform/logfile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/utf8.h"
#include "platform/win32/unicode.h"

namespace qv {

// The volume serial and file index are set only by Open and kept after Close, but SameFileAs
// checks the handle first, so a stale identity is never compared.
struct SharedReadFile::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

namespace {

HANDLE OpenShared(const std::string& path)
{
    // The sharing flags let other processes keep writing, renaming or deleting the file while it
    // is open here.
    return CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

SharedReadFile::SharedReadFile() : state_(std::make_unique<State>()) {}

SharedReadFile::~SharedReadFile()
{
    Close();
}

// The other object swaps in a fresh State rather than a null pointer, so its destructor's Close
// still has a State to read.
SharedReadFile::SharedReadFile(SharedReadFile&& other) : state_(std::make_unique<State>())
{
    state_.swap(other.state_);
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other)
{
    if (this != &other) {
        Close();
        state_.swap(other.state_);
    }
    return *this;
}

bool SharedReadFile::Open(const std::string& path)
{
    Close();
    HANDLE h = OpenShared(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    // Pipes, consoles and directories are refused, and the handle is closed before returning so
    // nothing leaks.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return false;
    }
    state_->handle = h;
    state_->volume = info.dwVolumeSerialNumber;
    state_->indexHigh = info.nFileIndexHigh;
    state_->indexLow = info.nFileIndexLow;
    return true;
}

void SharedReadFile::Close()
{
    if (state_->handle != INVALID_HANDLE_VALUE)
        CloseHandle(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
}

bool SharedReadFile::IsOpen() const
{
    return state_->handle != INVALID_HANDLE_VALUE;
}

long long SharedReadFile::Size() const
{
    LARGE_INTEGER size;
    if (state_->handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(state_->handle, &size))
        return -1;
    return size.QuadPart;
}

bool SharedReadFile::ReadAt(long long offset, std::size_t length, std::string& bytes) const
{
    if (state_->handle == INVALID_HANDLE_VALUE || offset < 0)
        return false;
    bytes.resize(length);
    std::size_t done = 0;
    while (done < length) {
        // A positioned read: the handle's own position is not shared state.
        OVERLAPPED at{};
        // Each read names its own offset through the OVERLAPPED halves, so concurrent ReadAt calls
        // on one handle do not move each other's position.
        const unsigned long long where = static_cast<unsigned long long>(offset) + done;
        at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD n = 0;
        // The count is capped at 1<<24 bytes, because ReadFile takes a DWORD. For example, 40 MiB
        // is read as 16, 16 and 8 MiB. A read at end of file or of zero bytes stops early, and
        // bytes is shrunk to what was read.
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 24));
        if (!ReadFile(state_->handle, bytes.data() + done, step, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            // On a real read error the caller gets an empty string as well as false.
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    return true;
}

bool SharedReadFile::SameFileAs(const std::string& path) const
{
    if (state_->handle == INVALID_HANDLE_VALUE)
        return false;
    HANDLE h = OpenShared(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    // Only a matching volume serial and index count as the same file, so a path that now names
    // another file gives false.
    const bool same = GetFileInformationByHandle(h, &info) && info.dwVolumeSerialNumber == state_->volume &&
                      info.nFileIndexHigh == state_->indexHigh && info.nFileIndexLow == state_->indexLow;
    CloseHandle(h);
    return same;
}

namespace {

// Zero means no code page has been chosen, and SystemCodePage falls back to GetACP.
std::atomic<unsigned> chosenCodePage{0};

UINT SystemCodePage()
{
    const unsigned chosen = chosenCodePage.load();
    return chosen != 0 ? chosen : GetACP();
}

} // namespace

void SetSystemCodePage(unsigned codePage)
{
    chosenCodePage.store(codePage);
}

std::string SystemTextToUtf8(std::string_view bytes)
{
    // Text that is already valid UTF-8 passes through unchanged.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return win32::CodePageToUtf8(bytes, SystemCodePage());
}

std::string Utf8ToSystemText(std::string_view text)
{
    const std::wstring wide = win32::Widen(text);
    if (wide.empty())
        return std::string(text);
    BOOL lossy = FALSE;
    const UINT codePage = SystemCodePage();
    // UTF-7 and UTF-8 code pages refuse the lossy flag; their text is the text itself.
    if (codePage == CP_UTF8 || codePage == CP_UTF7)
        return std::string(text);
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    // If the code page cannot hold every character, the original UTF-8 is returned rather than
    // text with replaced characters.
    if (size <= 0 || lossy)
        return std::string(text);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

bool AppendToFile(const std::string& path, std::string_view data)
{
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else appends.
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure.
    const bool ok =
        WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    CloseHandle(h);
    return ok;
}

bool VolumeSpace(const std::string& path, long long& freeBytes, long long& totalBytes)
{
    std::string at = path;
    for (;;) {
        ULARGE_INTEGER available, total;
        if (GetDiskFreeSpaceExW(win32::Widen(at).c_str(), &available, &total, nullptr)) {
            freeBytes = static_cast<long long>(available.QuadPart);
            totalBytes = static_cast<long long>(total.QuadPart);
            return true;
        }
        // A path not made yet: the folder above it tells the volume.
        const DWORD error = GetLastError();
        // Errors other than a missing path give false straight away.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_DIRECTORY)
            return false;
        // Trailing separators are stripped, then the path is cut just after the last separator.
        // For example, "D:\logs\new\" becomes "D:\logs\", and then "D:\" on a further miss. A path
        // with no separator left gives false.
        while (!at.empty() && (at.back() == '/' || at.back() == '\\'))
            at.pop_back();
        const auto cut = at.find_last_of("/\\");
        if (cut == std::string::npos)
            return false;
        at = at.substr(0, cut + 1);
    }
}

} // namespace qv
