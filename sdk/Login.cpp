// Opening and locking the secure partition.
#include <cstring>

#include "sdk/OperationSteps.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/PageDecoders.h"
#include "sdk/sva.h"

namespace sva {
namespace {

// The byte at offset 302 marks a drive that logs out without a password when it holds 'f'; any
// other value leaves the password check on, unless the drive's mode is 8.
constexpr std::size_t kLogoutWithoutPasswordByte = 302;  // page RD
constexpr std::uint8_t kLogoutWithoutPassword = 'f';
constexpr std::uint32_t kReleasePauseMs = 1000;

}  // namespace
}  // namespace sva

using namespace sva;

// Refusals that need no cleanup return directly. From the volume lock onwards a failure is kept in
// rc instead, so that the lock is given back and the command readdressed whichever step failed.
int SVA_Login(char letter, const char* password, std::int32_t length) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || !ValidPassword(password, length)) return SVA_ERR_PARAM;
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    PasswordTarget t;
    // The pages must be read here (third argument true), because the attempt counter used below
    // lives in page 0.
    if (int rc = OpenForPassword(letter, *cmd, true, &t)) return rc;
    if (NoPasswordState(t.state)) return SVA_ERR_NO_PWD;
    if (t.state == kStateOpen) return SVA_ERR_ALREADY_LOGIN;

    // Only the real length is announced to SubmitPassword, unlike logout, which sends its whole
    // zero-padded field.
    SecretField<32> field(password, length);
    platform::VolumeHandle volume;
    const int rc = [&] {
        // A mode-8 drive swaps the partition behind its one unit: the system
        // must not hold the volume meanwhile.
        if (t.entry->mode == 8 && !IsHid(*cmd)) {
            const char secure = t.entry->letters[t.roles.secureIndex];
            if (int lock = LockAndAddress(*cmd, secure, &volume)) return lock;
        }
        // The limit is checked before the password goes out, so a drive that has reached it gets
        // no further attempt from here.
        if (t.Counter() >= SVA_MAX_ATTEMPTS) return SVA_ERR_MAX_ATTEMPTS;
        if (cmd->SubmitPassword(field.bytes, static_cast<std::uint32_t>(length)) != 0) {
            return SVA_ERR_LOGIN;
        }
        std::uint8_t state = 0;
        // The counter passed on is the value from before this attempt: with 2 read at the start, a
        // wrong password writes 3.
        if (int verdict = PasswordVerdict(*cmd, t.Counter(), SVA_ERR_LOGIN, &state)) {
            return verdict;
        }
        // A verdict without an error is not enough: a drive that still reports itself locked has
        // not accepted the login.
        return state == kStateLocked ? SVA_ERR_LOGIN : SVA_OK;
    }();

    // The order matters: the command may still be addressed by the volume handle, so after the
    // release it must point at the letter again before Settle sends anything. A failed Settle
    // takes precedence over rc.
    Release(&volume, kReleasePauseMs);
    Readdress(*cmd, letter);
    if (int settle = Settle(*cmd, false, kReadyPauseMs, kSenseNotReady)) return settle;
    return BusyMapping(rc);
}

// The password is checked later than the other parameters, since only the drive's mode and RD page
// tell whether one is required.
int SVA_Logout(char letter, const char* password, std::int32_t length,
               std::uint8_t keepVolumeMounted) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || keepVolumeMounted > 1) return SVA_ERR_PARAM;
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    std::uint8_t page0[kPageSize] = {};
    if (int rc = OpenDevice(letter, *cmd, true, nullptr, page0, nullptr, &entry)) return rc;
    Roles roles;
    if (DeviceRoles(entry->mode, 0, &roles) != 0 || roles.secureIndex < 0) return SVA_ERR_DEVICE;

    std::uint8_t rd[kPageSize] = {};
    if (cmd->ReadInfoPage("RD", rd) != 0) return SVA_ERR_DRIVE_INFO;
    std::memcpy(entry->rdPage, rd, kPageSize);
    const bool rdSaysNoPassword = rd[kLogoutWithoutPasswordByte] == kLogoutWithoutPassword;
    // With the length at 0 the field sent below stays all zeros, whatever the caller passed. A
    // mode 8 drive without the mark still receives the caller's bytes.
    if (rdSaysNoPassword) length = 0;
    const bool noPassword = entry->mode == 8 || rdSaysNoPassword;
    if (!noPassword && !ValidPassword(password, length)) return SVA_ERR_PARAM;
    // Drives that log out without a password still get whatever password the
    // caller gave, within the 16-byte field.
    if (noPassword && (length < 0 || length > static_cast<std::int32_t>(SVA_MAX_PASSWORD_LENGTH) ||
                       (length > 0 && password == nullptr))) {
        return SVA_ERR_PARAM;
    }

    std::uint8_t state = 0;
    std::uint8_t result = 0;
    if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
    if (NoPasswordState(state)) return SVA_ERR_NO_PWD;
    if (state == kStateLocked) return SVA_ERR_ALREADY_LOGOUT;
    const int counter = page0[page0::kAttemptCounter];
    if (counter >= SVA_MAX_ATTEMPTS) return SVA_ERR_MAX_ATTEMPTS;

    SecretField<SVA_MAX_PASSWORD_LENGTH> field(password, length);
    platform::VolumeHandle volume;
    const int rc = [&] {
        // With keepVolumeMounted at 1 no lock is taken, the command goes by drive letter, and
        // Release finds nothing to do.
        if (keepVolumeMounted == 0 && !IsHid(*cmd)) {
            if (int lock = LockAndAddress(*cmd, entry->letters[roles.secureIndex], &volume)) {
                return lock;
            }
        }
        if (cmd->SubmitPassword(field.bytes, SVA_MAX_PASSWORD_LENGTH) != 0) return SVA_ERR_LOGOUT;
        // Without a password there is no verdict to read and no attempt to count; an accepted
        // command is success.
        if (noPassword) return SVA_OK;
        if (int verdict = PasswordVerdict(*cmd, counter, SVA_ERR_LOGIN, &state)) return verdict;
        // A drive that is still open after an accepted password has not logged out, so this is
        // reported as an error.
        return state == kStateOpen ? SVA_ERR_LOGIN : SVA_OK;
    }();

    Release(&volume, kReleasePauseMs);
    Readdress(*cmd, letter);
    if (int settle = Settle(*cmd, false, kReadyPauseMs, kSenseNotReady)) return settle;
    return BusyMapping(rc);
}

// Reads the same RD byte that SVA_Logout tests, without taking the drive lock or changing the
// drive's state. The page is also stored in the device table entry.
int SVA_Support_Logout_NonPW(char letter, std::uint8_t* supported) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || supported == nullptr) return SVA_ERR_PARAM;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    if (int rc = OpenDevice(letter, *cmd, false, nullptr, nullptr, nullptr, &entry)) return rc;
    std::uint8_t rd[kPageSize] = {};
    if (cmd->ReadInfoPage("RD", rd) != 0) return SVA_ERR_DRIVE_INFO;
    std::memcpy(entry->rdPage, rd, kPageSize);
    *supported = rd[kLogoutWithoutPasswordByte] == kLogoutWithoutPassword ? 1 : 0;
    return SVA_OK;
}
