// What the application asks about a drive before it offers an operation.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Platform.h"
#include "sdk/HidDiscovery.h"
#include "sdk/OperationSteps.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/PageDecoders.h"
#include "sdk/sva.h"

namespace sva {
namespace {

constexpr std::size_t kInfoProductIdSwitch = 300;  // page INFO
constexpr std::size_t kModeSenseFlags = 3;
constexpr std::uint8_t kWriteProtectBit = 0x80;

// The position of `letter` among the first letterCount letters of an entry.
int LetterPosition(const DeviceEntry& entry, char letter) {
    const int slots = entry.letterCount < 8 ? entry.letterCount : 8;
    for (int i = 0; i < slots; ++i) {
        if (entry.letters[i] != 0 && std::toupper(static_cast<unsigned char>(entry.letters[i])) ==
                                         std::toupper(static_cast<unsigned char>(letter))) {
            return i;
        }
    }
    return -1;
}

// A CD-ROM letter of a drive: the question goes to the drive's removable unit
// in the wanted role, found by a fresh discovery of the supported drives.
int AddressRemovableUnit(CSCSIFunction& cmd, char letter, int wantedSlot) {
    // The discovery fills a table of its own, so the shared current table, into which other calls
    // hold pointers, is not the one being rewritten.
    auto table = std::make_unique<DeviceTable>();
    table->Clear();
    DiscoveryFilter filter;
    filter.oemCodes = kSupportedOemCodes;
    filter.oemCount = 4;
    filter.modes = kSupportedModes;
    filter.modeCount = 7;
    const int found = DiscoverByLetter(cmd, *table, filter);
    if (found == 0) return SVA_ERR_NO_DRIVE;
    // The search ends at the first drive that holds the letter; a letter on none of the discovered
    // drives is reported as a parameter error.
    const DeviceEntry* drive = nullptr;
    for (int i = 0; i < found && drive == nullptr; ++i) {
        for (char l : table->entries[i].letters) {
            if (l != 0 && std::toupper(static_cast<unsigned char>(l)) ==
                              std::toupper(static_cast<unsigned char>(letter))) {
                drive = &table->entries[i];
            }
        }
    }
    if (drive == nullptr) return SVA_ERR_PARAM;
    // The drive's letters in slot order without the empty slots.
    char listed[8] = {};
    // Compacting shifts positions: slots 'E', 0, 'F' become 'E', 'F' with n = 2. A wantedSlot of 1
    // then means 'F', and 2 is refused. Callers must pass a slot that is not negative.
    int n = 0;
    for (char l : drive->letters) {
        if (l != 0) listed[n++] = l;
    }
    if (wantedSlot >= n) return SVA_ERR_DEVICE;
    const char target = listed[wantedSlot];
    // The command is redirected only when the chosen letter really is a removable drive; otherwise
    // its address stays as it was.
    if (platform::Get().drives().GetDriveType(target) != platform::kDriveRemovable)
        return SVA_ERR_DEVICE;
    cmd.SetDriveOrHandle(target, nullptr);
    return SVA_OK;
}

}  // namespace
}  // namespace sva

using namespace sva;

// HID mode is reported when the probe finds the process without privileges. If the probe itself
// fails, the function returns 1 and leaves *hid untouched.
int SVA_isHID(std::int32_t* hid) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (hid == nullptr) return SVA_ERR_PARAM;
    bool privileged = true;
    if (PrivilegeProbe(&privileged) != 0) return 1;
    *hid = privileged ? 0 : 1;
    return SVA_OK;
}

// Passes the whole current table, every slot of it, to the HID hook and reduces the answer to 0 or
// 1.
int SVA_isReady_HIDmode(std::int32_t* ready) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (ready == nullptr) return SVA_ERR_PARAM;
    auto cmd = MakeCommand();
    *ready = HidHooks().isFinished(*cmd, Sdk().current->entries, kDeviceTableSlots) != 0 ? 1 : 0;
    return SVA_OK;
}

