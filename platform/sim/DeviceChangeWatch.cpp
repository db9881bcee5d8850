/*
 * Polls a counter on a background thread and runs the subscribed callbacks once when its value
 * differs from the last one seen. The thread starts with the first subscription and ends in the
 * destructor. mutex_ guards the subscriber list and the stop flag, while callbackMutex_ is held
 * through a round of callbacks so that Unsubscribe can wait for it.
 */
#include "platform/sim/DeviceChangeWatch.h"

#include <vector>

namespace platform::sim {

DeviceChangeWatch::DeviceChangeWatch(Generation generation, std::chrono::microseconds interval)
    : generation_(std::move(generation)), interval_(interval) {}

DeviceChangeWatch::~DeviceChangeWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the thread cannot miss it between testing the flag and going
        // to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int DeviceChangeWatch::Subscribe(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int token = nextToken_++;
    subscribers_[token] = std::move(callback);
    // Later subscriptions find the thread joinable and reuse it.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    return token;
}

void DeviceChangeWatch::Unsubscribe(int token) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribers_.erase(token);
    }
    // Wait for a round of callbacks in progress, unless this is that round.
    if (std::this_thread::get_id() != thread_.get_id()) {
        std::lock_guard<std::mutex> wait(callbackMutex_);
    }
}

void DeviceChangeWatch::Run() {
    // The starting point: changes before the thread runs are not reported.
    std::uint64_t seen = generation_();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, interval_, [this] { return stop_; });
        if (stop_) break;
        // Released while polling and calling back, so that callbacks may subscribe and
        // unsubscribe.
        lock.unlock();
        const std::uint64_t now = generation_();
        // Several changes between two polls make one round: going from 5 to 8 calls each
        // subscriber once.
        if (now != seen) {
            seen = now;
            std::lock_guard<std::mutex> running(callbackMutex_);
            std::vector<int> tokens;
            {
                std::lock_guard<std::mutex> list(mutex_);
                for (const auto& [token, cb] : subscribers_) tokens.push_back(token);
            }
            for (int token : tokens) {
                std::function<void()> callback;
                {
                    std::lock_guard<std::mutex> list(mutex_);
                    auto it = subscribers_.find(token);
                    // An earlier callback of this round may have removed this one.
                    if (it == subscribers_.end()) continue;
                    // A copy, so that a callback which unsubscribes itself does not destroy the
                    // function it is running in.
                    callback = it->second;
                }
                callback();
            }
        }
        lock.lock();
    }
}

}  // namespace platform::sim
