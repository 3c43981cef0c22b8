/*
 * Keeps each service's files in one state folder under its case-folded name: a key=value
 * registration (.service), a status record written by the supervisor (.state), and a lock file
 * (.lock) that a live supervisor holds with an open-file-description lock. Open must succeed
 * before the other methods. It locates the folder, checks its ownership and clears leftovers of
 * interrupted writes; while the folder is missing, exists_ is false and reads answer "nothing".
 * Find reads and checks a registration, and removes one marked for deletion once no supervisor
 * holds its lock. Observe joins the lock, the status record, the service's control group and
 * process liveness into the state the tools report.
 */
#include "svc/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/text.h"
#include "platform/posix/procfs_posix.h"
#include "platform/utf8.h"
#include "svc/cgroup.h"
#include "svc/bootunit.h"
#include "svc/process.h"

namespace qv::svc {

namespace {

bool ParseInt(const std::string& s, int& v)
{
    return TryStrToInt(s, v);
}

// One "key=value" line per field, in the keys ParseRegistration reads back. The account line is
// written only when it is set.
std::string SerializeRegistration(const Registration& reg)
{
    std::string out;
    out += "name=" + reg.name + "\n";
    out += "binPath=" + reg.binPath + "\n";
    out += "displayName=" + reg.displayName + "\n";
    out += "start=" + std::to_string(reg.startType) + "\n";
    out += "port=" + std::to_string(reg.port) + "\n";
    out += "notify=" + std::string(reg.notify ? "1" : "0") + "\n";
    out += "startTimeout=" + std::to_string(reg.startTimeoutSec) + "\n";
    out += "stopTimeout=" + std::to_string(reg.stopTimeoutSec) + "\n";
    out += "deletePending=" + std::string(reg.deletePending ? "1" : "0") + "\n";
    out += "autoOrder=" + std::to_string(reg.autoOrder) + "\n";
    out += "failureReset=" + reg.failureReset + "\n";
    out += "failureActions=" + reg.failureActions + "\n";
    if (!reg.account.empty())
        out += "account=" + reg.account + "\n";
    return out;
}

// Lines without '=' and unknown keys are skipped. A numeric key whose value is not a number leaves
// the field as the caller had it, and a repeated key keeps its last value. The value is everything
// after the first '=': "binPath=/bin/x --a=b" gives "/bin/x --a=b".
bool ParseRegistration(const std::string& text, Registration& reg)
{
    bool haveName = false, haveBin = false;
    for (const std::string& line : SplitLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        int n = 0;
        if (key == "name") {
            reg.name = value;
            haveName = true;
        } else if (key == "binPath") {
            reg.binPath = value;
            haveBin = true;
        } else if (key == "displayName") {
            reg.displayName = value;
        } else if (key == "start" && ParseInt(value, n)) {
            reg.startType = n;
        } else if (key == "port" && ParseInt(value, n)) {
            reg.port = n;
        } else if (key == "notify") {
            reg.notify = value == "1";
        } else if (key == "startTimeout" && ParseInt(value, n)) {
            reg.startTimeoutSec = n;
        } else if (key == "stopTimeout" && ParseInt(value, n)) {
            reg.stopTimeoutSec = n;
        } else if (key == "deletePending") {
            reg.deletePending = value == "1";
        } else if (key == "autoOrder" && ParseInt(value, n)) {
            reg.autoOrder = n;
        } else if (key == "failureReset") {
            reg.failureReset = value;
        } else if (key == "failureActions") {
            reg.failureActions = value;
        } else if (key == "account") {
            reg.account = value;
        }
    }
    // Both a name and a command line must appear, even if empty; ReadRegistration checks their
    // content.
    return haveName && haveBin;
}

// Refuses a file or folder that another user owns or that group or others may write.
bool SafeOwnership(const struct stat& st, const std::string& what, const std::string& path, std::string& error)
{
    // Compared with the effective uid, so root accepts only root's files.
    if (st.st_uid != geteuid()) {
        error = "Refusing the service " + what + " " + path + ": it belongs to another user.";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error = "Refusing the service " + what + " " + path +
                ": group or others may write it, which would let them run programs as this user (chmod go-w).";
        return false;
    }
    return true;
}

// Removes a folder's content without following a link out of it. Deeper than a service's files ever reach is
// left alone rather than walked without end.
void RemoveFolderContent(int dirFd, int depth)
{
    // On failure the descriptor is closed here; on success closedir closes it below.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    // The names are gathered first, so the folder does not change under readdir.
    while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    for (const std::string& entry : names) {
        // unlink on a folder fails with EISDIR or EPERM; any other failure is left alone. From
        // depth 32 a folder's content is no longer walked, and the folder is left in place.
        if (unlinkat(dirfd(dir), entry.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM) || depth >= 32)
            continue;
        // O_NOFOLLOW: a link swapped in for the folder is not entered, so nothing outside is
        // removed.
        int sub = openat(dirfd(dir), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            RemoveFolderContent(sub, depth + 1);
        // Removes the folder once emptied; if anything is left, this fails and the rest stays.
        unlinkat(dirfd(dir), entry.c_str(), AT_REMOVEDIR);
    }
    closedir(dir);
}

// Creates each prefix in turn with mode 0700, and accepts folders that already exist, keeping
// their modes. "/a/b" makes "/a" then "/a/b".
bool MakeFolders(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        pos = next;
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

// Any value outside the four states reads as STOPPED.
const char* ScStateWord(SvcState s)
{
    switch (s) {
    case SvcState::Stopped: return "STOPPED";
    case SvcState::StartPending: return "START_PENDING";
    case SvcState::StopPending: return "STOP_PENDING";
    case SvcState::Running: return "RUNNING";
    }
    return "STOPPED";
}

// Name and folded name both stay within kMaxServiceNameBytes, since folding can lengthen UTF-8. A
// leading dot is refused, so no service file starts like the ".new." leftovers
// RemoveInterruptedWrites deletes.
bool ValidServiceName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxServiceNameBytes || name[0] == '.' || !IsValidUtf8(name) ||
        FoldCase(name).size() > kMaxServiceNameBytes)
        return false;
    bool blank = true;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control bytes and both slashes are refused, so the name stays one path component of
        // File.
        if (u < 32 || u == 127 || c == '/' || c == '\\')
            return false;
        blank = blank && c == ' ';
    }
    // A name of spaces only is refused.
    return !blank;
}

// Order: QV_SERVICE_STATE, then root's fixed folder, then an absolute XDG_STATE_HOME, then HOME,
// then /tmp. A relative XDG_STATE_HOME is ignored.
std::string StateFolder::Locate()
{
    if (const char* env = getenv("QV_SERVICE_STATE"); env && *env) {
        if (env[0] == '/')
            return env;
        char cwd[4096];
        // Made absolute now, so a process that later changes its directory still finds the same
        // folder.
        return std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + env; // the supervisor outlives the cwd
    }
    if (geteuid() == 0)
        return "/var/lib/quorvel-services";
    if (const char* xdg = getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/quorvel-services";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/quorvel-services";
}

bool StateFolder::Open(bool create, std::string& error)
{
    path_ = Locate();
    // Trailing slashes go, so "/x/" and "/x" name the same files; a lone "/" is kept.
    while (path_.size() > 1 && path_.back() == '/')
        path_.pop_back();
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "Cannot read the service state folder " + path_ + ": " + strerror(errno);
            return false;
        }
        if (!create) {
            // A missing folder is not an error when nothing is to be created: exists_ stays false,
            // and lookups then answer Missing.
            exists_ = false;
            return true;
        }
        if (!MakeFolders(path_) || stat(path_.c_str(), &st) != 0) {
            error = "Cannot create the service state folder " + path_ + ": " + strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "The service state folder " + path_ + " is not a folder.";
        return false;
    }
    if (!SafeOwnership(st, "state folder", path_, error))
        return false;
    exists_ = true;
    // Runs only after the folder passed the ownership check.
    RemoveInterruptedWrites();
    return true;
}

std::string StateFolder::File(std::string_view name, std::string_view ext) const
{
    // Names that differ only in case share the same files; ext carries its own dot.
    return path_ + "/" + FoldCase(name) + std::string(ext);
}

bool StateFolder::ReadRegistration(std::string_view name, Registration& reg, std::string& error, bool* damaged) const
{
    error.clear();
    // Returns false with an empty error when the folder or the registration is absent, or the name
    // is invalid; Find reads that as Missing.
    if (!exists_ || !ValidServiceName(name))
        return false;
    if (damaged)
        *damaged = false;
    std::string path = File(name, ".service");
    // Never waits: a named pipe in its place is opened without blocking and then refused.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            error = "Cannot read the service registration " + path + ": " + strerror(errno);
            if (damaged)
                *damaged = errno == ELOOP || errno == EISDIR; // a link or a folder in its place
        }
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok && damaged)
        *damaged = true;
    // A wrong owner or mode fills error, but damaged stays false, so Find answers Refused.
    ok = ok && SafeOwnership(st, "registration", path, error);
    std::string text;
    bool whole = false;
    if (ok)
        whole = ReadAtMost(fd, kMaxRegistrationBytes, text);
    close(fd);
    if (!ok) {
        if (error.empty())
            error = "The service registration " + path + " is not a regular file.";
        return false;
    }
    if (!whole) {
        error = "The service registration " + path + " is damaged: larger than " +
                std::to_string(kMaxRegistrationBytes) + " bytes or unreadable.";
        if (damaged)
            *damaged = true;
        return false;
    }
    // A registration must name this service and a command line: one that names another service would have its
    // start and stop act on that service's files.
    if (!ParseRegistration(text, reg) || !EqualsNoCase(reg.name, name) || TrimControl(reg.binPath).empty()) {
        error = "The service registration " + path + " is damaged.";
        if (damaged)
            *damaged = true;
        return false;
    }
    return true;
}

