// Present device interfaces of a class through the setup API, each with the
// device ID of its device's parent (for a disk or CD-ROM of a USB drive: the
// USB device, "USB\VID_xxxx&PID_yyyy\SERIAL").
#pragma once

#include <string>
#include <vector>

#include "platform/windows/WinApi.h"

namespace platform::windows::win {

struct DeviceInterface {
    std::string path;
    std::string parentId;  // empty when the parent could not be read
};

// Interfaces whose path does not fit `pathLimit` bytes are passed over.
std::vector<DeviceInterface> PresentInterfaces(const GUID& cls, bool withParents,
                                               std::size_t pathLimit = 260);

}  // namespace platform::windows::win
