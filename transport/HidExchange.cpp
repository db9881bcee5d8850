#include "transport/HidExchange.h"

#include "transport/CDeviceIO.h"

// The HID channel is not part of this build yet: every exchange fails as if the
// channel could not be set up, before the device is touched.
int HidExchange(CDeviceIO& /*device*/, const char* /*path*/, const std::uint8_t* /*cdb*/,
                int /*direction*/, std::uint32_t /*length*/, void* /*data*/) {
    return 1;
}
