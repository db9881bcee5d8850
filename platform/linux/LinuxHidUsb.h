// The HID and USB services of the Linux backend: the drive's HID interface
// through hidraw, the USB bus synthesised from sysfs (host controllers are the
// root hubs "usbN", the device on port p of hub X is "X-p" under a root hub
// and "X.p" under any other), descriptor requests through usbfs, and the
// storage device interfaces of the drives' units.
//
// HID interface paths are the hidraw nodes ("/dev/hidraw3"); hub names are
// the hubs' sysfs names ("usb1", "1-2"). Device and configuration descriptors
// come from sysfs, which needs no access to the device; strings go over the
// bus through usbfs, which does. The storage device interfaces of the units
// belong to the platform class, which knows their volumes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Platform.h"
#include "platform/linux/UdevDevices.h"

namespace platform::linux {

class HidrawDevice;

class LinuxHidUsb {
public:
    LinuxHidUsb();
    ~LinuxHidUsb();

    std::vector<std::string> EnumerateHidInterfaces();
    Handle OpenHid(const std::string& path, std::uint32_t* error);
    bool HidGetAttributes(Handle hid, HidAttributes* out);
    bool HidGetSerialNumberString(Handle hid, std::u16string* out);
    bool HidGetIndexedString(Handle hid, std::uint32_t index, std::u16string* out);
    bool HidGetCaps(Handle hid, HidCaps* out);
    bool HidSetNumInputBuffers(Handle hid, std::uint32_t count);
    HidTransfer HidWrite(Handle hid, const std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs);
    HidTransfer HidRead(Handle hid, std::uint8_t* report, std::size_t length,
                        std::uint32_t timeoutMs);

    std::vector<UsbHostController> EnumerateUsbHostControllers();
    std::optional<std::string> GetRootHubName(const std::string& controllerPath);
    Handle OpenUsbHub(const std::string& hubName, std::uint32_t* error);
    bool GetUsbNodeInformation(Handle hub, UsbNodeInformation* out);
    bool GetUsbConnectionInformation(Handle hub, std::uint32_t port, UsbConnectionInformation* out);
    std::optional<std::string> GetUsbExternalHubName(Handle hub, std::uint32_t port);
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(Handle hub,
                                                                      std::uint32_t port,
                                                                      const UsbSetupPacket& setup);

    // True when the handle was one of this object's and is closed now.
    bool Close(Handle handle);

    // The last node this user could not open for lack of access, with what
    // grants it; empty when there was none.
    std::string AccessProblem();

    struct Hid;
    struct Hub;

private:
    UdevRecord DeviceOnPort(const Hub& hub, std::uint32_t port);
    std::string UsbfsNode(const std::string& usbDeviceSyspath);
    void NoteAccessProblem(const std::string& node);

    UdevDevices udev_;
    HandleTable<Hid> hids_;
    HandleTable<Hub> hubs_;
    std::mutex problemMutex_;
    std::string accessProblem_;
};

}  // namespace platform::linux
