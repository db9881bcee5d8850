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
