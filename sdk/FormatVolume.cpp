// The formatter's entry on a drive: reads what the FAT32 layout needs from the
// drive, computes the layout and writes it through the command object.
#include "sdk/CommandSectorWriter.h"
#include "sdk/FatWriter.h"
#include "sdk/SdkInternal.h"
#include "sdk/VolumeSerialSource.h"

namespace sva {
namespace {
constexpr std::size_t kClusterSizeByte = 396;  // page 0
// A unit too small for any file system.
constexpr int kErrUnitTooSmall = 1;
}  // namespace

int FormatVolume(CSCSIFunction& cmd, std::uint32_t startLba, std::uint32_t sectors,
                 std::uint8_t unitSelector, std::uint32_t /*flags: always the whole volume*/,
                 std::string_view label) {
    Fat32Hints hints;
    if (FatTypeForUnit(sectors) == FatType::kFat32) {
        std::uint8_t page0[kPageSize] = {};
        if (int rc = cmd.ReadInfoPage(nullptr, page0)) return rc;
        hints.clusterSizeByte = page0[kClusterSizeByte];
        // A page RD without a known layout gives no unit to align to.
        if (cmd.ReadUnitSize(&hints.unitSize, nullptr, 0) != 0) hints.unitSize = 0;
    }
    const auto layout = ComputeFatLayout(sectors, hints);
    if (!layout) return kErrUnitTooSmall;
    CommandSectorWriter writer(cmd, startLba, unitSelector);
    return WriteFatVolume(writer, *layout, label, VolumeSerialSource::Process().Next());
}

}  // namespace sva
