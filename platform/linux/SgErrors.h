// What a failed SG_IO means in the platform's error codes, in one table, so that
// the SDK's result codes mean the same as on every other backend.
#pragma once

#include <cstdint>

namespace platform::linux {

// errno of open() or ioctl(SG_IO) on a unit's node.
std::uint32_t ErrorOfErrno(int error);
// The host adapter and driver status of a completed SG_IO header; 0 when the
// command reached the device (its SCSI status then tells the rest).
std::uint32_t ErrorOfSgStatus(std::uint16_t hostStatus, std::uint16_t driverStatus);

}  // namespace platform::linux
