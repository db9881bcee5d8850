#include "platform/windows/KernelObjects.h"

#include <algorithm>

namespace platform::windows::win {

static_assert(kInfiniteWait == INFINITE);

std::string ObjectName(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '_');
    return out;
}

OwnedHandle NamedMutex(const std::string& name) {
    return OwnedHandle(::CreateMutexA(nullptr, FALSE, ObjectName(name).c_str()));
}

OwnedHandle NamedEvent(const std::string& name, bool manualReset, bool initialState) {
    const std::string object = ObjectName(name);
    return OwnedHandle(::CreateEventA(nullptr, manualReset, initialState,
                                      object.empty() ? nullptr : object.c_str()));
}

WaitResult Wait(HANDLE object, std::uint32_t timeoutMs) {
    switch (::WaitForSingleObject(object, timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        case WAIT_ABANDONED:
            return WaitResult::kAbandoned;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

}  // namespace platform::windows::win
