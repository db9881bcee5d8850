// The recovery after too many wrong passwords: erase the secure area and lay
// down a fresh file system, without the user's password.
#include <cstring>

#include "sdk/OperationSteps.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/sva.h"

namespace sva {
namespace {

constexpr std::uint32_t kReleasePauseMs = 500;
constexpr std::uint32_t kResetSettleMs = 500;
constexpr std::uint32_t kFormatFlags = 15;
constexpr std::size_t kLabelBufferSize = 2048;

bool OpenState(std::uint8_t state) {
    return state == kStateOpen;
}

// What the first sector of a partition holds. The formatter writes it last, so
// a reset cut short anywhere after its erase leaves it blank on the secure
// partition; a drive in use holds its file system on the public one.
enum class FirstSector { kBlank, kUsed, kUnreadable };
FirstSector ReadFirstSector(CSCSIFunction& cmd, std::uint8_t unit) {
    std::uint8_t sector[512] = {};
    // A unit that just changed what it shows may answer its first read with
    // that news: once more before taking the partition for unreadable.
    if (cmd.ReadSector(0, sector, unit) != 0 && cmd.ReadSector(0, sector, unit) != 0) {
        return FirstSector::kUnreadable;
    }
    for (std::uint8_t b : sector) {
        if (b != 0) return FirstSector::kUsed;
    }
    return FirstSector::kBlank;
}

int FormatTarget(CSCSIFunction& cmd, std::uint8_t target, const char* label) {
    std::uint32_t blocks = 0;
    std::uint32_t blockLength = 0;
    if (cmd.ReadCapacityBlocks(target, &blocks, &blockLength) != 0) return SVA_ERR_DRIVE_INFO;
    if (FormatVolume(cmd, 0, blockLength / 512 * blocks, target, kFormatFlags, label) != 0) {
        return SVA_ERR_ERASE;
    }
    return SVA_OK;
}

}  // namespace
}  // namespace sva

using namespace sva;

