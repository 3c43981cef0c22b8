// Who holds a port, read from a /proc laid out in a temporary folder: socket tables and process descriptors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/portowner_posix.h"
#include "support/fakes.h"
#include "support/sockets.h"

namespace qv::test {
namespace {

using posix::FindPortOwner;

// A /proc with the two socket tables and processes that hold sockets by inode.
class FakeProc {
public:
    FakeProc()
    {
        std::filesystem::create_directories(dir_.path() + "net");
        tcp_ = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        tcp6_ = tcp_;
    }

    // One table line: state 0A listening, 07 bound only, 01 connected.
    void Socket(bool ipv6, int port, const char* state, unsigned long inode, unsigned uid = 0, int remotePort = 0)
    {
        char line[256];
        std::snprintf(line, sizeof line,
                      "   0: %s:%04X %s:%04X %s 00000000:00000000 00:00000000 00000000 %5u        0 %lu 1 0 100 0 0 "
                      "10 0\n",
                      ipv6 ? "00000000000000000000000001000000" : "0100007F", port,
                      ipv6 ? "00000000000000000000000000000000" : "00000000", remotePort, state, uid, inode);
        (ipv6 ? tcp6_ : tcp_) += line;
    }

    void Process(int pid, const std::string& comm, const std::vector<unsigned long>& socketInodes)
    {
        const std::string base = dir_.path() + std::to_string(pid);
        std::filesystem::create_directories(base + "/fd");
        dir_.Write(std::to_string(pid) + "/comm", comm + "\n");
        int fd = 0;
        symlink("/dev/null", (base + "/fd/" + std::to_string(fd++)).c_str());
        for (unsigned long inode : socketInodes)
            symlink(("socket:[" + std::to_string(inode) + "]").c_str(), (base + "/fd/" + std::to_string(fd++)).c_str());
    }

    std::string Root()
    {
        dir_.Write("net/tcp", tcp_);
        dir_.Write("net/tcp6", tcp6_);
        std::string root = dir_.path();
        root.pop_back();
        return root;
    }

private:
    TempDir dir_;
    std::string tcp_, tcp6_;
};

TEST(PortOwner, ListenerFirstLowestPidAndNothingGuessed)
{
    FakeProc proc;
    proc.Socket(false, 8080, "0A", 5001);         // listening, shared by a parent and a child
    proc.Socket(false, 8080, "07", 5002);         // another socket only bound to the port
    proc.Socket(false, 8080, "01", 5003, 0, 443); // a connection from port 8080 elsewhere: not a holder
    proc.Socket(true, 9090, "07", 6001);          // bound only, IPv6
    proc.Socket(false, 7070, "0A", 7001);         // nobody shows it
    proc.Process(50, "boundonly", {5002, 5003});
    proc.Process(900, "nginx", {5001});
    proc.Process(120, "nginx", {5001});
    proc.Process(130, "other", {6001});
    const std::string root = proc.Root();

    PortHolderInfo owner = FindPortOwner(8080, root, 1000);
    EXPECT_EQ(owner.kind, PortHolderInfo::Kind::Process);
    EXPECT_EQ(owner.pid, 120);
    EXPECT_EQ(owner.program, "nginx");

    owner = FindPortOwner(9090, root, 1000);
    EXPECT_EQ(owner.kind, PortHolderInfo::Kind::Process);
    EXPECT_EQ(owner.pid, 130);

    EXPECT_EQ(FindPortOwner(7070, root, 1000).kind, PortHolderInfo::Kind::Unknown);
    EXPECT_EQ(FindPortOwner(443, root, 1000).kind, PortHolderInfo::Kind::None);
    EXPECT_EQ(FindPortOwner(8080, root + "/missing", 1000).kind, PortHolderInfo::Kind::None);
}

// Every holder of a port is listed, not only the first: two programs listening on one port at once (SO_REUSEPORT
// or different addresses, each its own socket), a socket shared by a parent and its child, and the owner of a
// socket nobody shows. Only bound sockets count when nobody listens.
TEST(PortOwner, HoldersListEveryProcessOfEverySocket)
{
    FakeProc proc;
    proc.Socket(false, 8080, "0A", 5001);       // the service's, shared by its parent and child
    proc.Socket(true, 8080, "0A", 5002);        // another program's, on IPv6
    proc.Socket(false, 8080, "0A", 5003, 1234); // a third one whose holder cannot be seen
    proc.Socket(false, 8080, "07", 5004);       // only bound: not a holder while others listen
    proc.Socket(false, 9090, "07", 6001);
    proc.Process(700, "service", {5001});
    proc.Process(701, "service", {5001});
    proc.Process(650, "intruder", {5002});
    proc.Process(40, "bound", {5004, 6001});
    const std::string root = proc.Root();

    posix::PortHolders holders = posix::FindPortHolders(8080, root);
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& h : holders.processes)
        seen.emplace_back(h.pid, h.program);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{650, "intruder"}, {700, "service"}, {701, "service"}}));
    EXPECT_EQ(holders.unseenOwners, std::vector<unsigned>{1234});

    holders = posix::FindPortHolders(9090, root);
    ASSERT_EQ(holders.processes.size(), 1u);
    EXPECT_EQ(holders.processes[0].pid, 40);
    EXPECT_TRUE(posix::FindPortHolders(443, root).processes.empty());
    EXPECT_TRUE(posix::FindPortHolders(443, root).unseenOwners.empty());
}

