/*
 * Builds a HID report descriptor from fixed bytes and two report sizes, which are inserted after
 * taking the report-ID byte off the given lengths.
 */
#include "platform/sim/HidReportDescriptor.h"

namespace platform::sim {

std::vector<std::uint8_t> HidReportDescriptor(std::uint16_t inLength, std::uint16_t outLength) {
    std::vector<std::uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                   0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    // Appends a two-byte item, low byte first: 64 ends in 40 00.
    auto count = [&d](std::uint16_t n) {
        d.push_back(0x96);
        d.push_back(static_cast<std::uint8_t>(n));
        d.push_back(static_cast<std::uint8_t>(n >> 8));
    };
    // A length of 65 becomes 64. Both lengths must be at least 1, as 0 would wrap to 65535.
    count(static_cast<std::uint16_t>(inLength - 1));
    d.insert(d.end(), {0x09, 0x01, 0x81, 0x02});
    count(static_cast<std::uint16_t>(outLength - 1));
    d.insert(d.end(), {0x09, 0x01, 0x91, 0x02, 0xC0});
    return d;
}

}  // namespace platform::sim
