// Moving the boundary between the public and the secure partition.
//
// Both file systems are wiped, the drive is told the new public size in whole
// units, and both partitions get fresh file systems. A mode-8 drive shows its
// two partitions through one unit, switched by the login state: the resize
// gives it the default password for the time of the call and takes it off again.
#include <cstring>
#include <vector>

#include "sdk/OperationSteps.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/sva.h"

namespace sva {
namespace {

constexpr std::uint32_t kFormatFlags = 15;
constexpr std::uint32_t kReleasePauseMs = 1000;
constexpr std::uint32_t kSwitchReleasePauseMs = 1500;
constexpr std::uint32_t kBeforeSizesPauseMs = 1000;
constexpr std::uint32_t kRefreshPauseMs = 4000;
constexpr std::uint32_t kMaxStep = 20;
constexpr std::uint16_t kZeroedSectors = 128;
constexpr int kFinalRetries = 20;
constexpr std::uint32_t kFinalPauseMs = 500;

// The default password as the resize sends it: its digits and a terminating zero.
struct ResizePassword {
    char bytes[SVA_MAX_PASSWORD_LENGTH] = {};
    std::uint32_t length = 0;
    ResizePassword() {
        const std::string_view def = DefaultPassword();
        std::memcpy(bytes, def.data(), def.size());
        length = static_cast<std::uint32_t>(def.size() + 1);
    }
};

// A readiness wait whose failure the caller maps to `code`; nothing over HID.
int Ready(CSCSIFunction& cmd, int code) {
    if (IsHid(cmd)) return 0;
    return Settle(cmd, false, kReadyPauseMs) != 0 ? code : 0;
}

int WriteZeros(CSCSIFunction& cmd, std::uint8_t unit) {
    const std::vector<std::uint8_t> zeros(std::size_t{kZeroedSectors} * 512, 0);
    return cmd.WriteMarked(0, kZeroedSectors, zeros.data(), unit) != 0 ? SVA_ERR_ERASE : 0;
}

int Format(CSCSIFunction& cmd, std::uint32_t sectors, std::uint8_t unit, const char* label) {
    const char* text = label != nullptr ? label : "";
    return FormatVolume(cmd, 0, sectors, unit, kFormatFlags, text) != 0 ? SVA_ERR_ERASE : 0;
}

void ReleaseBoth(platform::VolumeHandle* a, platform::VolumeHandle* b) {
    const bool any = a->Valid() || b->Valid();
    ReleaseVolume(a);
    ReleaseVolume(b);
    if (any) Sdk().Pause(kReleasePauseMs);
}

}  // namespace
}  // namespace sva

using namespace sva;

