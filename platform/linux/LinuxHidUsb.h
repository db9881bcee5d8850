// The HID and USB services of the Linux backend: the drive's HID interface
// through hidraw, the USB bus synthesised from sysfs (host controllers are the
// root hubs "usbN", the device on port p of hub X is "X-p" under a root hub
// and "X.p" under any other), and descriptor requests through usbfs.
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
#include "platform/Hid.h"
#include "platform/Usb.h"
#include "platform/linux/UdevDevices.h"

namespace platform::linux {

class HidrawDevice;

// HID and the USB bus share the device tree, and a HID string request or a
// descriptor request through a port may both meet a usbfs node this user cannot
// open: one object serves both, and remembers the last such node for either.
class LinuxHidUsb : public Hid, public UsbBus {
public:
    LinuxHidUsb();
    ~LinuxHidUsb() override;

    // ---- Hid
    std::vector<std::string> EnumerateHidInterfaces() override;
    HidHandle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool CloseHid(HidHandle hid) override;
    bool HidGetAttributes(HidHandle hid, HidAttributes* out) override;
    bool HidGetSerialNumberString(HidHandle hid, std::u16string* out) override;
    bool HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) override;
    bool HidGetCaps(HidHandle hid, HidCaps* out) override;
    bool HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) override;
    HidTransfer HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs) override;
    HidTransfer HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                        std::uint32_t timeoutMs) override;

    // ---- UsbBus
    std::vector<UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    HubHandle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool CloseUsbHub(HubHandle hub) override;
    bool GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                     UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(HubHandle hub, std::uint32_t port) override;
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) override;

    // The last node this user could not open for lack of access, with what
    // grants it; empty when there was none.
    std::string AccessProblem();

    struct HidInterface;
    struct Hub;

private:
    UdevRecord DeviceOnPort(const Hub& hub, std::uint32_t port);
    std::string UsbfsNode(const std::string& usbDeviceSyspath);
    void NoteAccessProblem(const std::string& node);

    UdevDevices udev_;
    HandleTable<HidInterface, HidHandle> hids_;
    HandleTable<Hub, HubHandle> hubs_;
    std::mutex problemMutex_;
    std::string accessProblem_;
};

}  // namespace platform::linux
