/*
 * Implements the descriptor owner, the sleep and the complete write declared beside it. The sleep
 * and the write retry calls that a signal interrupts.
 */
#include "platform/posix/io_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace qv::posix {

void Fd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void SleepMs(int ms)
{
    if (ms <= 0)
        return;
    // 1500 ms becomes {1 s, 500000000 ns}. nanosleep writes the time still left back into left, so
    // an interrupted sleep resumes for only the rest.
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool WriteAll(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace qv::posix
