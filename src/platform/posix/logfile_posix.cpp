/*
 * Gives a read-only handle on a regular file for reads at offsets, plus the POSIX side of text
 * conversion, appending and free-space queries. SharedReadFile keeps its descriptor, device and
 * inode in a heap State. SameFileAs compares a path's current device and inode with those recorded
 * at Open, which tells whether the path still names the opened file. Moves swap States, so a
 * moved-from object holds an empty one and its Close still works.
 */
#include "platform/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/posix/io_posix.h"
#include "platform/utf8.h"

namespace qv {

struct SharedReadFile::State {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

SharedReadFile::SharedReadFile() : state_(std::make_unique<State>()) {}

SharedReadFile::~SharedReadFile()
{
    Close();
}

// other receives this fresh State with no descriptor, so its destructor's Close does nothing.
SharedReadFile::SharedReadFile(SharedReadFile&& other) : state_(std::make_unique<State>())
{
    state_.swap(other.state_);
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other)
{
    if (this != &other) {
        Close();
        // After Close, this object's emptied State goes to other.
        state_.swap(other.state_);
    }
    return *this;
}

bool SharedReadFile::Open(const std::string& path)
{
    Close();
    // O_NONBLOCK keeps a named pipe from stalling the open; anything but a regular file is refused
    // just below.
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    state_->fd = fd;
    state_->device = st.st_dev;
    state_->inode = st.st_ino;
    return true;
}

void SharedReadFile::Close()
{
    if (state_->fd >= 0)
        ::close(state_->fd);
    state_->fd = -1;
}

bool SharedReadFile::IsOpen() const
{
    return state_->fd >= 0;
}

// fstat asks the open descriptor, so this is the opened file's size even after the path is renamed
// or replaced.
long long SharedReadFile::Size() const
{
    struct stat st;
    if (state_->fd < 0 || ::fstat(state_->fd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

bool SharedReadFile::ReadAt(long long offset, std::size_t length, std::string& bytes) const
{
    if (state_->fd < 0 || offset < 0)
        return false;
    bytes.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(state_->fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return false;
        }
        // At the end of the file the read stops short, and bytes shrinks to what was read; an
        // offset past the end gives empty bytes and true.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

bool SharedReadFile::SameFileAs(const std::string& path) const
{
    struct stat st;
    if (state_->fd < 0 || ::stat(NativePath(path).c_str(), &st) != 0)
        return false;
    return st.st_dev == state_->device && st.st_ino == state_->inode;
}

std::string SystemTextToUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    // Each well-formed sequence is kept, each other byte shown as U+FFFD.
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4,
        // anything else 0. Example: "A\xFF" keeps "A", then the 0xFF byte becomes U+FFFD.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len > 0 && i + len <= bytes.size() && IsValidUtf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string Utf8ToSystemText(std::string_view text)
{
    return std::string(text);
}

void SetSystemCodePage(unsigned)
{
    // The system's text is UTF-8 here: there is no code page to choose.
}

bool AppendToFile(const std::string& path, std::string_view data)
{
    // O_NOFOLLOW refuses a link at path. With O_APPEND each write lands at the current end, and a
    // new file gets 0644.
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const bool written = posix::WriteAll(fd, data);
    ::close(fd);
    return written;
}

bool VolumeSpace(const std::string& path, long long& freeBytes, long long& totalBytes)
{
    std::string at = NativePath(path);
    struct statvfs vfs;
    // A path not made yet: the folder above it tells the volume.
    while (::statvfs(at.c_str(), &vfs) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos || at == "/")
            return false;
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
    // f_bavail counts blocks available to unprivileged users; both counts are in units of
    // f_frsize.
    freeBytes = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    totalBytes = static_cast<long long>(vfs.f_blocks) * static_cast<long long>(vfs.f_frsize);
    return true;
}

} // namespace qv
