// Report lengths from a HID report descriptor, as the platform's capabilities
// state them: the longest report of each kind in bytes, plus one byte for the
// report ID that every report carries through the platform interface (0 when
// the device numbers no reports). A kind the device has no report of is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::linux {

struct ReportLengths {
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    std::uint16_t feature = 0;
    // The device numbers its reports: hidraw then hands the ID byte over with
    // every input report itself.
    bool numbered = false;
    // The descriptor ended inside an item or nested its global state too deep.
    bool malformed = false;
};

ReportLengths ParseReportDescriptor(const std::uint8_t* descriptor, std::size_t length);

}  // namespace platform::linux
