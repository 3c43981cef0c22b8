// The processor time the calling thread has used, for the tests that guard against work growing faster than its
// input (a quadratic parser, a backtracking pattern). Unlike the wall clock it does not grow while the machine is
// busy with other work, so such a test gives the same answer on a loaded machine as on an idle one.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>

namespace qv::test {

// Milliseconds of processor time (user and system) used by the calling thread since it started.
double ThreadCpuMs();

// Measures the calling thread's processor time from its construction.
class CpuStopwatch {
public:
    CpuStopwatch() : start_(ThreadCpuMs()) {}
    double ElapsedMs() const { return ThreadCpuMs() - start_; }

private:
    double start_;
};

// How much more processor time the same work takes on 16n items than on n: about 16 where it grows linearly (up
// to a few times that where the larger input no longer fits the processor's caches), 256 where it grows
// quadratically, far more where it backtracks. make(size) prepares the input of that size and
// returns the work to time; each size's work runs again until it has used minMs of processor time (the clock
// ticks in 15.6 ms steps on Windows), and the time of one run is compared. A test asserts on this ratio, not on
// an absolute time, so that neither a slower machine nor the sanitizer build changes its answer.
inline double GrowthRatio(const std::function<std::function<void()>(std::size_t)>& make, std::size_t n,
                          double minMs = 150)
{
    auto perRun = [&](std::size_t size) {
        const std::function<void()> work = make(size);
        CpuStopwatch cpu;
        // Bounded in count and in time as well, in case the processor-time clock does not move at all.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        long runs = 0;
        do {
            work();
            ++runs;
        } while (cpu.ElapsedMs() < minMs && runs < 10000000 && std::chrono::steady_clock::now() < until);
        return cpu.ElapsedMs() / static_cast<double>(runs);
    };
    const double small = perRun(n);
    const double large = perRun(16 * n);
    const double ratio = large / std::max(small, 1e-6);
    std::printf("growth from %zu to %zu items: %.3f ms to %.3f ms of processor time, ratio %.1f\n", n, 16 * n, small,
                large, ratio);
    return ratio;
}

// The bound a linear work's GrowthRatio stays under, with room for caches, the allocator and a logarithmic factor
// (quadratic work: 256).
constexpr double kLinearGrowth = 100;

} // namespace qv::test
