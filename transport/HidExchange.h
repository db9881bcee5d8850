// The HID command channel: one CDB, its data phase and a status report, carried
// as HID reports on the drive's HID interface.
#pragma once

#include <cstdint>

#include "platform/Sync.h"
#include "transport/CPauseThread.h"

// What the device object lends the channel for one exchange. The mutex is
// created on first use and stays the device object's for its life.
struct HidLink {
    std::uint8_t layout;  // 1 "TORM", 2 "PMAP"
    platform::MutexHandle& mutex;
    CPauseThread& pause;
    std::uint32_t timeoutMs;  // per report
};

// Runs one exchange on `path` with the link's report layout, mutex, pause
// object and report time-out. Returns 0 on success, -1 when the device
// reports a non-zero status, otherwise a failure code: 1 (layout, mutex not
// created), 2 (mutex not obtained), 258 (no status report, or no answer in
// three attempts), 7FFFFFF9h..7FFFFFFEh (no mutex, short reports, capabilities)
// or the platform's error code.
int HidExchange(const HidLink& link, const char* path, const std::uint8_t* cdb, int direction,
                std::uint32_t length, void* data);

// Fills the fields of a command report of `layout` (1 "TORM", 2 "PMAP") into
// `report`, which is zeroed and at least 29 bytes long. Without a data phase
// (direction 2 or length 0) length, count and direction stay 0.
void BuildHidCommandReport(std::uint8_t layout, const std::uint8_t* cdb, int direction,
                           std::uint32_t length, std::uint32_t reportCount, std::uint8_t* report);
