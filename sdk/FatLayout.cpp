#include "sdk/FatLayout.h"

#include <array>

namespace sva {
namespace {

// Partition starts: FAT12 right behind the partition-table track, FAT16 and
// FAT32 on a 4 MiB boundary minus the 64 sectors the drive keeps in front.
constexpr std::uint32_t kFat12PartitionStart = 32;
constexpr std::uint32_t kFatPartitionStart = 8064;

// Units up to this size are addressed with 2 heads, larger ones with 16.
constexpr std::uint32_t kSmallUnitSectors = 65536;
constexpr std::uint32_t kSmallUnitHeads = 2;
constexpr std::uint32_t kLargeUnitHeads = 16;

// Cluster counts each FAT type can address; the cluster size is the smallest
// power of two that keeps the partition under this count.
constexpr std::uint32_t kFat12MaxClusters = 4085;
constexpr std::uint32_t kFat16MaxClusters = 65525;
constexpr std::uint32_t kFat32MinClusters = 65525;
constexpr std::uint32_t kMaxSectorsPerCluster = 128;

// Iterations of the FAT-size fixpoint (FAT size depends on the cluster count,
// which depends on the FAT size); it settles within two or three.
constexpr int kFatSizeIterations = 10;

// FAT12 and FAT16 fix the reserved area so that reserved + FATs + root ends on
// this many sectors.
constexpr std::uint32_t kFat12DataAlignment = 8;
constexpr std::uint32_t kFat16DataAlignment = 32;
// The FAT16 FAT grows in whole groups of 4 sectors and then in the steps 256,
// 512 and 1024 sectors the drive's controller caches.
constexpr std::uint32_t kFat16FatGranularity = 4;
constexpr std::uint32_t kFat32FatGranularity = 8;
// FAT32 reserves room for the boot region and its backup before rounding.
constexpr std::uint32_t kFat32SizeSlack = 16;
// Below this partition size FAT32 clusters are at least 32 sectors (16 KiB).
constexpr std::uint32_t kFat32SmallPartition = 0x4000000;
constexpr std::uint32_t kFat32SmallMinCluster = 32;

struct ClusterRow {
    std::uint32_t belowSectors;
    std::uint32_t sectorsPerCluster;
};
// Smallest FAT32 cluster for a partition size: the first row whose limit exceeds it.
constexpr std::array<ClusterRow, 8> kFat32ClusterTable = {{
    {0x20000, 1},
    {0x40000, 2},
    {0x80000, 4},
    {0x1000000, 8},
    {0x2000000, 16},
    {0x4000000, 32},
    {0x8000000, 64},
    {0x10000000, 128},
}};

constexpr std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) {
    return (a + b - 1) / b;
}
constexpr std::uint32_t RoundUp(std::uint32_t a, std::uint32_t m) {
    return CeilDiv(a, m) * m;
}

// The smallest power of two not below `ratio`, between 1 and 128.
std::uint32_t PowerOfTwoCluster(std::uint32_t ratio) {
    std::uint32_t spc = 1;
    while (spc < ratio && spc < kMaxSectorsPerCluster) spc <<= 1;
    return spc;
}

std::uint32_t Fat32TableCluster(std::uint32_t partitionSectors) {
    for (const ClusterRow& row : kFat32ClusterTable) {
        if (partitionSectors < row.belowSectors) return row.sectorsPerCluster;
    }
    return kMaxSectorsPerCluster;
}

// FAT size fixpoint shared by FAT16 and FAT32: `entriesPerSector` entries per
// FAT sector, `dataSectors` the sectors left for the FATs and the data.
std::uint32_t SettleFatSize(std::uint32_t dataSectors, std::uint32_t spc,
                            std::uint32_t entriesPerSector) {
    const std::uint32_t headroom = entriesPerSector + 1;  // two reserved entries, rounded up
    std::uint32_t fat = (CeilDiv(dataSectors, spc) + headroom) / entriesPerSector;
    for (int i = 0; i < kFatSizeIterations; ++i) {
        const std::uint32_t used = kFatCopies * fat;
        const std::uint32_t next =
            ((used < dataSectors ? dataSectors - used : 0) / spc + headroom) / entriesPerSector;
        if (fat <= next) break;
        fat = next;
    }
    return fat;
}

void LayoutFat12(FatLayout& l) {
    l.sectorsPerCluster = PowerOfTwoCluster(CeilDiv(l.partitionSectors, kFat12MaxClusters));
    const std::uint32_t clusters = l.partitionSectors / l.sectorsPerCluster;
    // 1.5 bytes per entry, two reserved entries and rounding up to a whole sector.
    l.sectorsPerFat = (3 * clusters + 1029) / 1024;
    l.rootDirSectors = kRootDirSectors;
    l.reservedSectors =
        kFat12DataAlignment + 1 -
        ((kFatCopies * l.sectorsPerFat + l.rootDirSectors + 1) % kFat12DataAlignment);
}

void LayoutFat16(FatLayout& l) {
    l.sectorsPerCluster = PowerOfTwoCluster(CeilDiv(l.partitionSectors, kFat16MaxClusters));
    l.rootDirSectors = kRootDirSectors;
    const std::uint32_t data = l.partitionSectors - l.rootDirSectors - 1;
    const std::uint32_t fat =
        RoundFat16Sectors(SettleFatSize(data, l.sectorsPerCluster, kSectorSize / 2));
    l.sectorsPerFat = fat;
    l.reservedSectors =
        kFat16DataAlignment + 1 - ((l.rootDirSectors + kFatCopies * fat + 1) % kFat16DataAlignment);
}

bool LayoutFat32(FatLayout& l, const Fat32Hints& hints) {
    const std::uint32_t size = l.partitionSectors;
    const std::uint32_t table = Fat32TableCluster(size);
    std::uint32_t spc = PreferredFat32ClusterSize(hints.clusterSizeByte);
    const std::uint32_t floor = size < kFat32SmallPartition ? kFat32SmallMinCluster : table;
    if (spc < floor) spc = floor;

    std::uint32_t fat = 0;
    for (;;) {
        fat = RoundUp(SettleFatSize(size - kFat32SizeSlack, spc, kSectorSize / 4),
                      kFat32FatGranularity);
        if (spc == 1 || (size - fat - 2) / spc >= kFat32MinClusters) break;
        spc /= 2;
    }
    l.sectorsPerCluster = spc;
    l.sectorsPerFat = fat;
    l.rootDirSectors = spc;

    // Cluster 3 starts on a partition-size unit boundary. When the boundary
    // leaves too little room for the boot region and its backup, the next one is
    // taken; a drive that reports no unit (or one too large for the 16-bit
    // reserved field) gets the conventional unaligned reserved area.
    const std::uint64_t fats = std::uint64_t{kFatCopies} * fat;
    const std::uint64_t unit = hints.unitSize;
    std::uint64_t reserved = kFat32UnalignedReservedSectors;
    if (unit != 0) {
        const std::uint64_t front = l.partitionStart + fats + spc;
        std::uint64_t boundary = (l.partitionStart + fats + unit - 1) / unit * unit;
        while (boundary < front + kFat32MinReservedSectors) boundary += unit;
        if (boundary - front <= 0xFFFF) reserved = boundary - front;
    }
    l.reservedSectors = static_cast<std::uint32_t>(reserved);
    return l.DataClusters() >= kFat32MinClusters;
}

}  // namespace

