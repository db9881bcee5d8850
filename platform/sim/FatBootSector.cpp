/*
 * Decides from one 512-byte sector whether it starts a FAT volume or holds a partition table, and
 * extracts the geometry or the first partition's start. A reader can try ParseFatBootSector first
 * and, when it finds nothing, use FirstPartitionStart to learn where the volume's own boot sector
 * lies. Both read fixed offsets, so the caller must supply all 512 bytes.
 */
#include "platform/sim/FatBootSector.h"

namespace platform::sim {

namespace {

std::uint32_t Le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
    // The top byte is widened first, because shifting it as an int could run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool PowerOfTwo(std::uint32_t v) {
    // Clearing the lowest set bit leaves 0 only for a single bit: 8 & 7 is 0, but 6 & 5 is 4.
    return v != 0 && (v & (v - 1)) == 0;
}
bool HasSignature(const std::uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

}  // namespace

std::optional<FatVolume> ParseFatBootSector(const std::uint8_t* s) {
    // A FAT boot sector begins with an x86 jump, short (EB) or near (E9).
    if (!HasSignature(s) || (s[0] != 0xEB && s[0] != 0xE9)) return std::nullopt;
    const std::uint32_t bytesPerSector = Le16(s + 11);
    const std::uint32_t sectorsPerCluster = s[13];
    const std::uint32_t reserved = Le16(s + 14);
    const std::uint32_t fats = s[16];
    const std::uint32_t rootEntries = Le16(s + 17);
    // FAT32 leaves the 16-bit field 0 and uses the 32-bit one; the sector count below follows the
    // same pattern.
    const std::uint32_t fatSize = Le16(s + 22) != 0 ? Le16(s + 22) : Le32(s + 36);
    const std::uint64_t totalSectors = Le16(s + 19) != 0 ? Le16(s + 19) : Le32(s + 32);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector) ||
        !PowerOfTwo(sectorsPerCluster) || reserved == 0 || fats == 0 || fatSize == 0) {
        return std::nullopt;
    }
    // Each root entry takes 32 bytes, rounded up to whole sectors: 512 entries at 512 bytes make
    // 32 sectors. FAT32 states 0 entries and gets 0.
    const std::uint64_t rootSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t metadata =
        reserved + static_cast<std::uint64_t>(fats) * fatSize + rootSectors;
    // Also keeps the unsigned subtraction below from wrapping.
    if (totalSectors <= metadata) return std::nullopt;

    FatVolume v;
    v.bytesPerSector = bytesPerSector;
    v.sectorsPerCluster = sectorsPerCluster;
    v.totalSectors = totalSectors;
    v.totalClusters = static_cast<std::uint32_t>((totalSectors - metadata) / sectorsPerCluster);
    // The cluster count alone defines the FAT type. 65536 sectors less 161 of metadata, at 4 per
    // cluster, make 16343 clusters, hence FAT16.
    v.fatBits = v.totalClusters < 4085 ? 12 : v.totalClusters < 65525 ? 16 : 32;
    // The extended boot record sits after the FAT32 fields on FAT32 only.
    const std::uint8_t* ext = Le16(s + 22) == 0 ? s + 64 : s + 36;
    // Either signature says that a volume ID follows; otherwise volumeId stays 0.
    if (ext[2] == 0x29 || ext[2] == 0x28) v.volumeId = Le32(ext + 3);
    return v;
}

std::optional<std::uint64_t> FirstPartitionStart(const std::uint8_t* s) {
    if (!HasSignature(s)) return std::nullopt;
    const std::uint8_t* entry = s + 446;
    // Type 0 marks an unused entry, and a status byte is either 0x00 or 0x80 (active); anything
    // else is not a partition table.
    if (entry[4] == 0 || (entry[0] != 0x00 && entry[0] != 0x80)) return std::nullopt;
    const std::uint32_t start = Le32(entry + 8);
    if (start == 0) return std::nullopt;
    return start;
}

}  // namespace platform::sim
