// The SDK's process-wide state. No lock guards it: callers run one SDK call at
// a time (the application waits while its one worker thread calls the SDK).
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/command/DeviceEntry.h"
#include "transport/CPauseThread.h"

namespace sva {

struct SdkGlobals {
    bool initialised = false;
    // True when the process may not use SCSI pass-through: every command then
    // goes to the drive's HID interface.
    bool hidMode = false;
    std::unique_ptr<CPauseThread> pauser;
    DeviceTable tableA{0};
    DeviceTable tableB{1};
    // The table every operation searches; each listing fills the other one and
    // then switches, so entries found by an operation stay valid while it runs.
    DeviceTable* current = &tableA;
    std::int32_t currentRole = 0;

    // Waits through the SDK's own pause object (scaled on the simulated machine).
    void Pause(std::uint32_t ms);
};

SdkGlobals& Sdk();

}  // namespace sva