StateFolder::Lookup StateFolder::Find(std::string_view name, Registration& reg, std::string& error) const
{
    bool damaged = false;
    if (!ReadRegistration(name, reg, error, &damaged))
        return error.empty() ? Lookup::Missing : damaged ? Lookup::Damaged : Lookup::Refused;
    if (reg.deletePending) {
        int fd = OpenLock(name);
        // Free, or something other than a file in the lock's place and no supervisor alive to end the service:
        // nothing will remove it later, so it goes now.
        const bool unheld = fd >= 0 ? TryLock(fd) : errno == EINVAL && !SupervisorLives(name);
        // TryLock succeeds only when no supervisor holds the lock. Closing fd below releases the
        // lock taken here.
        if (unheld)
            RemoveService(name);
        if (fd >= 0)
            close(fd);
        if (unheld)
            return Lookup::Missing;
    }
    // A registration still marked for deletion whose lock is held comes back Found, with
    // deletePending set.
    return Lookup::Found;
}

bool StateFolder::WriteRegistration(const Registration& reg, bool exclusive, int& errnoOut) const
{
    std::string path = File(reg.name, ".service");
    errnoOut = 0;
    if (!exclusive) {
        // A plain write replaces whatever registration is there.
        if (!ReplaceStateFile(path, SerializeRegistration(reg))) {
            errnoOut = errno;
            return false;
        }
        return true;
    }
    // A complete file appears under its name or not at all; link() refuses to replace an existing one.
    std::string tmp;
    if (!WriteTemporaryFile(path_, SerializeRegistration(reg), tmp)) {
        errnoOut = errno;
        return false;
    }
    int rc = link(tmp.c_str(), path.c_str());
    // errno is saved before unlink can overwrite it; EEXIST then reports that the service already
    // exists.
    int saved = errno;
    unlink(tmp.c_str());
    if (rc != 0) {
        errnoOut = saved;
        return false;
    }
    return true;
}

