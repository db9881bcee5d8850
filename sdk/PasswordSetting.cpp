// Setting, changing, disabling and reading back the password and its hint.
#include <cstring>

#include "sdk/OperationSteps.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/sva.h"

namespace sva {
namespace {

constexpr std::uint32_t kReleasePauseMs = 1000;
constexpr std::uint32_t kFormatFlags = 15;
constexpr std::size_t kLabelBufferSize = 2048;

// An empty hint may come with a null pointer. Refusing negative lengths here is what lets the
// callers cast the length to unsigned later.
bool ValidHint(const char* hint, std::int32_t length) {
    return length >= 0 && length <= static_cast<std::int32_t>(SVA_MAX_HINT_LENGTH) &&
           (length == 0 || hint != nullptr);
}

}  // namespace
}  // namespace sva

using namespace sva;

// Sets a first password in one of two ways: directly, or after erasing the secure area and, for
// fsKind 1, formatting it. Only the erasing way locks the volume.
int SVA_SetPassword_Hint(char letter, const char* password, std::int32_t length, const char* hint,
                         std::int32_t hintLength, std::uint8_t eraseFirst, const char* volumeLabel,
                         std::uint8_t fsKind) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || !ValidPassword(password, length) || eraseFirst > 1 || fsKind > 1 ||
        !ValidHint(hint, hintLength)) {
        return SVA_ERR_PARAM;
    }
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    PasswordTarget t;
    // No pages are requested, so the target's page 0 stays zero and its Counter() must not be
    // relied on here. No old password is being tested, so no attempt is counted either.
    if (int rc = OpenForPassword(letter, *cmd, false, &t)) return rc;
    const auto secure = static_cast<std::uint8_t>(t.roles.secureIndex);
    const char secureLetter = t.entry->letters[secure];
    std::uint8_t state = t.state;
    std::uint8_t result = 0;
    // A locked or open drive already has a password; replacing that one is the work of
    // SVA_ChangePassword_Hint, which demands the old one.
    if (state == kStateLocked || state == kStateOpen) return SVA_ERR_PWD_EXISTS;
    // The caller may have named another letter of the same drive. From here on the commands go to
    // the secure unit's own letter, except over HID, where the address stays.
    Readdress(*cmd, secureLetter);
    if (eraseFirst != 0) {
        std::uint8_t wp = 0;
        // Checked before anything is changed, and only for the erasing way, which is refused on a
        // write-protected drive.
        if (cmd->ReadWriteProtect(&wp, 0) != 0) return SVA_ERR_DRIVE_INFO;
        if (wp != 0) return SVA_ERR_WRITE_PROTECT;
    }
    std::uint32_t blocks = 0;
    std::uint32_t blockLength = 0;
    if (cmd->ReadCapacityBlocks(secure, &blocks, &blockLength) != 0) return SVA_ERR_DRIVE_INFO;

    // Both fields are wiped on every way out of the function, including the early returns below.
    SecretField<SVA_MAX_PASSWORD_LENGTH> pw(password, length);
    SecretField<SVA_MAX_HINT_LENGTH> hintField(hint, hintLength);
    const auto pwLength = static_cast<std::uint32_t>(length);
    const auto hintLen = static_cast<std::uint32_t>(hintLength);

    int rc = SVA_OK;
    if (eraseFirst == 0) {
        // A null old password makes this a first setting. SVA_ChangePassword_Hint passes both old
        // and new, and SVA_DisablePassword only the old one. Returning directly from this branch
        // is fine because no volume is locked yet.
        if (cmd->WritePasswordBlock(nullptr, 0, pw.bytes, pwLength, hintField.bytes, hintLen) !=
            0) {
            return SVA_ERR_SET_PWD;
        }
        if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
        // No old password was sent, so a wrong-password result can only mean that the setting
        // failed. It is therefore not counted as an attempt, which is why PasswordVerdict is not
        // used.
        if (result == kResultWrongPassword) return SVA_ERR_SET_PWD;
        if (result == kResultHardware) return SVA_ERR_HARDWARE;
    } else {
        platform::VolumeHandle volume;
        // Failures inside return to rc rather than out of the function, so that the volume locked
        // below is always released.
        rc = [&] {
            if (!IsHid(*cmd)) {
                if (int lock = LockAndAddress(*cmd, secureLetter, &volume)) return lock;
            }
            if (cmd->EraseSecureArea(&state, &result) != 0) return SVA_ERR_ERASE;
            // The new password may only be written once the erase has left the drive without one.
            if (!NoPasswordState(state)) return SVA_ERR_ERASE;
            if (result == kResultHardware) return SVA_ERR_HARDWARE;
            if (cmd->WritePasswordBlock(nullptr, 0, pw.bytes, pwLength, hintField.bytes, hintLen) !=
                0) {
                return SVA_ERR_SET_PWD;
            }
            if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
            if (result == kResultWrongPassword) return SVA_ERR_SET_PWD;
            if (result == kResultHardware) return SVA_ERR_HARDWARE;
            WaitOrPause(*cmd);
            // The capacity is read again because the format must use the size that holds after the
            // erase, not the earlier reading.
            if (cmd->ReadCapacityBlocks(secure, &blocks, &blockLength) != 0) {
                return SVA_ERR_DRIVE_INFO;
            }
            // Converts to 512-byte sectors: 1000 blocks of 4096 bytes give 8 * 1000 = 8000.
            // Dividing first keeps the intermediate value small; blocks * blockLength could pass
            // 32 bits much sooner.
            const std::uint32_t sectors = blockLength / 512 * blocks;
            char label[kLabelBufferSize] = {};
            // At most 2047 characters are copied, so the last byte of the zeroed buffer remains
            // the terminator. A null label formats with an empty one.
            if (volumeLabel != nullptr) std::strncpy(label, volumeLabel, sizeof label - 1);
            // With fsKind 0 the erased area is left unformatted and the operation goes straight to
            // the refresh.
            if (fsKind == 1 && FormatVolume(*cmd, 0, sectors, secure, kFormatFlags, label) != 0) {
                return SVA_ERR_ERASE;
            }
            cmd->RefreshLun(secure);
            Sdk().Pause(kHidSettleMs);
            return SVA_OK;
        }();
        Release(&volume, kReleasePauseMs);
    }

    Readdress(*cmd, secureLetter);
    // Sense reporting is asked for only when the operation failed. If the drive does not become
    // ready, that error replaces rc.
    if (int settle = Settle(*cmd, rc != 0, kReadyPauseMs)) return settle;
    return BusyMapping(rc);
}