std::uint32_t FatLayout::DataClusters() const {
    std::uint32_t used = reservedSectors + kFatCopies * sectorsPerFat;
    if (type != FatType::kFat32) used += rootDirSectors;
    if (sectorsPerCluster == 0 || used >= partitionSectors) return 0;
    return (partitionSectors - used) / sectorsPerCluster;
}

FatType FatTypeForUnit(std::uint32_t unitSectors) {
    if (unitSectors > kFat16MaxUnitSectors) return FatType::kFat32;
    if (unitSectors <= kFat12MaxUnitSectors) return FatType::kFat12;
    return FatType::kFat16;
}

FatGeometry GeometryForUnit(std::uint32_t unitSectors) {
    FatGeometry g;
    g.heads = unitSectors <= kSmallUnitSectors ? kSmallUnitHeads : kLargeUnitHeads;
    g.cylinders = unitSectors / g.sectorsPerTrack / g.heads;
    return g;
}

std::uint32_t RoundFat16Sectors(std::uint32_t settled) {
    const std::uint32_t fat = RoundUp(settled, kFat16FatGranularity);
    if (fat < 256) return 256;
    if (fat < 512) return 512;
    if (fat < 1024) return 1024;
    return fat;
}

std::uint32_t PreferredFat32ClusterSize(std::uint8_t b) {
    const std::uint32_t high = b / 16;
    std::uint32_t divisor = 4;
    if (b >= 0x80 || high == 4 || high == 7) {
        divisor = 1;
    } else if (high == 5 || high == 6) {
        divisor = 2;
    }
    std::uint32_t base = 16;
    switch (b % 16) {
        case 1:
        case 3:
        case 6:
        case 9:
        case 10:
            base = 32;
            break;
        case 4:
        case 7:
        case 11:
        case 12:
            base = 64;
            break;
        case 8:
        case 13:
            base = 128;
            break;
        default:
            break;
    }
    return base / divisor;
}

std::optional<FatLayout> ComputeFatLayout(std::uint32_t unitSectors, const Fat32Hints& hints) {
    if (unitSectors < kMinUnitSectors) return std::nullopt;
    FatLayout l;
    l.type = FatTypeForUnit(unitSectors);
    l.unitSectors = unitSectors;
    l.geometry = GeometryForUnit(unitSectors);
    l.partitionStart = l.type == FatType::kFat12 ? kFat12PartitionStart : kFatPartitionStart;
    l.partitionSectors = unitSectors - l.partitionStart;
    switch (l.type) {
        case FatType::kFat12:
            LayoutFat12(l);
            break;
        case FatType::kFat16:
            LayoutFat16(l);
            break;
        case FatType::kFat32:
            if (!LayoutFat32(l, hints)) return std::nullopt;
            break;
    }
    if (l.DataClusters() == 0) return std::nullopt;
    return l;
}

}  // namespace sva
