#include "sdk/FatWriter.h"

#include <algorithm>
#include <cstring>

namespace sva {
namespace {

constexpr std::uint32_t kPartitionTableTrackSectors = 32;
constexpr std::size_t kPartitionEntry = 446;
constexpr std::uint8_t kActive = 0x80;
constexpr std::uint8_t kMediaFixed = 0xF8;
constexpr std::uint8_t kExtendedBootSignature = 0x29;
constexpr std::uint8_t kAttrVolumeLabelArchive = 0x28;
constexpr std::size_t kLabelLength = 11;
constexpr std::string_view kPlaceholderLabel = "UNKNOW_X";

// The partitions are data partitions: the boot code only hands control back to
// the firmware (INT 18h) and halts.
constexpr std::uint8_t kNotBootable[] = {0xCD, 0x18, 0xF4, 0xEB, 0xFD};
constexpr std::size_t kFat16BootCode = 0x40;  // target of EB 3E
constexpr std::size_t kFat32BootCode = 0x5A;  // target of EB 58

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void PutText(std::uint8_t* p, std::string_view text, std::size_t width) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(text.size(), width));
}
void PutSignature(std::uint8_t* sectorEnd) {
    sectorEnd[-2] = 0x55;
    sectorEnd[-1] = 0xAA;
}
void PutBootCode(std::uint8_t* sector, std::size_t at) {
    std::memcpy(sector + at, kNotBootable, sizeof kNotBootable);
}

std::uint8_t PartitionType(FatType type) {
    switch (type) {
        case FatType::kFat12:
            return 0x01;
        case FatType::kFat16:
            return 0x06;
        case FatType::kFat32:
            break;
    }
    return 0x0C;
}

std::string_view TypeName(FatType type) {
    switch (type) {
        case FatType::kFat12:
            return "FAT12";
        case FatType::kFat16:
            return "FAT16";
        case FatType::kFat32:
            break;
    }
    return "FAT32";
}

// Sector byte of a CHS triple: sector in bits 0-5, cylinder bits 8 and 9 in 6-7.
std::uint8_t SectorByte(std::uint32_t sector, std::uint32_t cylinder) {
    return static_cast<std::uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
}

// The FAT's first entries: media byte, end-of-chain marks and, for FAT32, the
// root directory's one-cluster chain.
std::vector<std::uint8_t> FatHeader(FatType type) {
    switch (type) {
        case FatType::kFat12:
            return {0xF8, 0xFF, 0xFF};
        case FatType::kFat16:
            return {0xF8, 0xFF, 0xFF, 0xFF};
        case FatType::kFat32:
            break;
    }
    return {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
}

// Sectors of a write at `lba` that stay inside the unit.
std::uint32_t Clip(const FatLayout& l, std::uint32_t lba, std::uint32_t count) {
    return lba >= l.unitSectors ? 0 : std::min(count, l.unitSectors - lba);
}

int WriteClipped(SectorWriter& w, const FatLayout& l, std::uint32_t lba, std::uint32_t count,
                 const std::uint8_t* data) {
    const std::uint32_t n = Clip(l, lba, count);
    return n == 0 ? 0 : w.Write(lba, n, data);
}

// The fill command counts sectors in 16 bits; a larger area (the FATs of a FAT32 unit
// past about 511 GiB) is cleared in several commands of whole chunks.
constexpr std::uint32_t kMaxFillSectors = 0xFFFF / kWriteChunkSectors * kWriteChunkSectors;

int FillClipped(SectorWriter& w, const FatLayout& l, std::uint32_t lba, std::uint32_t count) {
    const std::uint32_t n = Clip(l, lba, count);
    for (std::uint32_t done = 0; done < n; done += kMaxFillSectors) {
        if (int rc = w.Fill(lba + done, std::min(kMaxFillSectors, n - done))) return rc;
    }
    return 0;
}

// Writes `sectors` sectors at `lba` in 64-sector commands: `first` for the
// first chunk, zeros after it.
int WriteArea(SectorWriter& w, std::uint32_t lba, std::uint32_t sectors, const std::uint8_t* first,
              const std::uint8_t* zeros) {
    for (std::uint32_t done = 0; done < sectors; done += kWriteChunkSectors) {
        const std::uint32_t n = std::min(kWriteChunkSectors, sectors - done);
        if (int rc = w.Write(lba + done, n, done == 0 ? first : zeros)) return rc;
    }
    return 0;
}

std::uint32_t RoundToChunk(std::uint32_t sectors) {
    return (sectors + kWriteChunkSectors - 1) / kWriteChunkSectors * kWriteChunkSectors;
}

}  // namespace

