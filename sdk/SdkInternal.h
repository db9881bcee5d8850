// What the SDK's entry points share: the role table, the prologue that finds a
// drive, volume locks, readiness waits, the privilege probe and the formatter's
// entry. Internal to the sva library.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Sync.h"
#include "platform/Volumes.h"
#include "sdk/command/CSCSIFunction.h"
#include "sdk/command/DeviceEntry.h"

namespace sva {

// Internal volume-lock results; entry points report all three as busy (50).
inline constexpr int kErrOpenVolume = 240;
inline constexpr int kErrLockVolume = 241;
inline constexpr int kErrDismountVolume = 242;
inline constexpr int kErrUnlockVolume = 243;

// The slots of a drive's units by role; -1 where the mode has no such unit.
struct Roles {
    int letterCount = 0;
    int extraIndex = -1;
    int secureIndex = -1;
    int publicIndex = -1;
};

// The role table: 0 and the roles of (mode, newGeneration), or 1 for a mode the
// SDK does not handle.
int DeviceRoles(int mode, int newGeneration, int* letterCount, int* extraIndex, int* secureIndex,
                int* publicIndex);
int DeviceRoles(int mode, int newGeneration, Roles* roles);

// The privilege probe: 0 with *privileged set, or 2 when the system cannot be
// asked for its facts. Switches `cmd` (when given) to HID-path addressing when
// the process is unprivileged.
int PrivilegeProbe(bool* privileged, CSCSIFunctionBase* cmd = nullptr);

// The common prologue: finds `letter` among the current table's drives and
// points `cmd` at it. With `readPages` it reads page INFO and page 0 and checks
// that the drive is a supported one. Buffers are kPageSize bytes when given.
int OpenDevice(char letter, CSCSIFunction& cmd, bool readPages, std::uint8_t* infoOut,
               std::uint8_t* page0Out, std::uint8_t* newGenerationOut, DeviceEntry** entryOut);

// The entry of the current table holding `letter`, or null.
DeviceEntry* FindEntry(char letter);

// Keeps every other process's multi-step operation off one drive for as long
// as it lives, so that their commands never interleave (a format for another
// layout, an attempt counter written back over another's).
class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;
    // 0, also when no drive has `letter` (the prologue reports that), or 50 when
    // another program kept the drive longer than the bounded wait.
    int Take(char letter);

private:
    platform::MutexHandle mutex_;
    bool held_ = false;
};

// Opens, locks and dismounts the volume of `letter` (240 to 242 on failure).
int LockVolumeForWrite(char letter, platform::VolumeHandle* handleOut);
// Unlocks (243 when it cannot) and closes; the handle becomes invalid.
int ReleaseVolume(platform::VolumeHandle* handle);

// Readiness: TEST UNIT READY up to retries + 1 times with pauseMs between.
// Only argument errors give a non-zero result (2 over HID, 1 for a sense report
// without buffer).
int WaitReady(CSCSIFunction& cmd, bool reportSense, std::uint8_t* buffer, std::uint32_t length,
              int retries, std::uint32_t pauseMs);
// The same, stopping early when the sense key of an answer is `expectedKey`.
int WaitReadyOrSense(CSCSIFunction& cmd, bool reportSense, std::uint8_t* buffer,
                     std::uint32_t length, int retries, std::uint32_t pauseMs,
                     std::uint8_t expectedKey);

// Lays down a FAT file system on the unit `cmd` addresses; 0 or the failing
// command's result.
int FormatVolume(CSCSIFunction& cmd, std::uint32_t startLba, std::uint32_t sectors,
                 std::uint8_t unitSelector, std::uint32_t flags, std::string_view label);

// Filter of the drive-letter discovery; an empty list passes everything.
struct DiscoveryFilter {
    const std::uint16_t* controllerCodes = nullptr;
    int controllerCount = 0;
    const std::uint16_t* oemCodes = nullptr;
    int oemCount = 0;
    const int* modes = nullptr;
    int modeCount = 0;
    const std::int32_t* vendorIds = nullptr;  // pairs with productIds
    const std::int32_t* productIds = nullptr;
    int idCount = 0;
};
// Finds the drives behind the machine's drive letters (privileged process) and
// fills `table` from slot 0; the number of drives.
int DiscoverByLetter(CSCSIFunction& cmd, DeviceTable& table, const DiscoveryFilter& filter);

// The supported-drive check of the prologue.
bool SupportedDrive(std::uint16_t oemCode, int mode);
extern const std::uint16_t kSupportedOemCodes[4];
extern const int kSupportedModes[7];

bool IsLetter(char letter);
// 1 to 16 bytes, every one printable ASCII from 33 to 126.
bool ValidPassword(const char* password, std::int32_t length);
// Volume-lock failures are reported as busy.
int BusyMapping(int result);

// The password a reset gives a mode-8 drive (a build setting).
std::string_view DefaultPassword();

}  // namespace sva
