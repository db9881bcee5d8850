// What a drive's HID side needs from the machine it is attached to: the drive's
// firmware, reached as the bus delivers a command, and the machine's clock. The
// simulated platform provides both; the HID devices know it only through this.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/EmulatedDrive.h"

namespace platform::sim {

class DriveBus {
public:
    // Runs one command on a unit of an attached drive, as the bus delivers it:
    // the firmware state is updated on the machine. 0, or a platform error.
    virtual std::uint32_t RunCommand(const std::string& serial, std::uint64_t plugCount, int slot,
                                     const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                                     std::uint32_t length, emu::Via via,
                                     emu::CommandResult* result) = 0;
    // Waits `ms` of the machine's time.
    virtual void Sleep(std::uint32_t ms) = 0;

protected:
    ~DriveBus() = default;
};

}  // namespace platform::sim