std::array<std::uint8_t, kSectorSize> BuildPartitionTable(const FatLayout& l) {
    std::array<std::uint8_t, kSectorSize> s{};
    PutBootCode(s.data(), 0);
    std::uint8_t* e = s.data() + kPartitionEntry;
    const std::uint32_t heads = l.geometry.heads;
    const std::uint32_t spt = l.geometry.sectorsPerTrack;

    const std::uint32_t startCyl = l.partitionStart / (spt * heads);
    e[0] = kActive;
    e[1] = static_cast<std::uint8_t>((l.partitionStart / spt) % heads);
    e[2] = SectorByte(l.partitionStart % spt + 1, startCyl);
    e[3] = static_cast<std::uint8_t>(startCyl);
    e[4] = PartitionType(l.type);

    std::uint32_t endHead = heads - 1;
    std::uint32_t endSector = spt;
    std::uint32_t endCyl = l.geometry.cylinders - 1;  // the end of the unit
    if (l.type == FatType::kFat32) {
        const std::uint32_t s32 = l.partitionSectors;
        const std::uint32_t c = s32 / (heads * spt);
        const std::uint32_t r = s32 - c * heads * spt;
        endCyl = r == 0 ? c - 1 : c;
        if (r != 0) {
            endHead = r / spt;
            endSector = r % spt == 0 ? spt : r % spt;
        }
    }
    e[5] = static_cast<std::uint8_t>(endHead);
    e[6] = SectorByte(endSector, endCyl);
    e[7] = static_cast<std::uint8_t>(endCyl);
    Put32(e + 8, l.partitionStart);
    Put32(e + 12, l.partitionSectors);
    PutSignature(s.data() + kSectorSize);
    return s;
}

std::vector<std::uint8_t> BuildBootRegion(const FatLayout& l, const VolumeSerial& serial) {
    const bool fat32 = l.type == FatType::kFat32;
    std::vector<std::uint8_t> region((fat32 ? 3 : 1) * kSectorSize, 0);
    std::uint8_t* b = region.data();
    const bool smallUnit = l.unitSectors <= 65536;

    Put16(b + 11, kSectorSize);
    b[13] = static_cast<std::uint8_t>(l.sectorsPerCluster);
    Put16(b + 14, l.reservedSectors);
    b[16] = kFatCopies;
    b[21] = kMediaFixed;
    Put16(b + 24, l.geometry.sectorsPerTrack);
    Put16(b + 26, l.geometry.heads);
    Put32(b + 28, l.partitionStart);  // hidden sectors
    if (!fat32) {
        const std::uint8_t jump[] = {0xEB, 0x3E, 0x90};
        std::memcpy(b, jump, sizeof jump);
        std::memcpy(b + 3, "*5>+kIHC", 8);
        Put16(b + 17, kRootEntries);
        const bool sizeIn16 = l.type == FatType::kFat12 || smallUnit;
        Put16(b + 19, sizeIn16 ? l.partitionSectors : 0);
        Put16(b + 22, l.sectorsPerFat);
        Put32(b + 32, sizeIn16 ? 0 : l.partitionSectors);
        b[38] = kExtendedBootSignature;
        std::memcpy(b + 39, serial.data(), serial.size());
        // The label field names the type; the volume's label lives in the root directory.
        PutText(b + 43, TypeName(l.type), kLabelLength);
        PutText(b + 54, TypeName(l.type), 8);
        PutBootCode(b, kFat16BootCode);
        PutSignature(b + kSectorSize);
        return region;
    }
    const std::uint8_t jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(b, jump, sizeof jump);
    std::memcpy(b + 3, "MSWIN4.1", 8);
    Put32(b + 32, l.partitionSectors);
    Put32(b + 36, l.sectorsPerFat);
    Put32(b + 44, 2);  // root directory cluster
    Put16(b + 48, 1);  // FSInfo sector
    Put16(b + 50, kFat32BackupBootSector);
    b[66] = kExtendedBootSignature;
    std::memcpy(b + 67, serial.data(), serial.size());
    PutText(b + 71, TypeName(l.type), kLabelLength);
    PutText(b + 82, TypeName(l.type), 8);
    PutBootCode(b, kFat32BootCode);
    PutSignature(b + kSectorSize);

    std::uint8_t* info = b + kSectorSize;
    std::memcpy(info, "RRaA", 4);
    std::memcpy(info + 484, "rrAa", 4);
    Put32(info + 488, 0xFFFFFFFF);  // free clusters unknown: the data area was not scanned
    Put32(info + 492, 2);           // next free cluster hint
    PutSignature(info + kSectorSize);

    std::uint8_t* code = b + 2 * kSectorSize;
    PutBootCode(code, 0);
    PutSignature(code + kSectorSize);
    return region;
}

