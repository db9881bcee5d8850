// Standard requests to a USB device through its usbfs node
// (/dev/bus/usb/BBB/DDD), as USBDEVFS_CONTROL.
//
// Device-recipient GET_DESCRIPTOR needs no claimed interface, so the storage
// driver stays bound while the program reads the drive's strings or sends the
// string requests that switch it to its HID identity. usbfs refuses every
// ioctl on a node not opened for writing, and the nodes are root's by default:
// a user needs the package's udev rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Usb.h"

namespace platform::linux {

struct UsbControlResult {
    std::optional<std::vector<std::uint8_t>> data;  // the bytes received
    std::uint32_t error = kErrorSuccess;            // when there are none
};

// Whether a failed open (its errno) means this user may not open the node.
bool NodeDenied(const std::string& node, int openErrno);

// GET_DESCRIPTOR (bmRequestType 80h, bRequest 6) with the setup packet's
// value, index and length. Whatever request type and request the packet
// names, a descriptor request is what the platform call means, so that is
// what goes out.
UsbControlResult GetDescriptorThroughUsbfs(const std::string& node, const UsbSetupPacket& setup,
                                           std::uint32_t timeoutMs);

}  // namespace platform::linux
