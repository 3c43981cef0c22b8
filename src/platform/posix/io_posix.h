// Small POSIX helpers that the panel's platform layer and the service tools share: a descriptor owner, a sleep,
// a loopback connection probe and a write that finishes. Plain C++ with no other part of the program.
#pragma once

#include <string>
#include <string_view>

namespace qv::posix {

// Owns one descriptor and closes it on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes the descriptor held (if any) and holds fd instead.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it (it now belongs to someone else).
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Sleeps the whole time, through interruptions; nothing for ms <= 0.
void SleepMs(int ms);

// Writes all of text to fd, retrying after interruptions; false when a write fails.
bool WriteAll(int fd, std::string_view text);

} // namespace qv::posix
