// File operations that another program may block for a moment: a virus scanner, the search indexer or a sync
// client that has a file open, or a command prompt whose current folder is inside the folder being moved.
#pragma once

#include <functional>

namespace qv {

// How long such an operation is tried: about two seconds, so that a scanner's look passes and a real lock still
// ends in a message soon.
struct HeldRetryBudget {
    int attempts = 20;
    int pauseMs = 100;
};

// Runs op until it succeeds, it fails with an error that held(error) does not explain, or the budget's attempts
// are spent; pause(ms) waits between attempts. op sets its error when it fails. Returns whether op succeeded; on
// failure errorCode (when given) gets the last error.
bool RetryWhileHeld(const std::function<bool(int& error)>& op, const std::function<bool(int error)>& held,
                    const HeldRetryBudget& budget, const std::function<void(int ms)>& pause, int* errorCode);

} // namespace qv