// Gathers the INFO page, page 0, the capacity and the password state, and derives the partition
// sizes from them. The caller must set info->size beforehand, since a structure of another size is
// refused. The mode is stored before the later reads, so a failed call may already have changed
// the structure.
int SVA_GetDeviceInfo(char letter, SVA_DeviceInfo* info) {
    SdkGlobals& sdk = Sdk();
    if (!sdk.initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || info == nullptr || info->size != sizeof(SVA_DeviceInfo)) {
        return SVA_ERR_PARAM;
    }
    // The addressing is done here rather than through OpenDevice, because in HID mode the hook has
    // to confirm the drive before a path is used.
    DeviceEntry* entry = FindEntry(letter);
    if (entry == nullptr) return SVA_ERR_DEVICE;
    auto cmd = MakeCommand();
    cmd->entry = *entry;
    cmd->newGeneration = entry->newGeneration;

    if (sdk.hidMode) {
        if (entry->hidPath[0] == 0) return SVA_ERR_NO_DRIVE;
        cmd->SetKind(DEV_HID_PATH);
        if (HidHooks().isFinished(*cmd, sdk.current->entries, kDeviceTableSlots) == 0) {
            return SVA_ERR_NO_DRIVE;
        }
        // The hook was given the table's entries, so the entry is looked up again and its path
        // checked once more. Only this second path goes into the command.
        entry = FindEntry(letter);
        if (entry == nullptr) return SVA_ERR_DEVICE;
        if (entry->hidPath[0] == 0) return SVA_ERR_NO_DRIVE;
        cmd->SetHidPath(entry->hidPath, sizeof entry->hidPath, entry->hidLayout);
    } else {
        cmd->SetDriveOrHandle(letter, nullptr);
    }

    // Identity data copied or decoded earlier must not mix with what DecodeIdentity takes from
    // page 0 below.
    cmd->identity.Clear();
    std::uint8_t infoPage[kPageSize] = {};
    std::uint8_t page0[kPageSize] = {};
    if (cmd->ReadInfoPage("INFO", infoPage) != 0) return SVA_ERR_DRIVE_INFO;
    info->mode = infoPage[infopage::kMode];
    if (cmd->ReadInfoPage(nullptr, page0) != 0) return SVA_ERR_DRIVE_INFO;
    const int newGeneration = IsNewGeneration(page0, false) ? 1 : 0;
    Roles roles;
    // The roles decide which of the sizes below apply; an index below zero means that the drive
    // has no such unit.
    if (DeviceRoles(info->mode, newGeneration, &roles) != 0) return SVA_ERR_DEVICE;

    cmd->DecodeIdentity(page0);
    DeviceIdentity& id = cmd->identity;
    const std::uint16_t oem = ReadOemCode(page0);
    // For these two OEM codes the INFO page may override the product id, with the switch byte
    // choosing the pair. The higher offset is printed first: 0x12 at 205 and 0x34 at 204 give
    // "1234". Any other switch value keeps the id decoded from page 0.
    if (oem == 0xFF0C || oem == 0xFF0E) {
        const std::uint8_t sw = infoPage[kInfoProductIdSwitch];
        if (sw == 0 || sw == 0xFF) {
            std::snprintf(id.productIdText, sizeof id.productIdText, "%02X%02X", infoPage[205],
                          infoPage[204]);
        } else if (sw == 0x88) {
            std::snprintf(id.productIdText, sizeof id.productIdText, "%02X%02X", infoPage[207],
                          infoPage[206]);
        }
    }

    std::uint32_t total = 0;
    if (cmd->ReadTotalCapacity(&total, nullptr) != 0) return SVA_ERR_CAPACITY;
    std::uint32_t hidden = 0;
    CSCSIFunction::ReadHiddenSize(infoPage, &hidden);
    std::uint32_t publicSize = 0;
    std::uint32_t extraSize = 0;
    if (roles.extraIndex >= 0) CSCSIFunction::ReadPublicSize(infoPage, &extraSize);
    if (roles.publicIndex >= 0) CSCSIFunction::ReadPublicSize(infoPage, &publicSize);
    // Modes 3 and 15 may carry no public size of their own, and then everything not hidden is
    // public: a total of 1000 with 100 hidden gives 900. The comparison keeps the subtraction from
    // wrapping below zero.
    if (publicSize == 0 && (info->mode == 3 || info->mode == 15) && hidden <= total) {
        publicSize = total - hidden;
    }
    // Sizes the pages contradict (more used than the drive holds) leave no
    // secure partition rather than a wrapped-around one.
    std::uint32_t secureSize = 0;
    // Summed in 64 bits, because three 32-bit sizes could wrap and slip under the total. With a
    // total of 1000, 100 hidden, 300 public and no extra, used is 400 and the secure partition
    // gets 600.
    const std::uint64_t used = std::uint64_t{hidden} + publicSize + extraSize;
    if (roles.secureIndex >= 0 && used <= total) {
        secureSize = static_cast<std::uint32_t>(total - used);
    }

    std::uint8_t state = 0;
    std::uint8_t result = 0;
    // This is the last step that can fail; from here on the structure is only filled in.
    if (cmd->GetPasswordState(&state, &result) != 0) return SVA_ERR_DRIVE_INFO;

    info->hiddenSize = hidden;
    info->reserved277 = info->reserved285 = info->reserved289 = info->reserved293 = 0;
    info->extraSize = extraSize;
    info->publicSize = publicSize;
    info->secureSize = secureSize;
    info->attempts = info->maxAttempts = info->logon = 0;
    info->reserved249 = 0;
    if (state == kStateLocked || state == kStateOpen) info->havePassword = 1;
    if (state == kStateOpen) info->logon = 1;
    info->maxAttempts = SVA_MAX_ATTEMPTS;
    if (info->havePassword != 0) info->attempts = page0[page0::kAttemptCounter];

    info->oemCode = oem;
    info->controllerCode = id.controllerCode;
    std::memcpy(info->vendorIdText, id.vendorIdText, sizeof info->vendorIdText);
    std::memcpy(info->productIdText, id.productIdText, sizeof info->productIdText);
    // The search stops one byte before the end of the array, so a serial without a terminator is
    // cut there instead of being read past its end.
    const char* serialEnd = std::find(id.serial, id.serial + sizeof id.serial - 1, '\0');
    std::memcpy(info->serial, id.serial, static_cast<std::size_t>(serialEnd - id.serial));
    std::memcpy(info->manufacturer, id.manufacturer, 24);
    std::memcpy(info->product, id.product, 24);
    info->identityA = id.identityA;
    info->identityB = id.identityB;
    std::memcpy(info->identityBytes, id.identityBytes, sizeof info->identityBytes);
    info->identityC = id.identityC;
    std::memcpy(info->firmwareVersion, id.firmwareVersion, 8);
    return SVA_OK;
}

