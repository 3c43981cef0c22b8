// Whole folders: what a path is, how much a folder holds, copying, renaming and removing a folder tree. Used
// for the snapshots of MySQL's data folder. Paths as in platform/files.h ("\" read as "/" on POSIX). Every
// routine returns a code and never builds a text for the user; none of them follows a symbolic link (or, on
// Windows, a junction or other reparse point) that it finds inside a folder.
#pragma once

#include <string>
#include <vector>

namespace qv {

// What is at a path, the link itself when the path is a link.
enum class PathKind { Missing, File, Folder, Link, Other };
PathKind KindOfPath(const std::string& path);

// The size of the regular files in a folder tree (links are neither followed nor counted). The walk ends as
// soon as the sum passes limit (limit < 0: no limit); overLimit then says so and bytes holds the sum so far.
struct FolderTotal {
    long long bytes = 0;
    long long files = 0;
    bool overLimit = false;
};
bool MeasureFolder(const std::string& folder, long long limit, FolderTotal& total, int* errorCode = nullptr);

// Copies the folder tree from into to, which must not exist yet: folders, regular files (each flushed to disk)
// and symbolic links as links (on Windows a link or junction inside is left out). Permission bits and modification
// times are kept, and on POSIX the owner where this user may set it (root copying a server's data folder). False on the
// first failure, with errorCode; what was made of to until then is left for the caller to remove.
bool CopyFolder(const std::string& from, const std::string& to, int* errorCode = nullptr);

// Copies the folder tree from into to as CopyFolder does, but takes each regular file that the earlier copy reuse
// holds unchanged at the same place (the same size, modification time, permission bits and owner) from there:
// a hard link where the file system has them, a copy of the source's file otherwise. A file whose time is too
// close to the moment reuse last took it to tell a later write by its time is compared byte by byte first. The
// source's own files are never linked, so writing to the source never changes a copy, and a copy shares its
// files only with other copies, which nothing writes to. An empty or missing reuse copies everything.
struct FolderReuse {
    long long linkedFiles = 0, linkedBytes = 0; // taken from reuse
    long long copiedFiles = 0, copiedBytes = 0; // copied from the source
    long long comparedFiles = 0;                // compared byte by byte before they were taken
};
bool CopyFolderReusing(const std::string& from, const std::string& to, const std::string& reuse, FolderReuse& stats,
                       int* errorCode = nullptr);

// Renames a file or folder; never replaces what is at to (fails with the "exists" code instead). On Windows a rename
// or a removal that another program blocks (InUse, AccessDenied) is tried again for about two seconds
// (HeldRetryBudget) before it fails.
bool RenameNoReplace(const std::string& from, const std::string& to, int* errorCode = nullptr);

// Removes a folder tree: a link inside it is removed as a link, never followed. Also removes a lone file.
bool RemoveFolderTree(const std::string& path, int* errorCode = nullptr);

// The names in a folder (without "." and ".."), in no particular order.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int* errorCode = nullptr);

// What an OS error number of the routines above means.
enum class FileErrorKind {
    DiskFull, // no space left (or quota exceeded)
    ReadOnly,     // a read-only file system or disk, or (POSIX) no permission to write there
    InUse,        // (Windows) another program has a file open (a virus scanner, the indexer, a sync client)
    AccessDenied, // (Windows) no permission, a file held open, or a folder that a program has as its current one
    Exists,   // the target is already there
    NotFound,
    Other,
};
FileErrorKind ClassifyFileError(int error);

} // namespace qv
