#include "platform/posix/portowner_posix.h"

#include "platform/posix/procfs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace qv::posix {

namespace {

// Socket states of the kernel's tables.
constexpr int kStateClose = 0x07; // bound, or not yet connected
constexpr int kStateListen = 0x0A;

struct TableSocket {
    unsigned long long inode = 0;
    unsigned uid = 0;
    bool listening = false;
};

std::string ReadSmallFile(const std::string& path, std::size_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() >= limit)
            break;
    }
    ::close(fd);
    return text;
}

// The whitespace-separated fields of one table line.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseNumber(std::string_view text, int base, unsigned long long& value)
{
    if (text.empty())
        return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// The port of an "ADDRESS:PORT" field (hexadecimal).
bool PortOf(std::string_view address, unsigned long long& port)
{
    auto colon = address.rfind(':');
    return colon != std::string_view::npos && ParseNumber(address.substr(colon + 1), 16, port);
}

// Sockets of one table (tcp or tcp6) bound to port, in the listening or bound-only state.
void ReadTable(const std::string& path, int port, std::vector<TableSocket>& out)
{
    // Ten thousand sockets make about 1.5 MB; the limit only guards against a runaway file.
    const std::string text = ReadSmallFile(path, 64u << 20);
    std::size_t start = text.find('\n'); // the first line is the header
    while (start != std::string::npos && start < text.size()) {
        std::size_t end = text.find('\n', start + 1);
        std::string_view line(text.data() + start + 1, (end == std::string::npos ? text.size() : end) - start - 1);
        start = end;
        auto f = Fields(line);
        if (f.size() < 10)
            continue;
        unsigned long long local = 0, remote = 0, state = 0, uid = 0, inode = 0;
        if (!PortOf(f[1], local) || local != static_cast<unsigned long long>(port) || !PortOf(f[2], remote) ||
            !ParseNumber(f[3], 16, state) || !ParseNumber(f[7], 10, uid) || !ParseNumber(f[9], 10, inode))
            continue;
        const bool listening = state == kStateListen;
        const bool boundOnly = state == kStateClose && remote == 0;
        if (inode == 0 || (!listening && !boundOnly))
            continue;
        out.push_back({inode, static_cast<unsigned>(uid), listening});
    }
}

// Sockets of both tables (IPv4 and IPv6) bound to port.
std::vector<TableSocket> SocketsOnPort(const std::string& procRoot, int port)
{
    std::vector<TableSocket> sockets;
    ReadTable(procRoot + "/net/tcp", port, sockets);
    ReadTable(procRoot + "/net/tcp6", port, sockets);
    return sockets;
}

// "socket:[12345]" -> 12345; 0 for anything else.
unsigned long long SocketInode(const char* link, ssize_t length)
{
    constexpr std::string_view prefix = "socket:[";
    std::string_view text(link, static_cast<std::size_t>(length));
    if (!text.starts_with(prefix) || !text.ends_with(']'))
        return 0;
    unsigned long long inode = 0;
    return ParseNumber(text.substr(prefix.size(), text.size() - prefix.size() - 1), 10, inode) ? inode : 0;
}

enum class FdScan { Found, NotFound, Denied };

// Whether descriptor name of the fd folder is a socket of inodes.
bool IsSocketOf(int fdFolder, const char* name, const std::unordered_set<unsigned long long>& inodes,
                unsigned long long* inodeOut = nullptr)
{
    char link[64];
    ssize_t n = ::readlinkat(fdFolder, name, link, sizeof link);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof link))
        return false;
    const unsigned long long inode = SocketInode(link, n);
    if (inode == 0 || !inodes.count(inode))
        return false;
    if (inodeOut)
        *inodeOut = inode;
    return true;
}

// Looks through one process's descriptors for a socket of inodes; each process and each descriptor looked at
// takes one unit of work from budget, and the scan gives up (NotFound) when none is left.
FdScan ProcessHolds(const std::string& procRoot, int pid, const std::unordered_set<unsigned long long>& inodes,
                    std::size_t& budget)
{
    if (budget == 0)
        return FdScan::NotFound;
    --budget;
    bool found = false;
    const DescriptorScan scan = ForEachDescriptor(procRoot, pid, [&](int fdFolder, const char* name) {
        if (budget == 0)
            return true; // used up: ends the scan, found stays false
        --budget;
        found = IsSocketOf(fdFolder, name, inodes);
        return found;
    });
    if (found)
        return FdScan::Found;
    return scan == DescriptorScan::Denied ? FdScan::Denied : FdScan::NotFound;
}