int SVA_ResetPassword(char letter, const char* volumeLabel, std::uint8_t fsKind) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || fsKind > 1) return SVA_ERR_PARAM;
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    if (int rc = OpenDevice(letter, *cmd, true, nullptr, nullptr, nullptr, &entry)) return rc;
    Roles roles;
    if (DeviceRoles(entry->mode, 0, &roles) != 0) return SVA_ERR_DEVICE;
    const int targetIndex = roles.secureIndex >= 0 ? roles.secureIndex : roles.publicIndex;
    if (targetIndex < 0) return SVA_ERR_DEVICE;
    const auto target = static_cast<std::uint8_t>(targetIndex);
    const auto secure =
        static_cast<std::uint8_t>(roles.secureIndex >= 0 ? roles.secureIndex : targetIndex);
    const char targetLetter = entry->letters[target];
    const char secureLetter = entry->letters[secure];
    const bool mode8 = entry->mode == 8;
    char label[kLabelBufferSize] = {};
    if (volumeLabel != nullptr) std::strncpy(label, volumeLabel, sizeof label - 1);

    std::uint8_t state = 0;
    std::uint8_t result = 0;
    if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
    // A drive without password has nothing to reset, unless a reset was cut
    // short after its erase: then this run finishes it. Only a drive in use (a
    // file system on its public partition, which is never touched) with a blank
    // secure partition is taken for that; a drive fresh from the factory is not.
    // Mode 8 shows its secure partition only behind a password, so it is looked
    // at below, before the format, and the erase is left out.
    const bool finishing =
        NoPasswordState(state) && fsKind == 1 && roles.secureIndex >= 0 && roles.publicIndex >= 0;
    if (NoPasswordState(state) && !finishing) return SVA_ERR_NO_PWD;
    if (finishing) {
        const auto pub = static_cast<std::uint8_t>(roles.publicIndex);
        Readdress(*cmd, entry->letters[pub]);
        if (ReadFirstSector(*cmd, pub) != FirstSector::kUsed) return SVA_ERR_NO_PWD;
        if (!mode8) {
            Readdress(*cmd, secureLetter);
            if (ReadFirstSector(*cmd, secure) != FirstSector::kBlank) return SVA_ERR_NO_PWD;
        }
    }

    Readdress(*cmd, targetLetter);
    std::uint8_t wp = 0;
    if (cmd->ReadWriteProtect(&wp, 0) != 0) return SVA_ERR_DRIVE_INFO;
    if (wp != 0) return SVA_ERR_WRITE_PROTECT;

    int rc = SVA_OK;
    platform::VolumeHandle volume;
    if (state == kStateOpen) {
        // The secure partition is open: wipe its file system while it can be reached.
        rc = [&] {
            if (!IsHid(*cmd)) {
                if (int lock = LockAndAddress(*cmd, secureLetter, &volume)) return lock;
            }
            WaitOrPause(*cmd);
            return FormatTarget(*cmd, target, label);
        }();
        Release(&volume, kReleasePauseMs);
        Readdress(*cmd, targetLetter);
    }

    if (!(finishing && mode8)) {
        if (cmd->EraseSecureArea(&state, &result) != 0) return SVA_ERR_SET_PWD;
        if (!mode8 && !NoPasswordState(state)) return SVA_ERR_SET_PWD;
        if (result == kResultHardware) return SVA_ERR_HARDWARE;
    }

    if (fsKind == 1) {
        const std::string_view def = DefaultPassword();
        const auto defLength = static_cast<std::uint32_t>(def.size());
        const int formatted = [&] {
            if (!IsHid(*cmd)) {
                if (int lock = LockAndAddress(*cmd, secureLetter, &volume)) return lock;
            }
            WaitOrPause(*cmd);
            // A password makes the drive show the secure partition; it is taken
            // off again before the format (except on mode 8, below).
            if (cmd->WritePasswordBlock(nullptr, 0, def.data(), defLength, nullptr, 0) != 0) {
                return SVA_ERR_SET_PWD;
            }
            if (!AwaitState(*cmd, OpenState)) return SVA_ERR_SET_PWD;
            if (!IsHid(*cmd)) WaitOrPause(*cmd);
            if (!mode8) {
                if (cmd->WritePasswordBlock(def.data(), defLength, nullptr, 0, nullptr, 0) != 0) {
                    return SVA_ERR_SET_PWD;
                }
                if (!AwaitState(*cmd, NoPasswordState)) return SVA_ERR_CHANGE_PWD;
                WaitOrPause(*cmd);
            }
            WaitOrPause(*cmd);
            // Not cut short after all: the partition keeps what it holds, and the
            // default password goes again below.
            if (finishing && mode8 && ReadFirstSector(*cmd, secure) != FirstSector::kBlank) {
                return SVA_ERR_NO_PWD;
            }
            if (int f = FormatTarget(*cmd, target, label)) return f;
            cmd->RefreshLun(secure);
            Sdk().Pause(kHidSettleMs);
            return SVA_OK;
        }();
        if (rc == SVA_OK) rc = formatted;
        Release(&volume, kReleasePauseMs);
        Readdress(*cmd, targetLetter);
        if (int settle = Settle(*cmd, rc != 0, kResetSettleMs)) return settle;

        if (mode8) {
            // Mode 8 showed its secure partition through the default password;
            // the reset leaves the drive without one.
            const int removed = [&] {
                if (cmd->WritePasswordBlock(def.data(), defLength, nullptr, 0, nullptr, 0) != 0) {
                    return SVA_ERR_SET_PWD;
                }
                if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
                return NoPasswordState(state) ? SVA_OK : SVA_ERR_SET_PWD;
            }();
            if (rc == SVA_OK) rc = removed;
        }
    }
    return BusyMapping(rc);
}
