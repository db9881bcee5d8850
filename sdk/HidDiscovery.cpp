#include "sdk/HidDiscovery.h"

namespace sva {

HidDiscovery& HidHooks() {
    static HidDiscovery hooks{
        [](CSCSIFunction_HID& cmd, DeviceTable&, const std::int32_t*, const std::int32_t*, int) {
            cmd.SetKind(DEV_HID_PATH);
            return 0;
        },
        [](CSCSIFunction_HID&, DeviceEntry*, int) { return 1; },
    };
    return hooks;
}

}  // namespace sva
