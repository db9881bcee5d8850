// What "clean" means for a partition the formatter wrote: fsck.fat finds no
// damage, blkid sees vfat with the label, and mtools reads it.
#pragma once

#include <filesystem>
#include <string>

#include "sdk/FatLayout.h"

bool FatToolsAvailable();
// `image` holds the partition alone (from its boot sector on).
void ExpectCleanFat(const std::filesystem::path& image, const std::string& label,
                    const sva::FatLayout& layout);

// A whole unit as exported from the drive (partition table first): the table
// names the partition the layout of `unitSectors` gives, and the partition is clean.
void ExpectCleanUnit(const std::filesystem::path& unitImage, const std::string& label,
                     std::uint32_t unitSectors);
