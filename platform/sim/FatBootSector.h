// Reading a volume's FAT boot sector the way the system does when it mounts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::sim {

struct FatVolume {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t totalClusters = 0;
    int fatBits = 0;  // 12, 16 or 32, from the cluster count
    std::uint32_t volumeId = 0;
    std::uint64_t totalSectors = 0;
};

// The file system described by a 512-byte boot sector; nothing when the sector
// holds no FAT boot sector.
std::optional<FatVolume> ParseFatBootSector(const std::uint8_t* sector);

// The start sector of the first partition when the sector holds a partition
// table rather than a boot sector.
std::optional<std::uint64_t> FirstPartitionStart(const std::uint8_t* sector);

}  // namespace platform::sim
