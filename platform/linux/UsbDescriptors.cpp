/*
 * Walks raw USB descriptor bytes and picks out the device descriptor, one configuration or the
 * endpoints of a configuration. The two configuration lookups share FindConfiguration, which steps
 * from block to block and lets a small predicate choose. Its result is the input PipesOf expects.
 * Lengths found in the data are checked against the buffer before they are used, so cut or
 * malformed data ends a walk early.
 */
#include "platform/linux/UsbDescriptors.h"

#include <cstdlib>
#include <string>

namespace platform::linux {

namespace {

constexpr std::uint8_t kDeviceType = 1, kConfigurationType = 2, kInterfaceType = 4,
                       kEndpointType = 5;
constexpr std::size_t kDeviceLength = 18, kConfigurationHeader = 9;

// Descriptors are little-endian whatever the host: bytes 20 00 give 32.
std::uint16_t Le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// The first whole configuration after the device descriptor that `match`
// accepts (given its index and its block).
template <typename Match>
std::optional<DescriptorBytes> FindConfiguration(const DescriptorBytes& d, Match match) {
    if (!DeviceDescriptorOf(d)) return std::nullopt;
    // Steps by the length the device descriptor states, which DeviceDescriptorOf has checked to be
    // at least 18.
    std::size_t at = d[0];
    for (std::uint8_t index = 0; at + kConfigurationHeader <= d.size(); ++index) {
        if (d[at] < kConfigurationHeader || d[at + 1] != kConfigurationType) return std::nullopt;
        const std::size_t total = Le16(&d[at + 2]);
        // The minimum of 9 makes each step move forward and lets a predicate read the block's
        // header fields; the second test keeps the copy inside the buffer.
        if (total < kConfigurationHeader || at + total > d.size()) return std::nullopt;
        DescriptorBytes block(d.begin() + static_cast<std::ptrdiff_t>(at),
                              d.begin() + static_cast<std::ptrdiff_t>(at + total));
        if (match(index, block)) return block;
        // The total covers the interfaces and endpoints too, so this lands on the next
        // configuration.
        at += total;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DescriptorBytes> DeviceDescriptorOf(const DescriptorBytes& d) {
    if (d.size() < kDeviceLength || d[0] < kDeviceLength || d[1] != kDeviceType) {
        return std::nullopt;
    }
    return DescriptorBytes(d.begin(), d.begin() + kDeviceLength);
}

std::optional<DescriptorBytes> ConfigurationByIndex(const DescriptorBytes& d, std::uint8_t index) {
    return FindConfiguration(
        d, [index](std::uint8_t i, const DescriptorBytes&) { return i == index; });
}

std::optional<DescriptorBytes> ConfigurationByValue(const DescriptorBytes& d, std::uint8_t value) {
    // Byte 5 is bConfigurationValue, the number the device gives itself, which need not equal the
    // index. It is there because accepted blocks hold at least 9 bytes.
    return FindConfiguration(
        d, [value](std::uint8_t, const DescriptorBytes& block) { return block[5] == value; });
}

std::vector<UsbPipe> PipesOf(const DescriptorBytes& c) {
    std::vector<UsbPipe> pipes;
    // False until an interface descriptor is seen, so endpoints before the first interface are
    // ignored.
    bool firstSetting = false;
    for (std::size_t at = 0; at + 2 <= c.size();) {
        const std::uint8_t length = c[at];
        // A length of 0 would keep the loop in place for ever, and one past the end would read
        // outside the block.
        if (length < 2 || at + length > c.size()) break;
        const std::uint8_t type = c[at + 1];
        if (type == kInterfaceType && length >= 9) {
            firstSetting = c[at + 3] == 0;  // bAlternateSetting
        } else if (type == kEndpointType && length >= 7 && firstSetting) {
            // In order: endpoint address, attributes, maximum packet size and polling interval.
            pipes.push_back({c[at + 2], c[at + 3], Le16(&c[at + 4]), c[at + 6]});
        }
        at += length;
    }
    return pipes;
}

// Tests "1.5" first, since by number it would fall under the 12 Mbit/s limit and pass as full
// speed. "480" and "5000" both give high speed; text that is not a number parses as 0 and gives
// full speed.
UsbSpeed SpeedOf(std::string_view text) {
    if (text.rfind("1.5", 0) == 0) return kUsbLowSpeed;
    const double mbits = std::strtod(std::string(text).c_str(), nullptr);
    if (mbits <= 12.0) return kUsbFullSpeed;
    return kUsbHighSpeed;
}

}  // namespace platform::linux
