// Naming a port's holder from /proc among thousands of listening sockets of this process (as many descriptors to
// look through): the lookup runs when a start finds its port taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "platform/posix/portowner_posix.h"

namespace {

void BM_PortOwner_3000Sockets(benchmark::State& state)
{
    std::vector<int> fds;
    for (int i = 0; i < 3000; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    if (fds.empty()) {
        state.SkipWithError("no socket could be opened");
        return;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fds.back(), reinterpret_cast<sockaddr*>(&a), &len);
    for (auto _ : state) {
        qv::PortHolderInfo owner = qv::posix::FindPortOwner(ntohs(a.sin_port));
        if (owner.pid != ::getpid())
            state.SkipWithError("the holder was not found");
        benchmark::DoNotOptimize(owner);
    }
    state.counters["sockets"] = static_cast<double>(fds.size());
    for (int fd : fds)
        ::close(fd);
}
BENCHMARK(BM_PortOwner_3000Sockets)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A connection to a closed loopback port: refused at once, never the probe's bound (an hour here).
void BM_ConnectLoopbackRefused(benchmark::State& state)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd); // the port is now closed
    bool socketError = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::NativePlatform().ConnectLoopback(ntohs(a.sin_port), 3600000, socketError));
}
BENCHMARK(BM_ConnectLoopbackRefused)->Unit(benchmark::kMicrosecond);

} // namespace