// Finds the unit to ask, then tests one bit of its mode sense data. A CD-ROM letter cannot answer
// for itself, so the question moves to the drive's removable unit; over HID the address stays and
// only the selector names the unit.
int SVA_GetWriteProtect(char letter, std::uint8_t* flag) {
    SdkGlobals& sdk = Sdk();
    if (!sdk.initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || flag == nullptr) return SVA_ERR_PARAM;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    if (int rc = OpenDevice(letter, *cmd, true, nullptr, nullptr, nullptr, &entry)) return rc;
    Roles roles;
    if (DeviceRoles(entry->mode, 0, &roles) != 0) return SVA_ERR_DEVICE;

    const bool hid = cmd->GetKind() == DEV_HID_PATH;
    if (platform::Get().drives().GetDriveType(letter) == platform::kDriveCdrom) {
        // Only drives of modes 21 and 28 have their CD-ROM letter redirected; for others the
        // request is refused.
        if (entry->mode != 21 && entry->mode != 28) return SVA_ERR_DEVICE;
        // The secure unit is preferred, and the public one is asked only when the drive has no
        // secure unit.
        const int wanted = roles.secureIndex >= 0 ? roles.secureIndex : roles.publicIndex;
        if (wanted < 0) return SVA_ERR_DEVICE;
        if (!hid) {
            if (int rc = AddressRemovableUnit(*cmd, letter, wanted)) return rc;
        }
    } else if (!hid) {
        // Over HID the drive stays addressed by its HID path: the letter only picks the
        // unit (below); a volume of its own would need the rights HID mode lacks.
        cmd->SetDriveOrHandle(letter, nullptr);
    }

    // Over HID one path serves the whole drive, so the letter's slot picks the unit. Otherwise the
    // addressed unit names its own slot in page 0.
    int selector = 0;
    if (hid) {
        selector = LetterPosition(*entry, letter);
        if (selector < 0) return SVA_ERR_DEVICE;
    } else {
        // Page 0 is read anew, since the command may by now address a different unit from the one
        // OpenDevice read.
        std::uint8_t page0[kPageSize] = {};
        if (cmd->ReadInfoPage(nullptr, page0) != 0) return SVA_ERR_DRIVE_INFO;
        selector = page0[page0::kUnitSlot];
    }
    // Only the top bit of byte 3 counts: 0x90 there gives 1, and 0x10 gives 0.
    std::uint8_t sense[8] = {};
    if (cmd->ModeSense10(sense, sizeof sense, static_cast<std::uint8_t>(selector)) != 0) {
        return SVA_ERR_DRIVE_INFO;
    }
    *flag = (sense[kModeSenseFlags] & kWriteProtectBit) != 0 ? 1 : 0;
    return SVA_OK;
}

