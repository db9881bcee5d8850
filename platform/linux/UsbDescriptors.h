// USB descriptors as sysfs keeps them: the attribute "descriptors" of a USB
// device holds its device descriptor followed by every configuration
// descriptor with its interfaces and endpoints, exactly as the device sent them
// at enumeration. Reading them there needs no access to the device node and no
// bus traffic.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Usb.h"

namespace platform::linux {

using DescriptorBytes = std::vector<std::uint8_t>;

// The 18-byte device descriptor at the start, if whole.
std::optional<DescriptorBytes> DeviceDescriptorOf(const DescriptorBytes& descriptors);
// The configuration descriptor with its subordinate descriptors (wTotalLength
// bytes), the index-th one (0-based, as GET_DESCRIPTOR numbers them).
std::optional<DescriptorBytes> ConfigurationByIndex(const DescriptorBytes& descriptors,
                                                    std::uint8_t index);
// The same, found by its bConfigurationValue.
std::optional<DescriptorBytes> ConfigurationByValue(const DescriptorBytes& descriptors,
                                                    std::uint8_t value);
// The endpoints of a configuration's interfaces in their first alternate
// setting, in descriptor order: the pipes the device has open.
std::vector<UsbPipe> PipesOf(const DescriptorBytes& configuration);
// The sysfs "speed" text (Mbit/s: "1.5", "12", "480", "5000", ...). Anything
// faster than high speed is reported as high speed, the fastest the platform
// interface names.
UsbSpeed SpeedOf(std::string_view sysfsSpeed);

}  // namespace platform::linux
