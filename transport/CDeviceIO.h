// The per-command device handle: carries one 12-byte CDB to the drive by SCSI
// pass-through on its volume or through its HID interface, and the raw volume
// operations the partition code needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Sync.h"
#include "platform/Volumes.h"
#include "transport/CPauseThread.h"

// Addressing kinds.
inline constexpr std::uint8_t DEV_NONE = 0;
inline constexpr std::uint8_t DEV_DRIVE_LETTER = 1;
inline constexpr std::uint8_t DEV_HANDLE = 2;
inline constexpr std::uint8_t DEV_HID_PATH = 3;
inline constexpr std::uint8_t DEV_NUMBER = 4;

inline constexpr std::size_t kCdbLength = 12;
inline constexpr std::size_t kHidPathSize = 2048;
inline constexpr std::uint32_t kDefaultHidTimeoutMs = 5000;

// Data directions of a command.
inline constexpr int kDirOut = 0;   // host to device
inline constexpr int kDirIn = 1;    // device to host
inline constexpr int kDirNone = 2;  // no data phase

class CDeviceIO {
public:
    // What the device object answers of its own. These numbers reach the SDK's
    // callers unchanged; a command's result is otherwise the drive's SCSI status
    // negated, a HidChannelResult or the platform's error code.
    enum Result : int {
        kGood = 0,            // the drive answered GOOD; for the setters, accepted
        kBadArgument = 1,     // no CDB, length without buffer, or device-number addressing
        kNotOpened = 2,       // the volume did not open, or the handle given is invalid
        kBadDirection = 4,    // a direction other than kDirOut, kDirIn or kDirNone
        kNotAddressed = 255,  // no drive addressed yet
    };

    CDeviceIO();
    ~CDeviceIO();
    CDeviceIO(const CDeviceIO&) = delete;
    CDeviceIO& operator=(const CDeviceIO&) = delete;

    // A handle selects DEV_HANDLE (the handle stays the caller's; an invalid one
    // makes every command answer kNotOpened). Without one (nullptr or 0) an
    // alphabetic letter selects DEV_DRIVE_LETTER; else kBadArgument, unchanged.
    int SetDriveOrHandle(char letter, platform::VolumeHandle handle);
    int SetDriveOrHandle(char letter, std::nullptr_t noHandle);
    // Copies `length` bytes (at most kHidPathSize) of the HID interface path and
    // selects DEV_HID_PATH with that report layout. Null path or length 0:
    // kBadArgument.
    int SetHidPath(const char* path, std::size_t length, std::uint8_t layout);
    int SetDeviceNumber(std::int32_t number);

    // Sends one command. `cdb` is 12 bytes, copied at once. `direction` is
    // kDirOut, kDirIn or kDirNone; `data` may be null only when `length` is 0.
    // Returns a Result, the negated SCSI status, a HidChannelResult or the
    // platform's error code.
    int SendCommand(const std::uint8_t* cdb, int direction, void* data, std::uint32_t length,
                    std::uint32_t timeoutSeconds);

    std::uint8_t GetKind() const { return kind_; }

    // What the HID channel works with.
    const char* HidPath() const { return hidPath_; }
    std::uint8_t HidLayout() const { return hidLayout_; }
    std::uint32_t HidTimeout() const { return hidTimeout_; }
    void SetHidTimeout(std::uint32_t ms) { hidTimeout_ = ms; }

    // Volume operations, independent of any command.
    // Opens "\\.\X:" in two rounds of four access combinations; an invalid
    // handle when all eight attempts fail.
    static platform::VolumeHandle OpenVolume(char letter);
    static void CloseVolume(platform::VolumeHandle volume);
    // Whether the volume control succeeded; the caller retries.
    static bool LockVolume(platform::VolumeHandle volume);
    static bool UnlockVolume(platform::VolumeHandle volume);
    static bool DismountVolume(platform::VolumeHandle volume);

    // One pass-through command on a volume opened for it (and closed again), or
    // on a handle the caller holds. Results as SendCommand.
    static int PassThroughByLetter(char letter, const std::uint8_t* cdb, int direction,
                                   std::uint32_t length, void* data, std::uint32_t timeoutSeconds);
    static int PassThroughByHandle(platform::VolumeHandle handle, const std::uint8_t* cdb,
                                   int direction, std::uint32_t length, void* data,
                                   std::uint32_t timeoutSeconds);

private:
    std::uint8_t kind_ = DEV_NONE;
    char driveLetter_ = 0;
    platform::VolumeHandle handle_;
    platform::MutexHandle hidMutex_;
    char hidPath_[kHidPathSize] = {};
    std::int32_t deviceNumber_ = -1;
    std::uint8_t hidLayout_ = 0;
    CPauseThread pause_;
    std::uint32_t hidTimeout_ = kDefaultHidTimeoutMs;
};
