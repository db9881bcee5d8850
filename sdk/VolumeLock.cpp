// Locking a drive's volume while its content changes underneath the system.
#include "platform/Platform.h"
#include "sdk/SdkInternal.h"
#include "transport/CDeviceIO.h"

namespace sva {
namespace {
constexpr int kLockAttempts = 6;
constexpr int kDismountAttempts = 4;
constexpr int kUnlockAttempts = 6;
constexpr std::uint32_t kRetryMs = 1000;
}  // namespace

// On success the caller owns the locked handle and gives it back through ReleaseVolume; on failure
// *handleOut is left untouched.
int LockVolumeForWrite(char letter, platform::VolumeHandle* handleOut) {
    platform::Sync& sync = platform::Get().sync();
    platform::VolumeHandle volume = CDeviceIO::OpenVolume(letter);
    if (!volume.Valid()) return kErrOpenVolume;
    bool locked = false;
    // The sleep follows the last failed try too: six failures cost 6 x 1000 ms before 241 is
    // returned.
    for (int i = 0; i < kLockAttempts && !locked; ++i) {
        locked = CDeviceIO::LockVolume(volume);
        if (!locked) sync.Sleep(kRetryMs);
    }
    if (!locked) {
        CDeviceIO::CloseVolume(volume);
        return kErrLockVolume;
    }
    bool dismounted = false;
    for (int i = 0; i < kDismountAttempts && !dismounted; ++i) {
        dismounted = CDeviceIO::DismountVolume(volume);
        if (!dismounted) sync.Sleep(kRetryMs);
    }
    if (!dismounted) {
        // The lock goes with the handle.
        CDeviceIO::UnlockVolume(volume);
        CDeviceIO::CloseVolume(volume);
        return kErrDismountVolume;
    }
    if (handleOut != nullptr) {
        *handleOut = volume;
    } else {
        // Without an out pointer the lock is dropped at once, and a failed unlock is not reported.
        ReleaseVolume(&volume);
    }
    return 0;
}

int ReleaseVolume(platform::VolumeHandle* handle) {
    // An empty or already released handle counts as success, so clean-up can run whether or not a
    // lock was taken.
    if (handle == nullptr || !handle->Valid()) return 0;
    platform::Sync& sync = platform::Get().sync();
    bool unlocked = false;
    for (int i = 0; i < kUnlockAttempts && !unlocked; ++i) {
        unlocked = CDeviceIO::UnlockVolume(*handle);
        if (!unlocked) sync.Sleep(kRetryMs);
    }
    // Closed even when every unlock try failed; 243 then only reports it.
    CDeviceIO::CloseVolume(*handle);
    *handle = {};
    return unlocked ? 0 : kErrUnlockVolume;
}

}  // namespace sva
