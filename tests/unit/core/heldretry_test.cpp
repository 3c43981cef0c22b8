// A file operation that another program blocks for a moment is tried again within its budget, and only while the
// error is one such a program gives.
#include <gtest/gtest.h>

#include <vector>

#include "platform/heldretry.h"

namespace qv::test {
namespace {

constexpr int kHeld = 32;     // stands for a sharing violation
constexpr int kDenied = 5;    // stands for access denied, also given by a holder
constexpr int kNotThere = 2;  // no holder explains it

TEST(RetryWhileHeld, TriesAgainOnlyWhileAHolderExplainsTheErrorAndWithinTheBudget)
{
    struct Case {
        const char* what;
        std::vector<int> errors; // what the attempts fail with before one succeeds (all fail when exhausted)
        bool succeeds;
        int attempts;  // attempts made
        int lastError; // the error handed back on failure
    } cases[] = {
        {"free at once", {}, true, 1, 0},
        {"held twice, then let go", {kHeld, kDenied}, true, 3, 0},
        {"not a holder's error: no second attempt", {kNotThere, kHeld}, false, 1, kNotThere},
        {"a holder's error, then another: stops there", {kHeld, kNotThere}, false, 2, kNotThere},
        {"held for longer than the budget", std::vector<int>(50, kHeld), false, 4, kHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int attempts = 0;
        std::vector<int> pauses;
        int error = -1;
        const bool ok = RetryWhileHeld(
            [&](int& e) {
                const std::size_t at = static_cast<std::size_t>(attempts++);
                if (at >= c.errors.size())
                    return true;
                e = c.errors[at];
                return false;
            },
            [](int e) { return e == kHeld || e == kDenied; }, {4, 25}, [&](int ms) { pauses.push_back(ms); }, &error);
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(pauses, std::vector<int>(static_cast<std::size_t>(c.attempts - 1), 25));
        if (!c.succeeds) {
            EXPECT_EQ(error, c.lastError);
        }
    }
}

} // namespace
} // namespace qv::test
