// One command over the HID channel with the device's report lengths, its
// data reports and its status report taken from the input: the exchange must
// stay inside the caller's buffer and its own, and close what it opened.
#include <vector>

#include "Check.h"
#include "FuzzPlatform.h"
#include "transport/CDeviceIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FuzzPlatform& os = FuzzPlatform::For(in);
    const std::uint8_t layout = static_cast<std::uint8_t>(1 + in.Byte() % 2);
    const int direction = in.Byte() % 3;
    const std::uint32_t length = in.Le16() % 4097;
    std::uint8_t cdb[kCdbLength] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    in.Fill(cdb, 2);
    // Exactly `length` bytes, so a write past them is seen.
    std::vector<std::uint8_t> buffer(length, 0);
    {
        CDeviceIO device;
        const char path[] = "\\\\?\\hid#vid_1234&pid_e001#7&serial#{4d1e55b2}";
        device.SetHidPath(path, sizeof path, layout);
        (void)device.SendCommand(cdb, direction, length != 0 ? buffer.data() : nullptr, length, 10);
    }
    FUZZ_CHECK(os.OpenHandles() == 0);
    return 0;
}