int SVA_ResizePublicPartition(char letter, std::uint32_t publicSectors, const char* publicLabel,
                              const char* secureLabel, std::uint8_t fsKind) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || fsKind > 1 || publicSectors == 0) return SVA_ERR_PARAM;
    DriveLock lock;
    if (int busy = lock.Take(letter)) return busy;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    std::uint8_t info[kPageSize] = {};
    if (int rc = OpenDevice(letter, *cmd, true, info, nullptr, nullptr, &entry)) return rc;
    Roles roles;
    if (DeviceRoles(entry->mode, 0, &roles) != 0) return SVA_ERR_DEVICE;
    if (entry->mode != 7 && entry->mode != 8) return SVA_ERR_DEVICE;
    const bool mode8 = entry->mode == 8;

    std::uint8_t rd[kPageSize] = {};
    std::uint32_t unit = 0;
    if (cmd->ReadUnitSize(&unit, rd, sizeof rd) != 0) return SVA_ERR_DRIVE_INFO;
    std::memcpy(entry->rdPage, rd, kPageSize);
    if (unit == 0) return SVA_ERR_DRIVE_INFO;  // no unit to count the boundary in

    std::uint8_t state = 0;
    std::uint8_t result = 0;
    if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;
    if (!NoPasswordState(state)) return SVA_ERR_PWD_EXISTS;

    if (roles.publicIndex < 0 || roles.secureIndex < 0) return SVA_ERR_DEVICE;
    const auto pub = static_cast<std::uint8_t>(roles.publicIndex);
    const auto sec = static_cast<std::uint8_t>(roles.secureIndex);
    const char publicLetter = entry->letters[pub];
    const char secureLetter = entry->letters[sec];
    std::uint8_t wp = 0;
    Readdress(*cmd, publicLetter);
    if (cmd->ReadWriteProtect(&wp, pub) != 0) return SVA_ERR_DRIVE_INFO;
    if (wp != 0) return SVA_ERR_WRITE_PROTECT;
    Readdress(*cmd, secureLetter);
    if (cmd->ReadWriteProtect(&wp, sec) != 0) return SVA_ERR_DRIVE_INFO;
    if (wp != 0) return SVA_ERR_WRITE_PROTECT;
    if (cmd->ReadPageWriteProtect(&wp) != 0) return SVA_ERR_DRIVE_INFO;
    if (wp != 0) return SVA_ERR_WRITE_PROTECT;

    const ResizePassword def;
    if (mode8) {
        if (cmd->WritePasswordBlock(nullptr, 0, def.bytes, def.length, nullptr, 0) != 0) {
            return SVA_ERR_CHANGE_PWD;
        }
        if (cmd->GetPasswordState(&state, &result) != 0 || state != kStateOpen) {
            return SVA_ERR_DRIVE_INFO;
        }
    }
    // From here on a mode-8 drive carries the default password: a failure that
    // ends the resize early takes it off again rather than leave the drive
    // locked with a password its user never chose.
    auto abandon = [&](int code) {
        if (mode8) cmd->WritePasswordBlock(def.bytes, def.length, nullptr, 0, nullptr, 0);
        return code;
    };
    if (mode8) {
        if (int rc = Ready(*cmd, SVA_ERR_UNREADY)) return abandon(rc);
    }

    Sdk().Pause(kBeforeSizesPauseMs);
    std::uint32_t total = 0;
    std::uint32_t reserved = 0;
    std::uint32_t currentPublic = 0;
    if (cmd->ReadTotalCapacity(&total, entry->rdPage) != 0) return abandon(SVA_ERR_DRIVE_INFO);
    if (cmd->ReadReservedSize(&reserved) != 0) return abandon(SVA_ERR_CAPACITY);
    CSCSIFunction::ReadPublicSize(info, &currentPublic);
    const std::int64_t usable = std::int64_t{total} - reserved;
    if (usable < std::int64_t{currentPublic}) return abandon(SVA_ERR_DRIVE_INFO);
    const auto currentSecure = static_cast<std::uint32_t>(usable - currentPublic);

    // The public partition may take all but one unit.
    const std::int64_t limit = usable - unit;
    if (std::int64_t{publicSectors} > limit) return abandon(SVA_ERR_PARAM);
    std::int64_t newPublic = (std::int64_t{publicSectors} + unit - 1) / unit * unit;
    if (newPublic > limit) newPublic -= unit;
    const auto newPublicSectors = static_cast<std::uint32_t>(newPublic);
    const auto newSecure = static_cast<std::uint32_t>(usable - newPublic);
    std::uint32_t step = kMaxStep;
    if (currentSecure <= kMaxStep * std::uint64_t{unit}) step = currentSecure / unit;

    // Wipe both file systems; a failure is kept and the resize goes on.
    platform::VolumeHandle pubVol;
    platform::VolumeHandle secVol;
    const bool hid = IsHid(*cmd);
    int rc = [&] {
        std::uint32_t sectors = currentSecure;
        for (int pass = 0; pass < 2; ++pass) {
            if (!hid) {
                if (!mode8) {
                    if (int lock = LockVolumeForWrite(publicLetter, &pubVol)) return lock;
                }
                if (int lock = LockAndAddress(*cmd, secureLetter, &secVol)) return lock;
            }
            if (int f = Format(*cmd, sectors, sec, "")) return f;
            if (!mode8) {
                if (!hid) cmd->SetDriveOrHandle(0, pubVol);
                return Format(*cmd, static_cast<std::uint32_t>(usable) - currentSecure, pub, "");
            }
            if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return r;
            cmd->SubmitPassword(def.bytes, def.length);  // shows the other partition
            if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return r;
            if (pass == 1) break;
            // Over HID no volume was taken: nothing to release, no release pause.
            Release(&secVol, kSwitchReleasePauseMs);
            Sdk().Pause(kHidSettleMs);
            sectors = static_cast<std::uint32_t>(usable) - currentSecure;
        }
        return SVA_OK;
    }();
    ReleaseBoth(&pubVol, &secVol);
    Readdress(*cmd, publicLetter);

    if (mode8) {
        if (cmd->GetPasswordState(&state, &result) != 0) return abandon(SVA_ERR_DRIVE_INFO);
        if (state != kStateOpen) cmd->SubmitPassword(def.bytes, def.length);
    }
    if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return abandon(r);
    if (cmd->SetPartitionSize(newPublicSectors, &state, &result, static_cast<std::uint8_t>(step)) !=
            0 ||
        result == kResultWrongPassword) {
        return abandon(SVA_ERR_SET_PARTITION);
    }
    if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return abandon(r);

    // Fresh file systems; a failure is kept and the clean-up still runs.
    const int laid = [&] {
        if (!mode8) {
            if (!hid) {
                if (int lock = LockVolumeForWrite(publicLetter, &pubVol)) return lock;
                if (int lock = LockAndAddress(*cmd, secureLetter, &secVol)) return lock;
            }
            if (int r = Ready(*cmd, kErrDismountVolume)) return r;
            if (fsKind == 1) {
                if (int f = Format(*cmd, newSecure, sec, secureLabel)) return f;
            }
            if (!hid) cmd->SetDriveOrHandle(0, pubVol);
            if (int r = Ready(*cmd, kErrDismountVolume)) return r;
            return fsKind == 1 ? Format(*cmd, newPublicSectors, pub, publicLabel)
                               : WriteZeros(*cmd, pub);
        }
        const int formatted = [&] {
            if (!hid) {
                if (int lock = LockAndAddress(*cmd, publicLetter, &pubVol)) return lock;
            }
            if (int r = Ready(*cmd, kErrDismountVolume)) return r;
            if (fsKind == 1) {
                if (int f = Format(*cmd, newSecure, sec, secureLabel)) return f;
            }
            if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return r;
            cmd->SubmitPassword(def.bytes, def.length);  // shows the public partition
            if (int r = Ready(*cmd, SVA_ERR_UNREADY)) return r;
            if (!hid) {
                ReleaseVolume(&pubVol);
                Sdk().Pause(kReleasePauseMs);
                if (int lock = LockAndAddress(*cmd, publicLetter, &pubVol)) return lock;
            }
            return fsKind == 1 ? Format(*cmd, newPublicSectors, pub, publicLabel)
                               : WriteZeros(*cmd, pub);
        }();
        // Whatever happened, the default password comes off again.
        int cleanup = SVA_OK;
        if (cmd->GetPasswordState(&state, &result) != 0) {
            cleanup = SVA_ERR_DRIVE_INFO;
        } else if (!NoPasswordState(state)) {
            cmd->WritePasswordBlock(def.bytes, def.length, nullptr, 0, nullptr, 0);
        }
        return formatted != SVA_OK ? formatted : cleanup;
    }();
    ReleaseBoth(&pubVol, &secVol);
    if (rc == SVA_OK) rc = laid;

    Readdress(*cmd, publicLetter);
    cmd->RefreshLun(pub);
    Sdk().Pause(kRefreshPauseMs);
    if (Settle(*cmd, rc != 0, kFinalPauseMs, -1, kFinalRetries) != 0) return SVA_ERR_UNREADY;
    return BusyMapping(rc);
}
