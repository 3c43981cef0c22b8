/*
 * Holds an exclusive advisory flock on a file at the given path. Acquire opens the file, creating
 * it if needed, and retries a non-blocking lock every 50 ms until waitMs has passed. Describe
 * writes the holder's text over the held file's contents. Release, which the destructor and every
 * Acquire call first, closes the descriptor, and that drops the lock.
 */
#include "platform/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/posix/io_posix.h"

namespace qv {

FolderLock::~FolderLock()
{
    Release();
}

FolderLock::Outcome FolderLock::Acquire(const std::string& path, int waitMs)
{
    Release();
    const int fd = ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Outcome::Unavailable;
    for (int waited = 0;; waited += 50) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return Outcome::Held;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return Outcome::Unavailable;
        }
        // waitMs 200 gives tries at 0, 50, 100, 150 and 200 ms, five in all. waitMs 0 gives one
        // try.
        if (waited >= waitMs)
            break;
        posix::SleepMs(50);
    }
    ::close(fd);
    return Outcome::Busy;
}

void FolderLock::Describe(const std::string& holder)
{
    if (handle_ == kNone)
        return;
    const int fd = static_cast<int>(handle_);
    const std::string text = " " + holder + " (process " + std::to_string(::getpid()) + ")";
    if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

void FolderLock::Release()
{
    if (handle_ == kNone)
        return;
    ::close(static_cast<int>(handle_)); // closing the only descriptor of the open file ends its lock
    handle_ = kNone;
}

} // namespace qv
