/*
 * Wraps named Windows mutexes behind table handles and offers a scaled pause. A wait, a release or
 * a close looks the handle up first and reports failure when it finds nothing.
 */
#include "platform/windows/KernelObjects.h"

#include <algorithm>

#include "platform/TimeScale.h"

namespace platform::windows {

static_assert(kInfiniteWait == INFINITE);

MutexHandle KernelMutexes::CreateNamedMutex(const std::string& name) {
    std::string object = name;
    std::replace(object.begin(), object.end(), '\\', '_');
    // FALSE leaves the mutex unowned, so creating it is not taking it. If the name exists already,
    // the call opens that same mutex.
    win::OwnedHandle mutex(::CreateMutexA(nullptr, FALSE, object.c_str()));
    if (!mutex.Valid()) return {};
    return mutexes_.Add(std::make_shared<win::OwnedHandle>(std::move(mutex)));
}

WaitResult KernelMutexes::WaitForMutex(MutexHandle mutex, std::uint32_t timeoutMs) {
    const auto m = mutexes_.Get(mutex);
    if (!m) return WaitResult::kFailed;
    switch (::WaitForSingleObject(m->Get(), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        // The wait did grant ownership here, so the caller must still release the mutex.
        case WAIT_ABANDONED:
            return WaitResult::kAbandoned;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

bool KernelMutexes::ReleaseMutex(MutexHandle mutex) {
    const auto m = mutexes_.Get(mutex);
    return m && ::ReleaseMutex(m->Get());
}

bool KernelMutexes::CloseMutex(MutexHandle mutex) {
    return mutexes_.Remove(mutex) != nullptr;
}

void KernelMutexes::Sleep(std::uint32_t ms) {
    ScaledSleep(ms);
}

}  // namespace platform::windows