std::string ProgramName(const std::string& procRoot, int pid)
{
    const std::string base = procRoot + "/" + std::to_string(pid);
    char buf[4096];
    ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        auto slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty())
            return name;
    }
    std::string comm = ReadSmallFile(base + "/comm", 256);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r'))
        comm.pop_back();
    return comm;
}

std::string UserName(unsigned uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buf.data(), buf.size(), &found) == 0 && found)
        return found->pw_name;
    return {};
}

} // namespace

PortHolderInfo FindPortOwner(int port, const std::string& procRoot, std::size_t workBound)
{
    PortHolderInfo owner;
    if (port <= 0 || port > 65535)
        return owner;

    const std::vector<TableSocket> sockets = SocketsOnPort(procRoot, port);
    if (sockets.empty())
        return owner;
    // Listening sockets are the holders a user means; a socket only bound to the port counts when none listens.
    const bool anyListening =
        std::any_of(sockets.begin(), sockets.end(), [](const TableSocket& s) { return s.listening; });
    std::unordered_set<unsigned long long> inodes;
    unsigned socketUid = 0;
    bool uidKnown = false;
    for (const TableSocket& s : sockets) {
        if (s.listening != anyListening)
            continue;
        inodes.insert(s.inode);
        if (!uidKnown) {
            socketUid = s.uid;
            uidKnown = true;
        }
    }
    owner.kind = PortHolderInfo::Kind::Unknown;
    owner.uid = socketUid;

    // Every process, by ascending pid; those of the socket's owner first, since they are the likely holders.
    std::vector<ProcessEntry> processes = ListProcesses(procRoot, true);
    std::sort(processes.begin(), processes.end(), [&](const ProcessEntry& a, const ProcessEntry& b) {
        bool aOwner = a.uid == socketUid, bOwner = b.uid == socketUid;
        return aOwner != bOwner ? aOwner : a.pid < b.pid;
    });

    std::size_t budget = workBound;
    bool denied = false;
    for (const ProcessEntry& p : processes) {
        if (budget == 0)
            break;
        FdScan scan = ProcessHolds(procRoot, p.pid, inodes, budget);
        if (scan == FdScan::Denied && p.uid == socketUid)
            denied = true;
        if (scan == FdScan::Found) {
            owner.kind = PortHolderInfo::Kind::Process;
            owner.pid = p.pid;
            owner.program = ProgramName(procRoot, p.pid);
            owner.user = UserName(socketUid);
            return owner;
        }
    }
    // The owner's processes could not be looked into: say whose the socket is rather than guess the program.
    if (denied && socketUid != static_cast<unsigned>(::geteuid())) {
        owner.kind = PortHolderInfo::Kind::OtherUser;
        owner.user = UserName(socketUid);
    }
    return owner;
}

namespace {

// Every socket inode of inodes that pid holds, added to found; false when it holds none (or its descriptors
// cannot be read).
bool CollectHeld(const std::string& procRoot, int pid, const std::unordered_set<unsigned long long>& inodes,
                 std::unordered_set<unsigned long long>& found)
{
    bool holds = false;
    ForEachDescriptor(procRoot, pid, [&](int fdFolder, const char* name) {
        unsigned long long inode = 0;
        if (IsSocketOf(fdFolder, name, inodes, &inode)) {
            found.insert(inode);
            holds = true;
        }
        return false;
    });
    return holds;
}

} // namespace

PortHolders FindPortHolders(int port, const std::string& procRoot)
{
    PortHolders holders;
    if (port <= 0 || port > 65535)
        return holders;
    const std::vector<TableSocket> sockets = SocketsOnPort(procRoot, port);
    const bool anyListening =
        std::any_of(sockets.begin(), sockets.end(), [](const TableSocket& s) { return s.listening; });
    std::unordered_set<unsigned long long> inodes;
    for (const TableSocket& s : sockets)
        if (s.listening == anyListening)
            inodes.insert(s.inode);
    if (inodes.empty())
        return holders;

    std::vector<int> pids;
    for (const ProcessEntry& p : ListProcesses(procRoot, false))
        pids.push_back(p.pid);
    std::sort(pids.begin(), pids.end());
    std::unordered_set<unsigned long long> found;
    for (int pid : pids)
        if (CollectHeld(procRoot, pid, inodes, found))
            holders.processes.push_back({pid, ProgramName(procRoot, pid)});
    for (const TableSocket& s : sockets)
        if (s.listening == anyListening && !found.count(s.inode))
            holders.unseenOwners.push_back(s.uid);
    return holders;
}

std::string ProcessProgram(int pid, const std::string& procRoot)
{
    return ProgramName(procRoot, pid);
}

} // namespace qv::posix
