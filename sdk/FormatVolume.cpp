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
// ReadUnitSize: page RD read, but its layout tag is neither A5h nor B5h.
constexpr int kUnknownRdLayout = 3;
}  // namespace

int FormatVolume(CSCSIFunction& cmd, std::uint32_t startLba, std::uint32_t sectors,
                 std::uint8_t unitSelector, std::uint32_t /*flags: always the whole volume*/,
                 std::string_view label) {
    Fat32Hints hints;
    if (FatTypeForUnit(sectors) == FatType::kFat32) {
        std::uint8_t page0[kPageSize] = {};
        if (int rc = cmd.ReadInfoPage(nullptr, page0)) return rc;
        hints.clusterSizeByte = page0[kClusterSizeByte];
        // A page RD without a known layout gives no unit to align to; a page that
        // cannot be read at all ends the format like any failed command.
        const int rc = cmd.ReadUnitSize(&hints.unitSize, nullptr, 0);
        if (rc == kUnknownRdLayout)
            hints.unitSize = 0;
        else if (rc != 0)
            return rc;
    }
    const auto layout = ComputeFatLayout(sectors, hints);
    if (!layout) return kErrUnitTooSmall;
    CommandSectorWriter writer(cmd, startLba, unitSelector);
    return WriteFatVolume(writer, *layout, label, VolumeSerialSource::Process().Next());
}

}  // namespace sva
