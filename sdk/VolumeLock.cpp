// Locking a drive's volume while its content changes underneath the system.
#include "sdk/SdkInternal.h"
#include "transport/CDeviceIO.h"

namespace sva {
namespace {
constexpr int kLockAttempts = 6;
constexpr int kDismountAttempts = 4;
constexpr int kUnlockAttempts = 6;
constexpr std::uint32_t kRetryMs = 1000;
}  // namespace

int LockVolumeForWrite(char letter, platform::Handle* handleOut) {
    platform::Handle volume = CDeviceIO::OpenVolume(letter);
    if (volume == platform::kInvalidHandle) return kErrOpenVolume;
    bool locked = false;
    for (int i = 0; i < kLockAttempts && !locked; ++i) {
        locked = CDeviceIO::LockVolume(volume) != 0;
        if (!locked) platform::Get().Sleep(kRetryMs);
    }
    if (!locked) {
        CDeviceIO::CloseVolume(volume);
        return kErrLockVolume;
    }
    bool dismounted = false;
    for (int i = 0; i < kDismountAttempts && !dismounted; ++i) {
        dismounted = CDeviceIO::DismountVolume(volume) != 0;
        if (!dismounted) platform::Get().Sleep(kRetryMs);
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
        ReleaseVolume(&volume);
    }
    return 0;
}

int ReleaseVolume(platform::Handle* handle) {
    if (handle == nullptr || *handle == platform::kInvalidHandle) return 0;
    bool unlocked = false;
    for (int i = 0; i < kUnlockAttempts && !unlocked; ++i) {
        unlocked = CDeviceIO::UnlockVolume(*handle) != 0;
        if (!unlocked) platform::Get().Sleep(kRetryMs);
    }
    CDeviceIO::CloseVolume(*handle);
    *handle = platform::kInvalidHandle;
    return unlocked ? 0 : kErrUnlockVolume;
}

}  // namespace sva
