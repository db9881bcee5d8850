#include "sdk/HidDiscovery.h"

#include "sdk/SdkInternal.h"

namespace sva {

// The USB scan: drives found on the bus, switched to their HID identity, with
// the letters of their units.
HidDiscovery& HidHooks() {
    static HidDiscovery hooks{
        [](CSCSIFunction_HID& cmd, DeviceTable& table, const std::int32_t* vendorIds,
           const std::int32_t* productIds, int idCount) {
            cmd.SetKind(DEV_HID_PATH);
            const int n = cmd.ListHidDevices(table.entries, vendorIds, productIds, idCount);
            cmd.SetKind(DEV_HID_PATH);
            return n;
        },
        [](CSCSIFunction_HID& cmd, DeviceEntry* entries, int) {
            bool privileged = true;
            PrivilegeProbe(&privileged, &cmd);
            int count = 0;
            return cmd.isFinished_HIDmode(entries, &count) ? 1 : 0;
        },
    };
    return hooks;
}

}  // namespace sva
