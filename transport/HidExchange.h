// The HID command channel: one CDB, its data phase and a status report, carried
// as HID reports on the drive's HID interface.
#pragma once

#include <cstdint>

class CDeviceIO;

// Runs one exchange on `path` with the device object's report layout, mutex,
// pause object and report time-out. Returns 0 on success, -1 when the device
// reports a non-zero status, otherwise a failure code.
int HidExchange(CDeviceIO& device, const char* path, const std::uint8_t* cdb, int direction,
                std::uint32_t length, void* data);