void StateFolder::RemoveService(std::string_view name) const
{
    // RemoveWhatever also clears a folder or link found at one of these names.
    for (const char* ext : {".service", ".state", ".lock"})
        RemoveWhatever(File(name, ext));
    // Remove succeeds only when the group is empty; a group that is still populated stays.
    if (std::optional<ServiceCgroup> group = ServiceCgroup::For(path_, name))
        group->Remove();
    // The boot unit follows: without this service it starts the others, or goes with the last automatic one.
    std::string error;
    if (!SyncBootUnit(*this, error))
        std::fprintf(stderr, "%s\n", error.c_str());
}

std::optional<StatusRecord> StateFolder::ReadStatus(std::string_view name) const
{
    std::string text;
    // kStateFileRead bounds the read; a missing or unreadable file gives nullopt.
    if (!exists_ || !qv::ReadWholeFile(File(name, ".state"), text, nullptr, kStateFileRead))
        return std::nullopt;
    StatusRecord rec;
    for (const std::string& line : SplitLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        int n = 0;
        if (!TryStrToInt(line.substr(eq + 1), n))
            continue;
        // Only the values 1..4 become a state; any other value leaves the record's default.
        if (key == "state" && n >= 1 && n <= 4)
            rec.state = static_cast<SvcState>(n);
        else if (key == "supervisor")
            rec.supervisor = n;
        else if (key == "service")
            rec.service = n;
        else if (key == "exit")
            rec.exitCode = n;
    }
    // started needs all 64 bits of a start time, which an int cannot hold, so it is parsed apart
    // with strtoull.
    for (const std::string& line : SplitLines(text))
        if (line.rfind("started=", 0) == 0)
            rec.serviceStart = strtoull(line.c_str() + 8, nullptr, 10);
        else if (line == "contained=1")
            rec.contained = true;
    for (const std::string& line : SplitLines(text))
        if (line.rfind("token=", 0) == 0)
            rec.token = line.substr(6);
    return rec;
}

