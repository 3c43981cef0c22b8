#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/io_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qv {

namespace {

void SetError(int* errorCode, int value)
{
    if (errorCode)
        *errorCode = value;
}

int CloseKeepingErrno(int fd)
{
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// A fresh file beside target, opened for writing; its name comes back in tempPath. -1 with errno on failure.
int CreateTemporary(const std::string& target, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The folder to open for path's entry: its parent, "/" for an entry of the root, "." for a bare name.
std::string OpenableFolderOf(const std::string& path)
{
    const std::string parent = ParentFolder(path);
    if (!parent.empty())
        return parent;
    return !path.empty() && path[0] == '/' ? std::string("/") : std::string(".");
}

} // namespace

std::string NativePath(const std::string& path)
{
    std::string out = path;
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string DisplayPath(const std::string& path)
{
    return NativePath(path);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, int* errorCode, const ReadOptions& options)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer; a folder, a pipe or a device (one that never
    // ends, like /dev/zero) is refused before anything is read.
    int fd = ::open(NativePath(path).c_str(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (options.followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        SetError(errorCode, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(errorCode, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(errorCode, errno); // a folder, or an I/O error
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        if (options.maxBytes > 0 && data.size() + static_cast<std::size_t>(n) > options.maxBytes) {
            SetError(errorCode, EFBIG);
            ::close(fd);
            return false;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    bytes = std::move(data);
    return true;
}

bool FileReadOnly(const std::string& path)
{
    const std::string target = NativePath(path);
    struct stat current;
    return ::stat(target.c_str(), &current) == 0 && S_ISREG(current.st_mode) &&
           ((current.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0);
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int* errorCode)
{
    const std::string target = NativePath(path);
    // The rename below needs only the folder's permission, so it would replace a file that its owner made
    // read-only. Such a file is refused, as Windows refuses to replace it: one without any write permission
    // (read-only for everyone, root included), or one this user may not write.
    struct stat current;
    if (::stat(target.c_str(), &current) == 0 && S_ISREG(current.st_mode) &&
        ((current.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        SetError(errorCode, EACCES);
        return false;
    }
    std::string tempPath;
    int fd = CreateTemporary(target, tempPath);
    if (fd < 0) {
        SetError(errorCode, errno);
        return false;
    }

    bool ok = true;
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && posix::WriteAll(fd, data);
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        CloseKeepingErrno(fd);
    else
        ok = ::close(fd) == 0;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        int error = errno;
        ::unlink(tempPath.c_str());
        SetError(errorCode, error);
        return false;
    }

    // Make the rename itself durable. The new file is already in place, so a failure here is not reported.
    int dir = ::open(OpenableFolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool PathsIgnoreCase()
{
    return false;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path, int* errorCode)
{
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    struct stat st;
    if (::stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        SetError(errorCode, ENOTDIR);
        return false;
    }
    const std::string parent = OpenableFolderOf(native);
    if (parent != native && parent != "." && parent != "/" && !CreateFolders(parent, errorCode))
        return false;
    if (::mkdir(native.c_str(), 0700) == 0 ||
        (errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    SetError(errorCode, errno);
    return false;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

bool StampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

bool ReadFileAt(const std::string& path, long long offset, std::size_t length, std::string& bytes)
{
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bytes.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return true;
}

} // namespace qv