// The holder of a real port is this test program, found from the socket tables and the processes' descriptors.
TEST(PortOwner, HolderOfARealPortIsThisProgram)
{
    Listener taken;
    ASSERT_TRUE(taken.ok());
    PortHolderInfo owner = FindPortOwner(taken.port());
    EXPECT_EQ(owner.kind, PortHolderInfo::Kind::Process);
    EXPECT_EQ(owner.pid, getpid());
    EXPECT_EQ(owner.program, "test_integration");
}

// The scan keeps to its bound on work (a process or a descriptor looked at is one unit), whatever the clock
// says: with too little left it gives up rather than guess, with enough it finds the holder.
TEST(PortOwner, ScanEndsWithItsWorkBound)
{
    FakeProc proc;
    proc.Socket(false, 8080, "0A", 5001);
    for (int pid = 100; pid < 200; ++pid)
        proc.Process(pid, "p", {}); // the process and its one descriptor: two units each
    proc.Process(300, "holder", {5001});
    const std::string root = proc.Root();
    EXPECT_EQ(FindPortOwner(8080, root, 0).kind, PortHolderInfo::Kind::Unknown);
    EXPECT_EQ(FindPortOwner(8080, root, 200).kind, PortHolderInfo::Kind::Unknown);
    EXPECT_EQ(FindPortOwner(8080, root, 202).kind, PortHolderInfo::Kind::Unknown); // the holder's socket is its second
    EXPECT_EQ(FindPortOwner(8080, root, 203).pid, 300);
    EXPECT_EQ(FindPortOwner(8080, root).pid, 300);
}

// On this machine's /proc with thousands of sockets of this process in the tables (and as many descriptors to
// look through), the holder is still found within the default work bound (how long it takes is measured by the
// benchmark).
TEST(PortOwner, ThousandsOfSocketsOnTheRealSystem)
{
    std::vector<int> fds;
    for (int i = 0; i < 3000; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
            if (fd >= 0)
                close(fd);
            break;
        }
        fds.push_back(fd);
    }
    ASSERT_GE(fds.size(), 1000u) << "too few sockets could be opened";
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fds.back(), reinterpret_cast<sockaddr*>(&a), &len);
    PortHolderInfo owner = FindPortOwner(ntohs(a.sin_port));
    for (int fd : fds)
        close(fd);
    EXPECT_EQ(owner.kind, PortHolderInfo::Kind::Process);
    EXPECT_EQ(owner.pid, getpid());
}

} // namespace
} // namespace qv::test
