/*
 * Folder-wide operations over POSIX: measuring, copying (optionally hard-linking unchanged files
 * from an earlier copy), renaming without replacing, removing and listing trees, and mapping errno
 * values to the program's error kinds. The recursive walkers open each folder relative to its
 * parent's descriptor with O_NOFOLLOW, so a link in a folder's place is never entered. Each public
 * entry point reports the failing errno through an optional errorCode. A new tree is synced folder
 * by folder, and then the folder holding it is synced so its entry persists.
 */
#include "platform/files.h"
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qv {

namespace {

void SetError(int* errorCode, int value)
{
    if (errorCode)
        *errorCode = value;
}

std::string Trimmed(const std::string& path)
{
    std::string native = NativePath(path);
    // Trailing slashes are dropped but a lone "/" is kept: "/srv/data//" becomes "/srv/data".
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A folder opened below parent (AT_FDCWD: a path) without following a link in its place.
DirHandle OpenFolderAt(int parent, const char* name)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    // When fdopendir fails the descriptor is closed here; otherwise the DIR owns it and closedir
    // closes it.
    if (!dir)
        ::close(fd);
    return DirHandle(dir);
}

bool IsDot(const char* name)
{
    // Only "." and ".." match; other names that start with a dot, such as ".cache", are real
    // entries.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Adds the sizes of regular files below name into total and recurses into folders. Links (fstatat
// does not follow them) and special files add nothing. total accumulates, so the caller zeroes it
// first.
bool Measure(int parent, const char* name, long long limit, FolderTotal& total)
{
    DirHandle dir = OpenFolderAt(parent, name);
    if (!dir)
        return false;
    const int fd = ::dirfd(dir.get());
    // errno is cleared before each readdir, so a null return with errno still 0 means the end and
    // not an error.
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (IsDot(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!Measure(fd, entry->d_name, limit, total))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            total.bytes += static_cast<long long>(st.st_size);
            ++total.files;
        }
        // A negative limit means none. Once over the limit, each enclosing level sees the same
        // total on its own check and returns true too, so the whole walk stops at once.
        if (limit >= 0 && total.bytes > limit) {
            total.overLimit = true;
            return true;
        }
        errno = 0;
    }
    return errno == 0;
}

// Owner (where allowed), permission bits and times of st onto the open file or folder fd.
void KeepAttributes(int fd, const struct stat& st)
{
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root may give a file away; another user's copy is this user's.
    }
    ::fchmod(fd, st.st_mode & 07777);
    // futimens takes access time first, then modification time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// Creates name under toParent exclusively, so an existing entry fails with EEXIST. It starts at
// 0600, so the copy is never readable more widely before KeepAttributes gives it the source's
// bits.
bool CopyFile(int fromParent, int toParent, const char* name, const struct stat& st)
{
    int in = ::openat(fromParent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::openat(toParent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that returns 0 would otherwise loop forever; it is reported as ENOSPC so
                // the caller sees a full disk.
                if (put == 0)
                    errno = ENOSPC;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    if (ok) {
        KeepAttributes(out, st);
        ok = ::fdatasync(out) == 0;
    }
    // The first failure's errno is kept across both closes. A failing close of out reports its own
    // errno only when nothing failed earlier.
    int saved = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok;
}

// Whether two files' contents are equal, read side by side.
bool SameContents(int leftParent, int rightParent, const char* name)
{
    int left = ::openat(leftParent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (left < 0)
        return false;
    int right = ::openat(rightParent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (right < 0) {
        ::close(left);
        return false;
    }
    bool same = true;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    char* a = bufferA.data();
    char* b = bufferB.data();
    for (;;) {
        ssize_t got = ::read(left, a, bufferA.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            same = false;
            break;
        }
        ssize_t have = 0;
        // Reads from right until it has as many bytes as left gave. A shorter right file leaves
        // have below got, and the files differ.
        while (have < got) {
            ssize_t n = ::read(right, b + have, static_cast<size_t>(got - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += n;
        }
        if (have != got || std::memcmp(a, b, static_cast<size_t>(got)) != 0) {
            same = false;
            break;
        }
        // Left is at its end and all earlier blocks matched. The files are equal only if right
        // yields no further byte.
        if (got == 0) {
            char extra;
            same = ::read(right, &extra, 1) == 0;
            break;
        }
    }
    ::close(left);
    ::close(right);
    return same;
}

// Timestamps of file systems that keep coarse times (two seconds on FAT) read alike for writes this close.
constexpr long long kTimeGrainNs = 2'000'000'000LL;

// {5 s, 100 ns} becomes 5000000100.
long long Ns(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Whether the file name of the reused folder holds what the file st of the source holds: the same size,
// modification time, permission bits and owner, and another inode (the source's own file is never shared). When
// the source's time is not clearly older than the moment the reused file was last written or linked (its change
// time), a write in the same clock tick would not show in the time: the contents are compared.
bool Unchanged(int fromFd, int reuseFd, const char* name, const struct stat& st, FolderReuse& reuse)
{
    struct stat old;
    if (reuseFd < 0 || ::fstatat(reuseFd, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
        return false;
    if (old.st_size != st.st_size || Ns(old.st_mtim) != Ns(st.st_mtim) || old.st_mode != st.st_mode ||
        old.st_uid != st.st_uid || old.st_gid != st.st_gid || (old.st_dev == st.st_dev && old.st_ino == st.st_ino))
        return false;
    // Example: source mtime 10.0 s and reused ctime 12.5 s gives 12.0 < 12.5, so the file is
    // trusted unread. With ctime 11.9 s, the contents are read and counted in comparedFiles.
    if (Ns(st.st_mtim) + kTimeGrainNs < Ns(old.st_ctim))
        return true;
    ++reuse.comparedFiles;
    return SameContents(fromFd, reuseFd, name);
}

// reuseFd: the same folder of an earlier copy, whose unchanged files are linked instead of copied (-1: none).
bool CopyTree(int fromParent, const char* fromName, int toParent, const char* toName, int reuseFd = -1,
              FolderReuse* reuse = nullptr)
{
    // mkdirat fails when toName exists, so a copy never merges into an existing tree. The new
    // folder stays 0700 until its entries are made.
    DirHandle from = OpenFolderAt(fromParent, fromName);
    if (!from)
        return false;
    struct stat folderStat;
    if (::fstat(::dirfd(from.get()), &folderStat) != 0)
        return false;
    if (::mkdirat(toParent, toName, 0700) != 0)
        return false;
    DirHandle to = OpenFolderAt(toParent, toName);
    if (!to)
        return false;
    const int fromFd = ::dirfd(from.get());
    const int toFd = ::dirfd(to.get());
    errno = 0;
    while (dirent* entry = ::readdir(from.get())) {
        if (IsDot(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(fromFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            // The earlier copy's folder of the same name, when it has one.
            DirHandle reused = reuseFd >= 0 ? OpenFolderAt(reuseFd, entry->d_name) : nullptr;
            // The reused folder's handle lives until this subtree is copied and is then closed.
            if (!CopyTree(fromFd, entry->d_name, toFd, entry->d_name, reused ? ::dirfd(reused.get()) : -1, reuse))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            // A hard link where the file system has them (and the file has room for one more name), else a copy.
            if (reuse && Unchanged(fromFd, reuseFd, entry->d_name, st, *reuse) &&
                ::linkat(reuseFd, entry->d_name, toFd, entry->d_name, 0) == 0) {
                ++reuse->linkedFiles;
                reuse->linkedBytes += static_cast<long long>(st.st_size);
            } else {
                // Reached also when linkat fails, so a file system without hard links still gets a
                // full copy, counted as copied.
                if (!CopyFile(fromFd, toFd, entry->d_name, st))
                    return false;
                if (reuse) {
                    ++reuse->copiedFiles;
                    reuse->copiedBytes += static_cast<long long>(st.st_size);
                }
            }
        } else if (S_ISLNK(st.st_mode)) {
            // A link's st_size is its target's length; 4096 is used when that size reads as 0.
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            ssize_t n = ::readlinkat(fromFd, entry->d_name, target.data(), target.size());
            if (n < 0)
                return false;
            target.resize(static_cast<size_t>(n));
            if (::symlinkat(target.c_str(), toFd, entry->d_name) != 0)
                return false;
            ::fchownat(toFd, entry->d_name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        }
        // Sockets, pipes and devices have no place in a data folder and are not copied.
        errno = 0;
    }
    // A nonzero errno here means readdir failed rather than reached the end.
    if (errno != 0)
        return false;
    // Applied last: adding entries changes the folder's times, and a source mode without write
    // permission would block later entries for a non-root user.
    KeepAttributes(toFd, folderStat);
    return ::fsync(toFd) == 0;
}

bool RemoveAt(int parent, const char* name)
{
    struct stat st;
    // A missing entry counts as removed, so a second call or a concurrent removal still succeeds.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Links and files are unlinked, never followed.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    {
        DirHandle dir = OpenFolderAt(parent, name);
        if (!dir)
            return false;
        const int fd = ::dirfd(dir.get());
        // Entries removed while reading may make readdir skip others: read again until a pass removes nothing.
        for (bool removed = true; removed;) {
            removed = false;
            ::rewinddir(dir.get());
            while (dirent* entry = ::readdir(dir.get())) {
                if (IsDot(entry->d_name))
                    continue;
                if (!RemoveAt(fd, entry->d_name))
                    return false;
                // Any removal forces another pass; the loop ends after a pass that finds no
                // entries.
                removed = true;
            }
        }
    }
    // The folder's handle is closed by the end of the block above, before the folder itself is
    // removed.
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void SyncFolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    // "/a/b" syncs "/a", "/b" syncs "/", and "b" syncs ".". Failures are ignored.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

PathKind KindOfPath(const std::string& path)
{
    struct stat st;
    // lstat makes a link report Link even when it points at a folder.
    if (::lstat(Trimmed(path).c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

bool MeasureFolder(const std::string& folder, long long limit, FolderTotal& total, int* errorCode)
{
    total = {};
    if (Measure(AT_FDCWD, Trimmed(folder).c_str(), limit, total))
        return true;
    SetError(errorCode, errno);
    return false;
}

bool CopyFolder(const std::string& from, const std::string& to, int* errorCode)
{
    const std::string target = Trimmed(to);
    if (CopyTree(AT_FDCWD, Trimmed(from).c_str(), AT_FDCWD, target.c_str())) {
        SyncFolderOf(target);
        return true;
    }
    SetError(errorCode, errno);
    return false;
}

bool CopyFolderReusing(const std::string& from, const std::string& to, const std::string& reuse, FolderReuse& stats,
                       int* errorCode)
{
    stats = {};
    const std::string target = Trimmed(to);
    // An empty or unopenable reuse path gives -1, a plain copy that still fills the copied counts.
    DirHandle reused = reuse.empty() ? nullptr : OpenFolderAt(AT_FDCWD, Trimmed(reuse).c_str());
    const bool ok =
        CopyTree(AT_FDCWD, Trimmed(from).c_str(), AT_FDCWD, target.c_str(), reused ? ::dirfd(reused.get()) : -1, &stats);
    if (ok) {
        SyncFolderOf(target);
        return true;
    }
    SetError(errorCode, errno);
    return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to, int* errorCode)
{
    const std::string target = Trimmed(to);
#ifdef SYS_renameat2
    // With the no-replace flag, the kernel fails with EEXIST when the target exists, in the same
    // step as the rename.
    if (::syscall(SYS_renameat2, AT_FDCWD, Trimmed(from).c_str(), AT_FDCWD, target.c_str(), 1u /* NOREPLACE */) == 0) {
        SyncFolderOf(target);
        return true;
    }
    // ENOSYS (the kernel lacks renameat2) and EINVAL (the file system lacks the flag) fall back to
    // the check below.
    if (errno != ENOSYS && errno != EINVAL) {
        SetError(errorCode, errno);
        return false;
    }
#endif
    // A file system without the no-replace rename: looked at first (the panel's worker is the only writer).
    struct stat st;
    // lstat makes even a dangling link at the target count as existing.
    if (::lstat(target.c_str(), &st) == 0) {
        SetError(errorCode, EEXIST);
        return false;
    }
    if (::rename(Trimmed(from).c_str(), target.c_str()) == 0) {
        SyncFolderOf(target);
        return true;
    }
    SetError(errorCode, errno);
    return false;
}

bool RemoveFolderTree(const std::string& path, int* errorCode)
{
    if (RemoveAt(AT_FDCWD, Trimmed(path).c_str()))
        return true;
    SetError(errorCode, errno);
    return false;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, int* errorCode)
{
    names.clear();
    // Unlike the recursive walkers, opendir follows a link given as folder.
    DirHandle dir(::opendir(Trimmed(folder).c_str()));
    if (!dir) {
        SetError(errorCode, errno);
        return false;
    }
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (!IsDot(entry->d_name))
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0) {
        SetError(errorCode, errno);
        return false;
    }
    return true;
}

FileErrorKind ClassifyFileError(int error)
{
    // Anything not listed is Other. Example: EDQUOT is DiskFull, ENOTEMPTY is Exists.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileErrorKind::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return FileErrorKind::ReadOnly;
    case EEXIST:
    case ENOTEMPTY:
        return FileErrorKind::Exists;
    case ENOENT:
    case ENOTDIR:
        return FileErrorKind::NotFound;
    default:
        return FileErrorKind::Other;
    }
}

} // namespace qv
