// Steps the password and partition operations share: taking and giving back a
// volume lock, waiting for the drive to settle, and the password-state reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/Volumes.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/SecureZero.h"

namespace sva {

inline constexpr int kSettleRetries = 30;
inline constexpr std::uint32_t kHidSettleMs = 4000;
inline constexpr std::uint32_t kReadyPauseMs = 300;
inline constexpr std::uint8_t kSenseNotReady = 2;

// The command object of one operation, addressed as the SDK's mode allows.
// (Several KiB: kept off the stack.)
std::unique_ptr<CSCSIFunction_HID> MakeCommand();

// A password or hint copied into a zero-filled field of N bytes (longer input
// is cut at N), wiped when the field goes.
template <std::size_t N>
struct SecretField {
    char bytes[N] = {};
    SecretField(const char* text, std::int32_t length) {
        if (text != nullptr && length > 0) {
            std::memcpy(bytes, text, std::min<std::size_t>(N, static_cast<std::size_t>(length)));
        }
    }
    ~SecretField() { SecureZero(bytes, N); }
    SecretField(const SecretField&) = delete;
    SecretField& operator=(const SecretField&) = delete;
};

bool IsHid(const CSCSIFunction& cmd);
bool NoPasswordState(std::uint8_t state);

// Locks the volume of `letter` and addresses `cmd` by its handle (240 to 242).
int LockAndAddress(CSCSIFunction& cmd, char letter, platform::VolumeHandle* volume);
// Gives back a lock taken with LockAndAddress and pauses; nothing when none was taken.
void Release(platform::VolumeHandle* volume, std::uint32_t pauseMs);
// Addresses `letter` again unless the command goes over HID.
void Readdress(CSCSIFunction& cmd, char letter);

// Waits for the drive after a command that changed it: 0, or 93 when the wait
// itself failed. Over HID nothing is sent and nothing waited.
int Settle(CSCSIFunction& cmd, bool reportSense, std::uint32_t pauseMs, int expectedSenseKey = -1,
           int retries = kSettleRetries);
// Inside an operation: over HID a fixed pause, otherwise a readiness wait.
void WaitOrPause(CSCSIFunction& cmd, std::uint32_t pauseMs = kReadyPauseMs);

// The start of the password operations: the drive found (with its pages read
// when asked), its roles, and its password state.
struct PasswordTarget {
    DeviceEntry* entry = nullptr;
    Roles roles;
    std::uint8_t state = 0;
    std::uint8_t page0[kPageSize] = {};
    int Counter() const;  // wrong attempts counted so far
};
// 0, or the prologue's failure, 34 without a secure unit, 21 when the state
// cannot be read.
int OpenForPassword(char letter, CSCSIFunction& cmd, bool readPages, PasswordTarget* out);

// The drive's verdict after a password went to it: 56 for a wrong one (the
// attempt is counted), `hardwareCode` for a hardware failure, 21 when the
// state cannot be read, else 0 with the new state in *state.
int PasswordVerdict(CSCSIFunction& cmd, int counter, int hardwareCode, std::uint8_t* state);

// Password state until it is one `accept` takes, up to six queries two
// seconds apart: true when it got there.
bool AwaitState(CSCSIFunction& cmd, bool (*accept)(std::uint8_t));

}  // namespace sva