int SVA_ChangePassword_Hint(char letter, const char* oldPassword, std::int32_t oldLength,
                            const char* newPassword, std::int32_t newLength, const char* hint,
                            std::int32_t hintLength) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || !ValidHint(hint, hintLength) ||
        !ValidPassword(oldPassword, oldLength) || !ValidPassword(newPassword, newLength)) {
        return SVA_ERR_PARAM;
    }
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    PasswordTarget t;
    // The pages are needed for the attempt counter: a wrong old password counts as an attempt,
    // just as at login.
    if (int rc = OpenForPassword(letter, *cmd, true, &t)) return rc;
    if (NoPasswordState(t.state)) return SVA_ERR_NO_PWD;

    SecretField<SVA_MAX_PASSWORD_LENGTH> oldPw(oldPassword, oldLength);
    SecretField<SVA_MAX_PASSWORD_LENGTH> newPw(newPassword, newLength);
    const int rc = [&] {
        if (t.Counter() >= SVA_MAX_ATTEMPTS) return SVA_ERR_MAX_ATTEMPTS;
        // Declared inside the lambda, the hint copy is wiped before the wait below starts; the two
        // password copies last until the function returns.
        SecretField<SVA_MAX_HINT_LENGTH> hintField(hint, hintLength);
        if (cmd->WritePasswordBlock(oldPw.bytes, static_cast<std::uint32_t>(oldLength), newPw.bytes,
                                    static_cast<std::uint32_t>(newLength), hintField.bytes,
                                    static_cast<std::uint32_t>(hintLength)) != 0) {
            return SVA_ERR_CHANGE_PWD;
        }
        std::uint8_t state = 0;
        return PasswordVerdict(*cmd, t.Counter(), SVA_ERR_HARDWARE, &state);
    }();
    // No volume was locked and the address never changed, so neither Release nor Readdress is
    // needed. The wait runs after a failed change too, and its own failure hides rc.
    if (int settle = Settle(*cmd, false, kReadyPauseMs)) return settle;
    return rc;
}

// Removes the password by writing a block that has the current one as old password and nothing as
// new password or hint. The current password is judged and counted as at login.
int SVA_DisablePassword(char letter, const char* password, std::int32_t length) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || !ValidPassword(password, length)) return SVA_ERR_PARAM;
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    PasswordTarget t;
    if (int rc = OpenForPassword(letter, *cmd, true, &t)) return rc;
    if (NoPasswordState(t.state)) return SVA_ERR_NO_PWD;

    if (t.Counter() >= SVA_MAX_ATTEMPTS) return SVA_ERR_MAX_ATTEMPTS;
    SecretField<SVA_MAX_PASSWORD_LENGTH> pw(password, length);
    if (cmd->WritePasswordBlock(pw.bytes, static_cast<std::uint32_t>(length), nullptr, 0, nullptr,
                                0) != 0) {
        return SVA_ERR_CHANGE_PWD;
    }
    std::uint8_t state = 0;
    // Unlike in SVA_ChangePassword_Hint, a bad verdict returns at once and the drive is waited for
    // only after success.
    if (int rc = PasswordVerdict(*cmd, t.Counter(), SVA_ERR_HARDWARE, &state)) return rc;
    return Settle(*cmd, false, kReadyPauseMs);
}

// Needs neither the password nor the drive lock, so the hint can be shown while the drive is
// locked. The outcome of ReadHint is returned unchanged.
int SVA_GetPassword_Hint(char letter, char* buffer, std::int32_t length) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || buffer == nullptr || length < 1 ||
        length > static_cast<std::int32_t>(SVA_MAX_HINT_LENGTH)) {
        return SVA_ERR_PARAM;
    }
    auto cmd = MakeCommand();
    if (int rc = OpenDevice(letter, *cmd, false, nullptr, nullptr, nullptr, nullptr)) return rc;
    return cmd->ReadHint(buffer, static_cast<std::uint32_t>(length));
}
