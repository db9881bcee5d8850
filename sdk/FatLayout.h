// Where a fresh FAT file system goes on one logical unit of the drive.
//
// ComputeFatLayout is a pure function of the unit's size and, for FAT32, two
// values the drive reports (its preferred cluster size and its partition-size
// unit). FatWriter lays the computed layout down; keeping the two apart lets the
// arithmetic be checked without a drive.
//
// All sizes and addresses are 512-byte sectors relative to the unit's sector 0.
#pragma once

#include <cstdint>
#include <optional>

namespace sva {

enum class FatType : std::uint8_t { kFat12 = 12, kFat16 = 16, kFat32 = 32 };

// Units up to this size use FAT12; the type follows the unit size, not the
// cluster count, and the cluster sizes below keep the count inside each type's range.
inline constexpr std::uint32_t kFat12MaxUnitSectors = 32679;
// Units up to this size use FAT16, larger ones FAT32.
inline constexpr std::uint32_t kFat16MaxUnitSectors = 0x3FFFFF;
// Smallest unit the formatter accepts: the FAT12 partition start, one FAT sector
// per copy, the root directory and a handful of clusters.
inline constexpr std::uint32_t kMinUnitSectors = 128;

inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr std::uint32_t kSectorsPerTrack = 32;
inline constexpr std::uint32_t kFatCopies = 2;
// Root directory of FAT12 and FAT16: 512 entries of 32 bytes.
inline constexpr std::uint32_t kRootEntries = 512;
inline constexpr std::uint32_t kRootDirSectors = kRootEntries * 32 / kSectorSize;

// The FAT32 boot region (boot sector, FSInfo, second boot-code sector and five
// zero sectors) and its backup copy right behind it.
inline constexpr std::uint32_t kFat32BootRegionSectors = 8;
inline constexpr std::uint32_t kFat32BackupBootSector = 8;
inline constexpr std::uint32_t kFat32MinReservedSectors = 2 * kFat32BootRegionSectors;
// Reserved sectors of a FAT32 volume when the drive reports no usable
// partition-size unit to align cluster 3 to.
inline constexpr std::uint32_t kFat32UnalignedReservedSectors = 32;

// Cylinder-head-sector geometry used in the partition table and boot sectors.
struct FatGeometry {
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = kSectorsPerTrack;
    std::uint32_t cylinders = 0;
};

// What the drive tells the FAT32 layout.
struct Fat32Hints {
    std::uint8_t clusterSizeByte = 0;  // page 0 byte 396
    std::uint32_t unitSize = 0;        // partition-size unit in sectors; 0: none usable
};

struct FatLayout {
    FatType type = FatType::kFat12;
    std::uint32_t unitSectors = 0;
    FatGeometry geometry;
    std::uint32_t partitionStart = 0;
    std::uint32_t partitionSectors = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t rootDirSectors = 0;  // FAT32: the one root cluster

    std::uint32_t FatStart() const { return partitionStart + reservedSectors; }
    std::uint32_t RootStart() const { return FatStart() + kFatCopies * sectorsPerFat; }
    // Clusters of the data area (FAT12/16: behind the root directory; FAT32:
    // behind the FATs, the root directory being cluster 2).
    std::uint32_t DataClusters() const;
};

FatType FatTypeForUnit(std::uint32_t unitSectors);
FatGeometry GeometryForUnit(std::uint32_t unitSectors);
// FAT16 FAT sectors from the settled size: whole groups of 4, then the steps
// 256, 512 and 1024 (a rounded 256 already takes the 512 step).
std::uint32_t RoundFat16Sectors(std::uint32_t settled);
// Sectors per cluster the drive prefers for FAT32, from page 0 byte 396.
std::uint32_t PreferredFat32ClusterSize(std::uint8_t clusterSizeByte);

// Nothing when the unit is too small to hold a file system.
std::optional<FatLayout> ComputeFatLayout(std::uint32_t unitSectors, const Fat32Hints& hints);

}  // namespace sva