void StateFolder::WriteStatus(std::string_view name, const StatusRecord& rec) const
{
    // Optional lines are left out when they are zero, false or empty, matching the defaults
    // ReadStatus starts from.
    std::string text = "state=" + std::to_string(static_cast<int>(rec.state)) + "\n" +
                       "supervisor=" + std::to_string(rec.supervisor) + "\n" +
                       "service=" + std::to_string(rec.service) + "\n" + "exit=" + std::to_string(rec.exitCode) +
                       "\n" + (rec.serviceStart ? "started=" + std::to_string(rec.serviceStart) + "\n" : "") +
                       (rec.contained ? "contained=1\n" : "") +
                       (rec.token.empty() ? "" : "token=" + rec.token + "\n");
    // The result of ReplaceStateFile is not checked.
    ReplaceStateFile(File(name, ".state"), text);
}

int StateFolder::OpenLock(std::string_view name) const
{
    const std::string path = File(name, ".lock");
    // O_CREAT makes the lock file on first use. O_NONBLOCK keeps a named pipe in its place from
    // blocking the open.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd < 0) {
        // A link, a folder or a socket in its place fails the open with an error of its own kind.
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            errno = EINVAL;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL; // not a file: no lock can be taken on it
        return -1;
    }
    return fd;
}

bool StateFolder::SupervisorLives(std::string_view name) const
{
    std::optional<StatusRecord> rec = ReadStatus(name);
    // No record, or no supervisor pid in it, means no supervisor.
    if (!rec || rec->supervisor <= 0)
        return false;
    // The supervisor keeps the lock file it took open; its place may hold something else by now.
    const std::string lock = File(name, ".lock");
    return posix::AnyDescriptor(rec->supervisor, [&](const std::string& fd) {
        char target[4096];
        ssize_t n = readlink(fd.c_str(), target, sizeof target);
        // readlink does not end the target with a NUL, and a target that fills the buffer may have
        // been cut, so it does not count.
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target))
            return false;
        std::string_view seen(target, static_cast<size_t>(n));
        // /proc appends " (deleted)" to a file that was unlinked while open, so a supervisor whose
        // lock file was removed still counts.
        return seen == lock || seen == lock + " (deleted)";
    });
}

