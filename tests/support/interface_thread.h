// The caller's thread playing a front end's interface thread for the form driver: what the worker posts or
// invokes waits in a queue until the caller pumps it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "app/formdriver.h"

namespace qv::test {

class ManualInterfaceThread {
public:
    InterfaceThread Seam()
    {
        return {[this](std::function<void()> f) { return Post(std::move(f)); },
                [this](std::function<void()> f) {
                    std::mutex doneMutex;
                    std::condition_variable doneCv;
                    bool done = false;
                    Push([&] {
                        f();
                        std::lock_guard<std::mutex> lock(doneMutex);
                        done = true;
                        doneCv.notify_all();
                    });
                    std::unique_lock<std::mutex> lock(doneMutex);
                    doneCv.wait(lock, [&] { return done; });
                }};
    }

    // Runs queued functions until until() holds; false when it did not within the bound (two minutes). With a
    // tick, tick() also runs every tickMs while waiting, as a timer of the interface thread would.
    bool PumpUntil(const std::function<bool()>& until, const std::function<void()>& tick = nullptr, int tickMs = 10,
                   std::chrono::milliseconds bound = std::chrono::minutes(2))
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + bound;
        auto nextTick = Clock::now() + std::chrono::milliseconds(tickMs);
        while (!until()) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto wakeAt = tick ? std::min(nextTick, end) : end;
                cv_.wait_until(lock, wakeAt, [&] { return !queue_.empty(); });
                if (!queue_.empty()) {
                    next = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (next)
                next();
            if (tick && Clock::now() >= nextTick) {
                tick();
                nextTick = Clock::now() + std::chrono::milliseconds(tickMs);
            }
            if (!next && Clock::now() >= end)
                return until();
        }
        return true;
    }

    // At most this many posted functions wait in the queue; a post beyond fails, as a window's message queue
    // refuses posts past its limit (invoked functions still get through).
    void LimitPosts(std::size_t limit)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        postLimit_ = limit;
    }
    // The most posted functions that waited in the queue at one time.
    std::size_t MostPostsWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostPosts_;
    }

private:
    bool Post(std::function<void()> f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posts_ >= postLimit_)
            return false;
        ++posts_;
        mostPosts_ = std::max(mostPosts_, posts_);
        queue_.push_back([this, f = std::move(f)] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --posts_;
            }
            f();
        });
        cv_.notify_all();
        return true;
    }

    void Push(std::function<void()> f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(f));
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t postLimit_ = SIZE_MAX;
    std::size_t posts_ = 0;
    std::size_t mostPosts_ = 0;
};

} // namespace qv::test
