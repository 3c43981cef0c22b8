// File access with the path texts the records build. On POSIX every "\" is read as "/", so the mixed
// separators of the records ("C:\qv\runner/res\php\php.ini" style) reach the right file; on Windows paths are
// used as they stand.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// The path as the file system wants it.
std::string NativePath(const std::string& path);

// A path as it is shown to the user: with one kind of separator, the file system's own ("/" throughout on POSIX,
// "\" throughout on Windows). Only for display; the records keep the text they were built with.
std::string DisplayPath(const std::string& path);

// How much of what a file read accepts.
struct ReadOptions {
    std::size_t maxBytes = 0; // a file larger than this is refused (EFBIG), never read in part; 0: no limit
    bool followLinks = true;  // false: a symbolic link in the file's place is refused (POSIX; ELOOP)
};

// Reads the whole file. False when it cannot be opened or read, or is not a regular file (a folder, a named
// pipe, a device: refused at once, never waited on), or options refuse it; errorCode then holds the OS error
// number.
bool ReadWholeFile(const std::string& path, std::string& bytes, int* errorCode = nullptr,
                   const ReadOptions& options = {});

// Replaces the file with data atomically: a temporary file beside it is written, flushed to disk and renamed
// over the target, so a crash or a full disk never leaves a half-written file. Keeps the old file's permission
// bits (on Windows its access list, owner and attributes: an existing file is replaced in place). A read-only
// target (no write permission at all, or none for this user) is not replaced. False (and the old file untouched)
// on any failure; errorCode then holds the OS error number.
bool WriteFileAtomic(const std::string& path, const std::string& data, int* errorCode = nullptr);

bool FileExists(const std::string& path);

// Whether this system's file paths name the same file whatever their letter case (Windows: yes; POSIX: no).
bool PathsIgnoreCase();

// Creates the folder path and every missing folder above it (on POSIX for this user only, mode 0700; on Windows
// with the access list they inherit). True when path is a folder afterwards, also when it was one before;
// otherwise errorCode holds the OS error number.
bool CreateFolders(const std::string& path, int* errorCode = nullptr);

// True when the file is there and WriteFileAtomic would refuse to replace it as read-only.
bool FileReadOnly(const std::string& path);

// Size of the file in bytes, -1 when it cannot be opened.
long long FileSize(const std::string& path);

// What tells one version of a file from another without reading it: its size and its modification time (in the
// file system's own units). False when it is no regular file or cannot be looked at.
struct FileStamp {
    long long size = 0;
    long long modified = 0;
    bool operator==(const FileStamp&) const = default;
};
bool StampOf(const std::string& path, FileStamp& stamp);

// Reads up to length bytes from offset on (fewer at the end of the file). False when it cannot be opened or read.
bool ReadFileAt(const std::string& path, long long offset, std::size_t length, std::string& bytes);

} // namespace qv
