// USB host controllers and hubs through the hub driver's I/O controls: the
// controllers by "\\.\HCDn" name and by device interface, their root hubs,
// the hubs' ports and descriptor requests sent to the device on a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

// Controllers that open: "\\.\HCD0" to "\\.\HCD15" first, then the present
// interfaces of the host-controller class. A controller whose driver key
// cannot be read is listed with an empty key.
std::vector<UsbHostController> HostControllers();
std::optional<std::string> RootHubName(const std::string& controllerPath);

// "\\.\" followed by the hub's name.
OwnedHandle OpenHub(const std::string& hubName, std::uint32_t* error);
bool NodeInformation(HANDLE hub, UsbNodeInformation* out);
bool ConnectionInformation(HANDLE hub, std::uint32_t port, UsbConnectionInformation* out);
std::optional<std::string> ExternalHubName(HANDLE hub, std::uint32_t port);
// The descriptor bytes the device returned (the request's header taken off).
std::optional<std::vector<std::uint8_t>> DescriptorFromPort(HANDLE hub, std::uint32_t port,
                                                            const UsbSetupPacket& setup);

}  // namespace platform::windows::win