bool TryLock(int fd)
{
    struct flock fl {};
    // Locks the whole file, since l_len 0 reaches to its end. F_OFD_SETLK does not wait, and it
    // fails even against another open of the same file in this process.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool StateFolder::IsLocked(std::string_view name) const
{
    if (!exists_)
        return false;
    // Read-only and without O_CREAT: asking never creates the lock file, and a missing file reads
    // as unlocked.
    int fd = open(File(name, ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_OFD_GETLK sets l_type to F_UNLCK when no other open description holds a conflicting lock.
    bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return locked;
}

bool StateFolder::IsCurrentLock(int fd, std::string_view name) const
{
    struct stat held {}, named {};
    // False when the lock file was removed or replaced since fd was opened: the same device and
    // inode must still be at the path.
    return fstat(fd, &held) == 0 && lstat(File(name, ".lock").c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool StateFolder::HoldsLock(pid_t pid, std::string_view name) const
{
    struct stat lock {};
    if (pid <= 0 || lstat(File(name, ".lock").c_str(), &lock) != 0 || !S_ISREG(lock.st_mode))
        return false;
    return posix::AnyDescriptor(pid, [&](const std::string& fd) {
        struct stat st {};
        // stat follows each /proc/PID/fd entry to the open file itself, so matching the device and
        // inode finds the lock even after a rename.
        return stat(fd.c_str(), &st) == 0 && st.st_dev == lock.st_dev && st.st_ino == lock.st_ino;
    });
}

Observed StateFolder::Observe(std::string_view name) const
{
    Observed out;
    // The lock first: once it is free nothing supervises the service, whatever the state file says.
    out.supervised = IsLocked(name);
    std::optional<StatusRecord> rec = ReadStatus(name);
    if (!out.supervised) {
        out.state = SvcState::Stopped;
        // An unsupervised record that does not say STOPPED ended without its supervisor writing
        // so.
        if (rec)
            out.exitCode = rec->state == SvcState::Stopped ? rec->exitCode : kErrorProcessAborted;
        if (OutlivesSupervisor(name, rec)) {
            out.state = SvcState::Running; // unsupervised: `net stop` ends it, `net start` ends it and starts anew
            out.exitCode = 0;
        }
        return out;
    }
    if (!rec || rec->supervisor <= 0 || !HoldsLock(rec->supervisor, name)) {
        // `net start` holds the lock and has not written yet, or the file is foreign, cut or stale.
        out.state = SvcState::StartPending;
        // credible false tells callers that the record, if any, cannot be trusted.
        out.credible = false;
        return out;
    }
    out.state = rec->state;
    out.exitCode = rec->exitCode;
    if (rec->state == SvcState::Stopped) {
        // Written before the supervisor ends what the service left; it is stopped once that is gone too.
        if (std::optional<ServiceCgroup> group = ServiceCgroup::For(path_, name); group && group->Populated())
            out.state = SvcState::StopPending;
    }
    // The supervisor reaps its service only after it has written STOPPED, so while the file names the
    // service's pid that pid is the service itself (alive or a zombie), never a reused one.
    if ((rec->state == SvcState::Running || rec->state == SvcState::StartPending) && rec->service > 0 &&
        !ProcessAlive(rec->service)) {
        out.state = SvcState::Stopped;
        out.exitCode = kErrorProcessAborted;
    }
    return out;
}

bool StateFolder::OutlivesSupervisor(std::string_view name, const std::optional<StatusRecord>& rec) const
{
    // A populated group means something of the service is still alive.
    if (std::optional<ServiceCgroup> group = ServiceCgroup::For(path_, name); group && group->Populated())
        return true;
    // Without a group: the main process, which loses PR_SET_PDEATHSIG when it changes its user.
    return rec && rec->state != SvcState::Stopped && rec->service > 0 && rec->serviceStart != 0 &&
           ProcessStartTime(rec->service) == rec->serviceStart;
}

std::optional<int> LookupExit(StateFolder::Lookup lookup, const std::string& error, const LookupAnswers& answers)
{
    switch (lookup) {
    case StateFolder::Lookup::Found:
        break;
    case StateFolder::Lookup::Missing:
        return answers.missing();
    case StateFolder::Lookup::Damaged:
        // Without a damaged answer, a damaged registration is answered as refused.
        if (answers.damaged)
            return answers.damaged(error);
        return answers.refused(error);
    case StateFolder::Lookup::Refused:
        return answers.refused(error);
    }
    // Found gives nullopt: the caller carries on with the registration.
    return std::nullopt;
}

void StateFolder::RemoveInterruptedWrites() const
{
    DIR* dir = opendir(path_.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(kTemporaryPrefix) && !name.starts_with(".new."))
            continue;
        // ".tmp.PID.RANDOM" (".new.PID" from older tools): the writer's pid. A writer that still lives may be
        // about to rename its file into place.
        name.remove_prefix(5);
        int pid = 0;
        // A name without a number, or whose writer no longer exists (ESRCH), is stale. With EPERM
        // the process exists under another user and its file stays.
        if (!TryStrToInt(name.substr(0, name.find('.')), pid) || pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
            stale.emplace_back(e->d_name);
    }
    closedir(dir);
    // Unlinking waits until the folder is closed, so the listing does not change while it is read.
    for (const std::string& name : stale)
        unlink((path_ + "/" + name).c_str());
}

StateFolder::Lookup StateFolder::OpenAndFind(std::string_view name, Registration& reg, std::string& error)
{
    // Without creating the folder: when it is missing, Find returns Missing.
    if (!Open(false, error))
        return Lookup::Refused;
    return Find(name, reg, error);
}

void RemoveWhatever(const std::string& path)
{
    // unlink removes files, links and pipes alike. Only EISDIR or EPERM leads on to removing a
    // folder, and ENOENT simply returns.
    if (unlink(path.c_str()) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        RemoveFolderContent(fd, 0);
    rmdir(path.c_str());
}

} // namespace qv::svc
