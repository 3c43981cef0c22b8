// Waiting for an event in tests: poll until it happened, with a generous bound, so that a busy machine is only
// slower and a fault (which would wait far longer) still ends the test.
#pragma once

#include <chrono>
#include <thread>

namespace qv::test {

// Polls done() every stepMs until it holds (true) or boundMs passed (false; done() is asked once more at the end).
template <class Done> bool WaitUntil(Done done, int boundMs, int stepMs = 20)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

} // namespace qv::test
