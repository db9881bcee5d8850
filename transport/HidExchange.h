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

// What an exchange answers. These numbers reach the SDK's callers unchanged;
// besides them an exchange answers the platform's error code:
// platform::kErrorWaitTimeout when the status report never came or none of
// three attempts got an answer, or the error of a device that would not open.
enum HidChannelResult : int {
    kHidDone = 0,              // the device reported success
    kHidDeviceFailed = -1,     // the status report carries a non-zero status
    kHidNotStarted = 1,        // unknown layout, length without buffer, or no mutex created
    kHidMutexNotObtained = 2,  // another holder kept the drive's mutex, or abandoned it
    kHidNoMutex = 0x7FFFFFF9,  // an empty path: nothing to name the mutex after
    kHidShortStatusReport = 0x7FFFFFFA,  // the status report came back short
    kHidShortDataWrite = 0x7FFFFFFB,     // a data report was not written whole
    kHidShortDataRead = 0x7FFFFFFC,      // a data report was not read whole
    kHidShortCommandWrite = 0x7FFFFFFD,  // the command report was not written whole
    kHidUnusableDevice = 0x7FFFFFFE,     // reports too short, or capabilities or buffers refused
};

// Runs one exchange on `path` with the link's report layout, mutex, pause
// object and report time-out; a HidChannelResult or the platform's error code.
int HidExchange(const HidLink& link, const char* path, const std::uint8_t* cdb, int direction,
                std::uint32_t length, void* data);

// Fills the fields of a command report of `layout` (1 "TORM", 2 "PMAP") into
// `report`, which is zeroed and at least 29 bytes long. Without a data phase
// (direction 2 or length 0) length, count and direction stay 0.
void BuildHidCommandReport(std::uint8_t layout, const std::uint8_t* cdb, int direction,
                           std::uint32_t length, std::uint32_t reportCount, std::uint8_t* report);
