// The objects behind a backend's handles.
//
// Handles are small integers that never repeat within a process, so a handle
// that was closed can never reach a newer object by accident.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// One numbering for every table of the process, so that a number names one
// object whichever table holds it.
inline std::intptr_t NextHandleValue() {
    static std::atomic<std::intptr_t> next{0x1000};
    return next.fetch_add(4);
}

template <typename T, typename HandleType>
class HandleTable {
public:
    HandleType Add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        const HandleType handle(NextHandleValue());
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<T> Get(HandleType handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }

    // Removes the handle and gives back its object (null when it was not open).
    std::shared_ptr<T> Remove(HandleType handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    mutable std::mutex mutex_;
    std::map<HandleType, std::shared_ptr<T>> objects_;
};

}  // namespace platform
