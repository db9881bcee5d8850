// A USB bus whose hubs, ports, device, configuration and string descriptors and
// HID interfaces come from the input, walked by the scan that finds the drives.
#include "Check.h"
#include "FuzzPlatform.h"
#include "transport/CUsbScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FuzzPlatform& os = FuzzPlatform::For(in);
    if (in.Flag()) {
        const std::int32_t vid = in.Le16(), pid = in.Le16();
        CUsbScan::SetUsbFilter(&vid, &pid, 1);
    } else {
        CUsbScan::SetUsbFilter(nullptr, nullptr, 0);
    }
    {
        CUsbScan scan;
        UsbScanResult result;
        const int r = in.Flag() ? scan.ScanTwoPass(&result) : scan.ScanOnce(&result);
        (void)r;
        FUZZ_CHECK(result.count <= kUsbScanSlots);
        for (int i = 0; i < result.count; ++i) {
            const UsbScanEntry& e = result.entries[i];
            FUZZ_CHECK_TEXT(e.hidPath);
            FUZZ_CHECK_TEXT(e.serial);
            FUZZ_CHECK(e.layout == 1 || e.layout == 2);
            FUZZ_CHECK(e.serial[0] != 0);
        }
    }
    FUZZ_CHECK(os.OpenHandles() == 0);
    return 0;
}
