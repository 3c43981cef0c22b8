// Skipping a test whose condition this machine cannot give (root, a mount or network namespace, a control group,
// a second loopback address, a notification area). A developer without the privileges gets a skip that says
// what was not covered; a run that must cover everything (the test command as root sets
// QV_REQUIRE_FULL_COVERAGE=1) fails instead, so coverage never vanishes in silence in CI.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qv::test {

inline bool FullCoverageRequired()
{
    const char* v = std::getenv("QV_REQUIRE_FULL_COVERAGE");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace qv::test

// QV_SKIP_UNCOVERED("needs root and a mount namespace of its own"): a skip with that reason, or a failure with it
// where full coverage is required. Only in a function returning void (a TEST body, SetUp), as GTEST_SKIP and FAIL.
#define QV_SKIP_UNCOVERED(why)                                                                                        \
    do {                                                                                                              \
        if (::qv::test::FullCoverageRequired())                                                                       \
            GTEST_FAIL() << "not covered on this machine, and this run requires it (QV_REQUIRE_FULL_COVERAGE=1): "    \
                         << (why);                                                                                    \
        else                                                                                                          \
            GTEST_SKIP() << (why);                                                                                    \
    } while (0)
