/*
 * Finds the drive letters of the USB device named by a request's VID, PID and serial, by joining
 * two views of the system. CD-ROM and disk interfaces are listed first, each with its parent's
 * identity and storage device number, and every letter from C to Z that opens is then tied to the
 * entry with the same number. Last, the interface paths are split into serial and LUN, and entries
 * that match the request are written into it at the index of their LUN.
 */
#include "transport/DriveLetterMap.h"
#include "transport/DebugLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Platform.h"
#include "transport/HexDigit.h"
#include "transport/HidDevice.h"

namespace {

struct StorageEntry {
    // Stays "?" when no letter matches the entry; the request then receives '?' as the letter of
    // that LUN.
    std::string rootPath = "?";
    std::string kind;
    std::uint32_t vid = 0, pid = 0;
    std::string parentId;
    char serial[128] = {};
    std::uint8_t lun = 0;
    bool split = false;  // serial and LUN came from the path
    std::string path;
    platform::StorageDeviceNumber number;
};

constexpr std::size_t kPathLimit = 260;
constexpr std::size_t kSplitLength = 512;

// The hexadecimal number after `key` in a device ID ("VID_%4x").
bool ReadId(const std::string& id, const char* key, std::uint32_t* out) {
    const auto at = id.find(key);
    if (at == std::string::npos) return false;
    unsigned value = 0;
    int digits = 0;
    // Stops at four digits or the first non-hex character, so "VID_0A1B&PID_" yields 0x0A1B. Fewer
    // digits are accepted, but not zero.
    for (std::size_t i = at + std::strlen(key); i < id.size() && digits < 4; ++i, ++digits) {
        const int digit = HexDigit(id[i]);
        if (digit < 0) break;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    if (digits == 0) return false;
    *out = value;
    return true;
}

// The parent's identity and the interface's storage device number.
bool ReadParentIdentity(StorageEntry* entry, const platform::StorageInterface& i) {
    if (i.parentDeviceId.size() >= kPathLimit) return false;
    if (!ReadId(i.parentDeviceId, "VID_", &entry->vid) ||
        !ReadId(i.parentDeviceId, "PID_", &entry->pid)) {
        return false;
    }
    platform::Volumes& volumes = platform::Get().volumes();
    std::uint32_t error = 0;
    const platform::VolumeHandle h = volumes.OpenStorageInterface(i.interfacePath, &error);
    if (!h.Valid()) return false;
    const bool ok = volumes.GetStorageDeviceNumber(h, &entry->number) == 0;
    // Closed before the outcome is looked at, so a failed query does not leak the handle.
    volumes.CloseVolume(h);
    if (ok) entry->parentId = i.parentDeviceId;
    return ok;
}

void ListStorageInterfaces(platform::StorageClass cls, std::size_t room,
                           std::vector<StorageEntry>* entries) {
    std::size_t added = 0;
    for (const auto& i : platform::Get().drives().EnumerateStorageInterfaces(cls)) {
        // Only accepted entries use up room; interfaces that are skipped do not count.
        if (added >= room) break;
        if (i.interfacePath.size() >= kPathLimit) continue;  // does not fit the detail buffer
        StorageEntry entry;
        if (!ReadParentIdentity(&entry, i)) continue;
        entry.kind = cls == platform::StorageClass::kCdrom ? "CD-ROM" : "Disk";
        entry.path = i.interfacePath;
        entries->push_back(std::move(entry));
        ++added;
    }
}

}  // namespace

// Takes serial and LUN from the third of exactly four '#'-separated parts. With "7&ABC&1" as that
// part the LUN is 1 and the serial "ABC"; with "ABC&1" the serial is again "ABC". A serial longer
// than the buffer is cut and still terminated. The LUN is written only on success.
int SplitInterfacePath(const char* path, std::size_t length, char* serial, std::size_t serialSize,
                       std::uint8_t* lun) {
    if (path == nullptr || serial == nullptr || lun == nullptr || serialSize == 0) {
        return kSplitNullArgument;
    }
    const std::string text(path, strnlen(path, length));
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto hash = text.find('#', start);
        // On the last part hash is npos, and the huge length makes substr run to the end of the
        // text.
        parts.push_back(text.substr(start, hash - start));
        if (hash == std::string::npos) break;
        start = hash + 1;
    }
    if (parts.size() != 4) return kSplitNotFourParts;
    const std::string& part = parts[2];
    const auto amp = part.rfind('&');
    if (amp == std::string::npos) {
        serial[0] = 0;
        return kSplitNoLun;
    }
    int value = 0;
    if (std::sscanf(part.c_str() + amp + 1, "%d", &value) != 1) return kSplitNoLun;
    // An '&' at position 0 has nothing before it, so amp - 1 would wrap; that case is kept apart
    // and gives an empty serial.
    const auto before = part.rfind('&', amp == 0 ? std::string::npos : amp - 1);
    const std::size_t from = (before == std::string::npos || amp == 0) ? 0 : before + 1;
    const std::string piece = part.substr(from, amp - from);
    const std::size_t n = std::min(piece.size(), serialSize - 1);
    std::memcpy(serial, piece.data(), n);
    serial[n] = 0;
    *lun = static_cast<std::uint8_t>(value);
    return kSplitDone;
}

