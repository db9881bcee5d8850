// The report descriptor of a drive's HID interface: one vendor-defined
// collection with one unnumbered input and one unnumbered output report of the
// drive's lengths. The lengths given include the report-ID byte, as the
// platform counts them; the descriptor describes the reports without it, as
// they travel on the bus.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::sim {

std::vector<std::uint8_t> HidReportDescriptor(std::uint16_t inLength, std::uint16_t outLength);

}  // namespace platform::sim
