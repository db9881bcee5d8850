// Calls subscribers back when the machine's drives are plugged or unplugged.
//
// One background thread per watch polls a generation number (the machine's
// plug generation) and calls every subscriber when it has changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform::sim {

class DeviceChangeWatch {
public:
    using Generation = std::function<std::uint64_t()>;
    DeviceChangeWatch(Generation generation, std::chrono::microseconds interval);
    ~DeviceChangeWatch();
    DeviceChangeWatch(const DeviceChangeWatch&) = delete;
    DeviceChangeWatch& operator=(const DeviceChangeWatch&) = delete;

    int Subscribe(std::function<void()> callback);
    // Once it returns, the callback runs no more (unless called from the callback itself).
    void Unsubscribe(int token);

private:
    void Run();

    Generation generation_;
    std::chrono::microseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::mutex callbackMutex_;  // held while callbacks run
    std::map<int, std::function<void()>> subscribers_;
    int nextToken_ = 1;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform::sim
