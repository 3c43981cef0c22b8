/*
 * RetryWhileHeld calls op until it succeeds, fails with an error that held() does not accept, or
 * uses up budget.attempts; pause runs only between attempts.
 */
#include "platform/heldretry.h"

namespace qv {

bool RetryWhileHeld(const std::function<bool(int& error)>& op, const std::function<bool(int error)>& held,
                    const HeldRetryBudget& budget, const std::function<void(int ms)>& pause, int* errorCode)
{
    int error = 0;
    for (int attempt = 1;; ++attempt) {
        error = 0;
        if (op(error))
            return true;
        if (attempt >= budget.attempts || !held(error))
            break;
        pause(budget.pauseMs);
    }
    if (errorCode)
        *errorCode = error;
    return false;
}

} // namespace qv
