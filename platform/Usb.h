// USB host controllers, hubs and ports.
//
// This interface keeps the shape of the Windows USB hub walk on purpose: the
// scan above it (transport/CUsbScan) reproduces that documented procedure step
// by step (controllers, their root hubs, each hub's ports, the descriptors
// asked through a port), and its debug-log lines follow those steps. Backends
// of other systems synthesise the controllers, hub names and connection
// records from their own device tree (on Linux: platform/linux/LinuxHidUsb).
//
// Contract:
//  - OpenUsbHub gives back an invalid handle and sets *error (when not null)
//    on failure; close with CloseUsbHub.
//  - The Get calls give back false or nothing when the hub or the port did not
//    answer; ports are numbered from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Handle.h"

namespace platform {

using HubHandle = TypedHandle<struct HubTag>;

struct UsbHostController {
    std::string devicePath;  // path to open the controller with
    std::string driverKey;
    bool byHcdNumber = false;  // found by its "HCDn" name rather than its device interface
};
struct UsbNodeInformation {
    std::uint8_t numberOfPorts = 0;
    bool busPowered = false;
};
enum UsbSpeed : std::uint8_t { kUsbLowSpeed = 0, kUsbFullSpeed = 1, kUsbHighSpeed = 2 };
struct UsbPipe {
    std::uint8_t endpointAddress = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};
struct UsbConnectionInformation {
    std::uint32_t connectionIndex = 0;
    std::uint8_t deviceDescriptor[18] = {};
    std::uint8_t currentConfigurationValue = 0;
    UsbSpeed speed = kUsbFullSpeed;
    bool deviceIsHub = false;
    std::uint16_t deviceAddress = 0;
    bool connected = false;
    std::vector<UsbPipe> pipes;
};
// The setup packet of a descriptor request sent through a hub port.
struct UsbSetupPacket {
    std::uint8_t bmRequest = 0x80;
    std::uint8_t bRequest = 6;  // GET_DESCRIPTOR
    std::uint16_t wValue = 0;   // descriptor type << 8 | index
    std::uint16_t wIndex = 0;   // language
    std::uint16_t wLength = 0;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;

    virtual std::vector<UsbHostController> EnumerateUsbHostControllers() = 0;
    virtual std::optional<std::string> GetRootHubName(const std::string& controllerPath) = 0;
    virtual HubHandle OpenUsbHub(const std::string& hubName, std::uint32_t* error) = 0;
    virtual bool CloseUsbHub(HubHandle hub) = 0;

    virtual bool GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) = 0;
    virtual bool GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                             UsbConnectionInformation* out) = 0;
    virtual std::optional<std::string> GetUsbExternalHubName(HubHandle hub, std::uint32_t port) = 0;
    // Sends the setup packet to the device on the port; gives back the bytes received.
    virtual std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) = 0;
};

}  // namespace platform
