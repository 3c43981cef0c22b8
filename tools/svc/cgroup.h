// A control group of its own for each service, where the system offers one: cgroup v2 mounted and writable, and
// the tools running as root. The kernel keeps every process a service starts in its group whatever it does
// (clears its environment, leaves the session, changes its user, forks and exits in a loop), short of a process
// with root's rights moving itself out; so the group's population says whether anything of the service still
// lives, and one write to cgroup.kill ends all of it at once.
//
// The groups live under <cgroup2 mount>/quorvel-services/<hash of the state folder>/svc-<folded name>, so that
// two state folders never share one. Nothing is read from the state files to find them: a forged file cannot
// point the tools at another group.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qv::svc {

// The hash that names a state folder's group (and its boot unit, svc/bootunit.h).
std::string StateFolderHash(std::string_view folder);

class ServiceCgroup {
public:
    // The group of a service of the state folder, when the system offers groups (it need not exist yet);
    // nullopt otherwise, or when QV_SERVICE_CGROUPS is "off" (the tools then rely on their other means).
    static std::optional<ServiceCgroup> For(const std::string& stateFolder, std::string_view name);

    const std::string& Path() const { return path_; }

    bool Create() const;         // creates it (and the folders above it); true when it exists
    bool Populated() const;      // some process (not a zombie) is in it or below it
    std::vector<pid_t> Members() const;
    // Ends every process in it (cgroup.kill; freezing it and killing each one where the kernel lacks that) and
    // waits until it is empty, at most boundMs. True when it is empty.
    bool KillAll(int boundMs) const;
    void Remove() const; // removes it once empty, and its state folder's folder when that is empty too

private:
    explicit ServiceCgroup(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

} // namespace qv::svc
