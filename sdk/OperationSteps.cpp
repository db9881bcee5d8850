/*
 * Carries out the steps between finding a drive and reporting the result of a password or
 * partition operation. An operation makes its command, opens the target to learn roles and
 * password state, may swap the letter for a locked volume handle, and submits its change.
 * PasswordVerdict then reads what the drive made of the password. Afterwards the volume is
 * released, the letter addressed again and the drive given time to settle, in that order. Commands
 * sent over HID keep their address throughout.
 */
#include "sdk/OperationSteps.h"

#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/PageDecoders.h"
#include "sdk/sva.h"

namespace sva {
namespace {
constexpr int kStateQueries = 6;
constexpr std::uint32_t kStateQueryPauseMs = 2000;
}  // namespace

std::unique_ptr<CSCSIFunction_HID> MakeCommand() {
    auto cmd = std::make_unique<CSCSIFunction_HID>();
    cmd->privileged = Sdk().hidMode ? 0 : 1;
    return cmd;
}

bool IsHid(const CSCSIFunction& cmd) {
    return cmd.GetKind() == DEV_HID_PATH;
}

bool NoPasswordState(std::uint8_t state) {
    return state == kStateNoPassword || state == kStateNoPasswordToo;
}

// When the lock fails, the command keeps its previous address and the caller gets the lock's own
// code.
int LockAndAddress(CSCSIFunction& cmd, char letter, platform::VolumeHandle* volume) {
    if (int rc = LockVolumeForWrite(letter, volume)) return rc;
    cmd.SetDriveOrHandle(0, *volume);
    return 0;
}

void Release(platform::VolumeHandle* volume, std::uint32_t pauseMs) {
    if (!volume->Valid()) return;
    ReleaseVolume(volume);
    Sdk().Pause(pauseMs);
}

void Readdress(CSCSIFunction& cmd, char letter) {
    if (!IsHid(cmd)) cmd.SetDriveOrHandle(letter, nullptr);
}

// A negative expectedSenseKey selects the plain readiness wait; any other value is passed on as
// the sense key to expect. Every failure of either wait becomes SVA_ERR_UNREADY.
int Settle(CSCSIFunction& cmd, bool reportSense, std::uint32_t pauseMs, int expectedSenseKey,
           int retries) {
    if (IsHid(cmd)) return 0;
    std::uint8_t sense[32] = {};
    const int rc = expectedSenseKey >= 0
                       ? WaitReadyOrSense(cmd, reportSense, sense, sizeof sense, retries, pauseMs,
                                          static_cast<std::uint8_t>(expectedSenseKey))
                       : WaitReady(cmd, reportSense, sense, sizeof sense, retries, pauseMs);
    return rc != 0 ? SVA_ERR_UNREADY : 0;
}

void WaitOrPause(CSCSIFunction& cmd, std::uint32_t pauseMs) {
    if (IsHid(cmd)) {
        Sdk().Pause(kHidSettleMs);
        return;
    }
    std::uint8_t sense[32] = {};
    WaitReady(cmd, false, sense, sizeof sense, kSettleRetries, pauseMs);
}

int PasswordTarget::Counter() const {
    return page0[page0::kAttemptCounter];
}

int OpenForPassword(char letter, CSCSIFunction& cmd, bool readPages, PasswordTarget* out) {
    if (int rc = OpenDevice(letter, cmd, readPages, nullptr, out->page0, nullptr, &out->entry)) {
        return rc;
    }
    // Entries whose mode has no secure unit are refused here, so callers may index letters with
    // secureIndex unchecked.
    if (DeviceRoles(out->entry->mode, 0, &out->roles) != 0 || out->roles.secureIndex < 0) {
        return SVA_ERR_DEVICE;
    }
    std::uint8_t result = 0;
    if (cmd.GetPasswordState(&out->state, &result) != 0) return SVA_ERR_DRIVE_INFO;
    return SVA_OK;
}

// Must follow the password command directly, as it judges by the result the drive reports next to
// its state. The counter has to be the value read before the attempt, because counter + 1 is
// written back.
int PasswordVerdict(CSCSIFunction& cmd, int counter, int hardwareCode, std::uint8_t* state) {
    std::uint8_t result = 0;
    if (cmd.GetPasswordState(state, &result) != 0) return SVA_ERR_DRIVE_INFO;
    if (result == kResultWrongPassword) {
        cmd.WriteAttemptCount(static_cast<std::uint32_t>(counter + 1));
        return SVA_ERR_WRONG_PWD;
    }
    return result == kResultHardware ? hardwareCode : SVA_OK;
}

// Only a failed query is repeated; the first one answered decides through accept. Six failures
// cost six pauses of 2000 ms, about 12 seconds, before false is returned.
bool AwaitState(CSCSIFunction& cmd, bool (*accept)(std::uint8_t)) {
    for (int i = 0; i < kStateQueries; ++i) {
        std::uint8_t state = 0;
        std::uint8_t result = 0;
        if (cmd.GetPasswordState(&state, &result) == 0) return accept(state);
        Sdk().Pause(kStateQueryPauseMs);
    }
    return false;
}

}  // namespace sva
