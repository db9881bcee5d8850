// One operation per drive at a time, across every process of the machine.
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "sdk/SdkInternal.h"
#include "sdk/sva.h"
#include "transport/DebugLog.h"

namespace sva {
namespace {

// Long enough for another program's reset or resize of a small drive to end;
// a caller that waits longer hears that the drive is in use.
constexpr std::uint32_t kDriveLockWaitMs = 30000;

// Equal serials mean the same drive, whatever letter or path reaches it.
std::string LockName(const DeviceEntry& entry, char letter) {
    const std::size_t n = strnlen(entry.serial, sizeof entry.serial);
    if (n > 0) return "StrongboxDrive-" + std::string(entry.serial, n);
    return std::string("StrongboxDrive-letter-") + letter;
}

}  // namespace

int DriveLock::Take(char letter) {
    const DeviceEntry* entry = FindEntry(letter);
    if (entry == nullptr) return SVA_OK;  // the prologue reports the missing drive
    platform::Sync& sync = platform::Get().sync();
    mutex_ = sync.CreateNamedMutex(LockName(*entry, letter));
    if (!mutex_.Valid()) {
        // Without the lock another program could interleave its commands: refuse.
        DebugLog("DriveLock: the drive's lock cannot be made\n");
        return SVA_ERR_DEVICE_BUSY;
    }
    switch (sync.WaitForMutex(mutex_, kDriveLockWaitMs)) {
        case platform::WaitResult::kSignaled:
        case platform::WaitResult::kAbandoned:  // its holder died: the drive is ours now
            held_ = true;
            return SVA_OK;
        case platform::WaitResult::kTimeout:
        case platform::WaitResult::kFailed:
            break;
    }
    return SVA_ERR_DEVICE_BUSY;
}

DriveLock::~DriveLock() {
    if (!mutex_.Valid()) return;
    platform::Sync& sync = platform::Get().sync();
    if (held_) sync.ReleaseMutex(mutex_);
    sync.CloseMutex(mutex_);
}

}  // namespace sva
