// The program folder's lock: one file in runner/ that the panel holds for each piece of long work and quorvelctl
// for its whole command, so that two programs never run a step on the same folder at the same time. An
// exclusive lock of the system (flock on POSIX, LockFileEx on Windows) on an open file: it ends with the
// holder's handle, also when the holder is killed, so a stale lock file never blocks anybody.
#pragma once

#include <string>

namespace qv {

class FolderLock {
public:
    enum class Outcome {
        Held,        // this object holds the lock now
        Busy,        // another holder kept it for the whole wait
        Unavailable, // the lock file cannot be opened (no such folder, no permission): nothing to hold
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock on path (created when missing), trying again every 50 ms for at most waitMs milliseconds.
    Outcome Acquire(const std::string& path, int waitMs);
    void Release();
    bool Held() const { return handle_ != kNone; }

    // While held: writes who holds the lock into its file (a program's name and what it does, "quorvelctl
    // start"), followed by " (process N)" with this process's id, so that a program that finds the lock busy can
    // say who it waits for. The text follows the file's first byte, which Windows' byte-range lock covers.
    void Describe(const std::string& holder);
    // The holder a lock file names (empty when none is named or the file cannot be read).
    static std::string Holder(const std::string& path);

private:
    static constexpr long long kNone = -1;
    long long handle_ = kNone; // the open descriptor or HANDLE
};

} // namespace qv
