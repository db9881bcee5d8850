// The HID-mode side of drive discovery, supplied by the USB scan: the SDK calls
// it when the process may not use pass-through. Tests may replace the members.
#pragma once

#include <cstdint>
#include <functional>

#include "sdk/command/CSCSIFunction.h"
#include "sdk/command/DeviceEntry.h"

namespace sva {

struct HidDiscovery {
    // Fills `table` from slot 0 (letters, letterCount, serial, hidPath,
    // hidLayout, typeCode), switches `cmd` to HID-path addressing and returns
    // the number of drives found.
    std::function<int(CSCSIFunction_HID& cmd, DeviceTable& table, const std::int32_t* vendorIds,
                      const std::int32_t* productIds, int idCount)>
        listHidDevices;
    // 1 when every drive among `entries` is ready in HID mode, else 0. May
    // refresh the current table.
    std::function<int(CSCSIFunction_HID& cmd, DeviceEntry* entries, int count)> isFinished;
};

// The discovery in use; replace its members to install a scan.
HidDiscovery& HidHooks();

}  // namespace sva