// The RD page comes along with the size and replaces the copy in the table entry. *unitSize is
// written only on success.
int SVA_GetUnitSize(char letter, std::uint32_t* unitSize) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || unitSize == nullptr) return SVA_ERR_PARAM;
    auto cmd = MakeCommand();
    DeviceEntry* entry = nullptr;
    if (int rc = OpenDevice(letter, *cmd, true, nullptr, nullptr, nullptr, &entry)) return rc;
    std::uint8_t rd[kPageSize] = {};
    std::uint32_t size = 0;
    if (cmd->ReadUnitSize(&size, rd, sizeof rd) != 0) return SVA_ERR_DRIVE_INFO;
    std::memcpy(entry->rdPage, rd, kPageSize);
    *unitSize = size;
    return SVA_OK;
}

// The state is translated, not passed through: open gives 1, kStateNoPasswordToo gives 2 and every
// other state 0, so a result of 0 does not by itself prove that the drive is locked. The three
// outputs are written together at the end, so a failed call leaves them alone.
int SVA_GetStatus(char letter, std::uint8_t* state, std::int32_t* attempts,
                  std::int32_t* maxAttempts) {
    if (!Sdk().initialised) return SVA_ERR_NOT_INIT;
    if (!IsLetter(letter) || state == nullptr || attempts == nullptr || maxAttempts == nullptr) {
        return SVA_ERR_PARAM;
    }
    auto cmd = MakeCommand();
    std::uint8_t page0[kPageSize] = {};
    if (int rc = OpenDevice(letter, *cmd, true, nullptr, page0, nullptr, nullptr)) return rc;
    std::uint8_t s = 0;
    std::uint8_t result = 0;
    if (cmd->GetPasswordState(&s, &result) != 0) return SVA_ERR_DRIVE_INFO;
    *state = s == kStateOpen ? 1 : (s == kStateNoPasswordToo ? 2 : 0);
    *attempts = page0[page0::kAttemptCounter];
    *maxAttempts = SVA_MAX_ATTEMPTS;
    return SVA_OK;
}

// Works without an initialised SDK and without the device table, so it accepts any drive letter. A
// volume reporting fewer than two clusters counts as having no media. The caller's buffer must
// hold three bytes: 'E' yields "E:" and the terminator, with the letter's case kept.
int SVA_CheckMounted(char letter, char* text) {
    if (text == nullptr) return SVA_ERR_PARAM;
    platform::DiskFreeSpace space;
    if (!IsLetter(letter) || platform::Get().drives().GetDiskFreeSpace(letter, &space) != 0 ||
        space.totalClusters < 2) {
        return SVA_ERR_NO_MEDIA;
    }
    text[0] = letter;
    text[1] = ':';
    text[2] = 0;
    return SVA_OK;
}