std::array<std::uint8_t, 32> BuildLabelEntry(std::string_view label) {
    std::array<std::uint8_t, 32> entry{};
    label = label.substr(0, std::min(label.find('\0'), label.size()));
    if (label.empty() || label.substr(0, kPlaceholderLabel.size()) == kPlaceholderLabel) {
        return entry;
    }
    PutText(entry.data(), label, kLabelLength);
    entry[11] = kAttrVolumeLabelArchive;
    return entry;
}

int WriteFatsAndRoot(SectorWriter& w, const FatLayout& l, std::string_view label) {
    const std::uint32_t fat = l.sectorsPerFat;
    const std::uint32_t root = l.rootDirSectors;
    const std::uint32_t fatStart[kFatCopies] = {l.FatStart(), l.FatStart() + fat};

    std::vector<std::uint8_t> zeros(kWriteChunkSectors * kSectorSize, 0);
    std::vector<std::uint8_t> fatChunk = zeros;
    const std::vector<std::uint8_t> header = FatHeader(l.type);
    std::copy(header.begin(), header.end(), fatChunk.begin());
    std::vector<std::uint8_t> rootChunk = zeros;
    const auto entry = BuildLabelEntry(label);
    std::copy(entry.begin(), entry.end(), rootChunk.begin());

    if (w.DeviceFill()) {
        // The drive clears whole chunks itself; only the first chunk of each
        // area carries data. Chunks may reach past an area's end into the next
        // one, which is written afterwards, or into the data area, which holds
        // nothing yet; they stop at the end of the unit.
        for (std::uint32_t start : fatStart) {
            if (int rc = FillClipped(w, l, start, RoundToChunk(fat))) return rc;
        }
        if (int rc = FillClipped(w, l, l.RootStart(), RoundToChunk(root))) return rc;
        for (std::uint32_t start : fatStart) {
            if (int rc = WriteClipped(w, l, start, kWriteChunkSectors, fatChunk.data())) return rc;
        }
        return WriteClipped(w, l, l.RootStart(), kWriteChunkSectors, rootChunk.data());
    }
    for (std::uint32_t start : fatStart) {
        if (int rc = WriteArea(w, start, fat, fatChunk.data(), zeros.data())) return rc;
    }
    return WriteArea(w, l.RootStart(), root, rootChunk.data(), zeros.data());
}

int WriteFatVolume(SectorWriter& w, const FatLayout& l, std::string_view label,
                   const VolumeSerial& serial) {
    if (int rc = WriteFatsAndRoot(w, l, label)) return rc;

    const std::vector<std::uint8_t> boot = BuildBootRegion(l, serial);
    std::uint32_t bootSectors = 2;  // FAT16: the boot sector and one zero sector
    if (l.type == FatType::kFat12) bootSectors = l.reservedSectors;
    if (l.type == FatType::kFat32) bootSectors = kFat32BootRegionSectors;
    std::vector<std::uint8_t> region(bootSectors * kSectorSize, 0);
    std::copy_n(boot.begin(), std::min(boot.size(), region.size()), region.begin());
    if (int rc = w.Write(l.partitionStart, bootSectors, region.data())) return rc;
    if (l.type == FatType::kFat32) {
        const std::uint32_t backup = l.partitionStart + kFat32BackupBootSector;
        if (int rc = w.Write(backup, bootSectors, region.data())) return rc;
    }

    std::vector<std::uint8_t> track(kPartitionTableTrackSectors * kSectorSize, 0);
    const auto table = BuildPartitionTable(l);
    std::copy(table.begin(), table.end(), track.begin());
    return w.Write(0, kPartitionTableTrackSectors, track.data());
}

}  // namespace sva
