/*
 * Reads the calling thread's processor time from the platform's per-thread clock and gives it in
 * milliseconds, or 0 when that clock cannot be read.
 */
#include "support/cputime.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace qv::test {

double ThreadCpuMs()
{
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) {
        // Joins the two 32-bit halves into one count of ticks.
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0; // 100 ns units
#else
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

} // namespace qv::test
