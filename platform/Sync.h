// Named mutexes shared across processes, and pauses.
//
// Contract:
//  - CreateNamedMutex opens the mutex of that name, making it when no process
//    has it yet; an invalid handle when it cannot. Close with CloseMutex.
//  - WaitForMutex takes it, waiting at most timeoutMs (kInfiniteWait: no
//    limit). kAbandoned: its last owner ended without releasing it; the caller
//    owns it now, as with kSignaled.
//  - Sleep blocks the calling thread for the full time, which SVA_SIM_TIMESCALE
//    scales on every backend (see TimeScale.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Handle.h"

namespace platform {

using MutexHandle = TypedHandle<struct MutexTag>;

enum class WaitResult { kSignaled, kAbandoned, kTimeout, kFailed };
// A time-out that never runs out.
inline constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;

class Sync {
public:
    virtual ~Sync() = default;

    virtual MutexHandle CreateNamedMutex(const std::string& name) = 0;
    virtual WaitResult WaitForMutex(MutexHandle mutex, std::uint32_t timeoutMs) = 0;
    virtual bool ReleaseMutex(MutexHandle mutex) = 0;
    virtual bool CloseMutex(MutexHandle mutex) = 0;

    virtual void Sleep(std::uint32_t ms) = 0;
};

}  // namespace platform
