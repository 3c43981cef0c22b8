// The processor time the calling thread has used, for the tests that guard against work growing faster than its
// input (a quadratic parser, a backtracking pattern). Unlike the wall clock it does not grow while the machine is
// busy with other work, so such a test gives the same answer on a loaded machine as on an idle one.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
// to three times that where a map of many keys or a larger input leaves the processor's caches: measured 15 to
// 46 here), 256 where it grows quadratically, far more where it backtracks. A factor of 16 keeps those apart
// where a factor of 4 would not (4 to 11 against 16). make(size) prepares the input of that size and
// returns the work to time, and the time of one run of each size is compared. A test asserts on this ratio, not on
// an absolute time, so that neither a slower machine nor the sanitizer build changes its answer.
inline double GrowthRatio(const std::function<std::function<void()>(std::size_t)>& make, std::size_t n)
{
#if defined(__GLIBC__)
    // Blocks of megabytes would otherwise be mapped afresh for each run (and every page of them faulted in) above
    // the C library's moving threshold and taken from the heap below it: a step in the cost per byte that has
    // nothing to do with the work. Fixed thresholds keep every size on the heap, reused from run to run.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // The middle of five samples' time of one run: a sample is as many runs as make it last 50 ms of processor
    // time, since the clock ticks in 15.6 ms steps on Windows (and Wine); the middle one is neither a sample that
    // another process disturbed nor one that the clock's steps made look short. Bounded in count and in time as
    // well, in case the processor-time clock does not move at all.
    auto perRun = [&](std::size_t size) {
        const std::function<void()> work = make(size);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto timeOf = [&](long runs) {
            CpuStopwatch cpu;
            for (long i = 0; i < runs; ++i)
                work();
            return cpu.ElapsedMs();
        };
        long runs = 1;
        double sample = timeOf(runs);
        while (sample < 50 && runs < (1L << 20) && std::chrono::steady_clock::now() < until) {
            runs *= 2;
            sample = timeOf(runs);
        }
        std::vector<double> samples = {sample / static_cast<double>(runs)};
        while (samples.size() < 5 && std::chrono::steady_clock::now() < until)
            samples.push_back(timeOf(runs) / static_cast<double>(runs));
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    };
    const double small = perRun(n);
    const double large = perRun(16 * n);
    const double ratio = large / std::max(small, 1e-6);
    std::printf("growth from %zu to %zu items: %.3f ms to %.3f ms of processor time, ratio %.1f\n", n, 16 * n, small,
                large, ratio);
    return ratio;
}

// The bound a linear work's GrowthRatio stays under, with room for a logarithmic factor and the memory system
// (quadratic work: 256).
constexpr double kLinearGrowth = 100;

} // namespace qv::test
