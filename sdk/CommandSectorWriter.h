// The formatter's sectors sent to one unit of the drive: marked WRITE(10)
// commands carrying the unit selector and, on newer-generation drives, the
// device-side fill.
#pragma once

#include <cstdint>

#include "sdk/SectorWriter.h"
#include "sdk/command/CSCSIFunction.h"

namespace sva {

class CommandSectorWriter : public SectorWriter {
public:
    // `startLba` is added to every address; `cmd` must already address the unit.
    CommandSectorWriter(CSCSIFunction& cmd, std::uint32_t startLba, std::uint8_t unitSelector)
        : cmd_(cmd), start_(startLba), unit_(unitSelector) {}

    int Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) override;
    int Fill(std::uint32_t lba, std::uint32_t count) override;
    bool DeviceFill() const override { return cmd_.newGeneration != 0; }

private:
    CSCSIFunction& cmd_;
    std::uint32_t start_;
    std::uint8_t unit_;
};

}  // namespace sva
