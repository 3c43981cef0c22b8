// A small file system of the test's own: a tmpfs of a given size mounted on a folder, in a private mount namespace
// of this process (so nothing outlives the test). Root only; Mounted() says whether it could be made.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace qv::test {

class SmallDisk {
public:
    // size as tmpfs takes it ("256k", "8m").
    explicit SmallDisk(const std::string& folder, const std::string& size = "256k") : folder_(folder), size_(size)
    {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            return;
        mounted_ = mount("qvtest", folder.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

    // Writes a filler file until the disk is full.
    void Fill()
    {
        int fd = ::open((folder_ + "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const char one = 'f';
        while (::write(fd, &one, 1) > 0) {
        }
        ::close(fd);
    }
    void Free() { ::unlink((folder_ + "filler").c_str()); }
    bool ReadOnly(bool on)
    {
        return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), ("size=" + size_).c_str()) ==
               0;
    }

private:
    std::string folder_;
    std::string size_;
    bool mounted_ = false;
};

} // namespace qv::test
