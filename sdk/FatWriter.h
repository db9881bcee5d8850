// Lays a computed FatLayout down through a SectorWriter: partition table, boot
// region, both FATs and the root directory with its volume-label entry. Only
// this metadata is written; the data area keeps whatever it held.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sdk/FatLayout.h"
#include "sdk/SectorWriter.h"

namespace sva {

using VolumeSerial = std::array<std::uint8_t, 4>;

// Sectors per write command: 32 KiB.
inline constexpr std::uint32_t kWriteChunkSectors = 64;

// Sector 0 of the unit: boot code and one active partition.
std::array<std::uint8_t, kSectorSize> BuildPartitionTable(const FatLayout& layout);
// The boot sector (FAT12/16), or boot sector, FSInfo and second boot-code
// sector (FAT32).
std::vector<std::uint8_t> BuildBootRegion(const FatLayout& layout, const VolumeSerial& serial);
// The 32-byte root-directory entry of `label`, or nothing (all zero) when the
// label is empty or the placeholder "UNKNOW_X".
std::array<std::uint8_t, 32> BuildLabelEntry(std::string_view label);

// Both FAT copies and the root directory.
int WriteFatsAndRoot(SectorWriter& writer, const FatLayout& layout, std::string_view label);
// The whole file system, in the order that leaves a recognisable volume only
// once everything beneath the partition table is in place.
int WriteFatVolume(SectorWriter& writer, const FatLayout& layout, std::string_view label,
                   const VolumeSerial& serial);

}  // namespace sva