// Returns 0 whatever happens, so the outcome is read from the request. Its count is added to, not
// reset here, and slots of LUNs that were not found keep what the caller put there.
int getSN_LUN_from_PartitionPath(DriveLetterRequest* request) {
    if (request == nullptr) return 0;
    std::vector<StorageEntry> entries;
    ListStorageInterfaces(platform::StorageClass::kCdrom, kStorageEntries, &entries);
    if (entries.size() < static_cast<std::size_t>(kStorageEntries)) {
        ListStorageInterfaces(platform::StorageClass::kDisk, kStorageEntries - entries.size(),
                              &entries);
    }

    platform::Volumes& volumes = platform::Get().volumes();
    platform::Drives& drives = platform::Get().drives();
    const std::uint32_t present = drives.GetLogicalDrives();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        // Bit 0 stands for A, so C is tested with bit 2.
        if ((present & (1u << (letter - 'A'))) == 0) continue;
        std::uint32_t error = 0;
        const platform::VolumeHandle volume = volumes.OpenVolume(letter, 0, 0, &error);
        if (!volume.Valid()) continue;
        platform::StorageDeviceNumber number;
        const bool read = volumes.GetStorageDeviceNumber(volume, &number) == 0;
        volumes.CloseVolume(volume);
        if (!read) continue;
        // All three numbers must agree below, so a letter on a removable drive can match only an
        // entry whose partition number is 0; other drives keep the partition they report.
        if (drives.GetDriveType(letter) == platform::kDriveRemovable) number.partitionNumber = 0;
        for (StorageEntry& entry : entries) {
            if (entry.number.deviceType == number.deviceType &&
                entry.number.deviceNumber == number.deviceNumber &&
                entry.number.partitionNumber == number.partitionNumber) {
                entry.rootPath = std::string(1, letter) + ":\\";
                // A letter goes to the first matching entry only. If several letters match the
                // same entry, the last one stays.
                break;
            }
        }
    }

    for (StorageEntry& entry : entries) {
        ConsoleTrace("getSN_LUN_from_PartitionPath::pd.path%s\n", entry.path.c_str());
        entry.split = SplitInterfacePath(entry.path.c_str(), kSplitLength, entry.serial,
                                         sizeof entry.serial, &entry.lun) == kSplitDone;
    }
    std::fflush(stdout);

    for (const StorageEntry& entry : entries) {
        // An entry whose path did not split carries no serial or LUN to match.
        if (!entry.split || entry.vid != request->vid || entry.pid != request->pid) continue;
        if (HidDevice::strcmp_NoCast(entry.serial, request->serial) != 0) continue;
        // The LUN indexes the request's arrays, so a value beyond their slots is dropped.
        if (entry.lun >= kLunSlots) continue;
        request->letters[entry.lun] = entry.rootPath[0];
        request->luns[entry.lun] = entry.lun;
        ++request->count;
    }
    return 0;
}
