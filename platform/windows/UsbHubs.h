// USB host controllers and hubs through the hub driver's I/O controls: the
// controllers by "\\.\HCDn" name and by device interface, their root hubs,
// the hubs' ports and descriptor requests sent to the device on a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Usb.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

class WindowsUsbBus : public platform::UsbBus {
public:
    // Controllers that open: "\\.\HCD0" to "\\.\HCD15" first, then the present
    // interfaces of the host-controller class. A controller whose driver key
    // cannot be read is listed with an empty key.
    std::vector<UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    // "\\.\" followed by the hub's name.
    HubHandle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool CloseUsbHub(HubHandle hub) override;

    bool GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                     UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(HubHandle hub, std::uint32_t port) override;
    // The descriptor bytes the device returned (the request's header taken off).
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) override;

private:
    HandleTable<win::OwnedHandle, HubHandle> hubs_;
};

}  // namespace platform::windows
