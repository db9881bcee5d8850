// The HID and USB calls of the Linux backend: the work is LinuxHidUsb's.
#include "platform/linux/LinuxPlatform.h"

namespace platform::linux {

// Each method passes its arguments on to hidUsb_ as it got them and returns that object's answer
// untouched, so handles, paths, indexes and output pointers are not checked at this level. A
// handle from OpenHid comes back as the first argument of the Hid calls, and one from OpenUsbHub
// as that of the hub queries; what a handle value means is therefore up to hidUsb_ alone.
std::vector<std::string> LinuxPlatform::EnumerateHidInterfaces() {
    return hidUsb_.EnumerateHidInterfaces();
}
// The error pointer is forwarded untested, so hidUsb_ decides whether a caller may leave it null.
Handle LinuxPlatform::OpenHid(const std::string& path, std::uint32_t* error) {
    return hidUsb_.OpenHid(path, error);
}
bool LinuxPlatform::HidGetAttributes(Handle hid, HidAttributes* out) {
    return hidUsb_.HidGetAttributes(hid, out);
}
bool LinuxPlatform::HidGetSerialNumberString(Handle hid, std::u16string* out) {
    return hidUsb_.HidGetSerialNumberString(hid, out);
}
bool LinuxPlatform::HidGetIndexedString(Handle hid, std::uint32_t index, std::u16string* out) {
    return hidUsb_.HidGetIndexedString(hid, index, out);
}
bool LinuxPlatform::HidGetCaps(Handle hid, HidCaps* out) {
    return hidUsb_.HidGetCaps(hid, out);
}
bool LinuxPlatform::HidSetNumInputBuffers(Handle hid, std::uint32_t count) {
    return hidUsb_.HidSetNumInputBuffers(hid, count);
}
// No retry, splitting or padding happens on this level: the length and the time-out in
// milliseconds reach hidUsb_ exactly as the caller gave them.
HidTransfer LinuxPlatform::HidWrite(Handle hid, const std::uint8_t* report, std::size_t length,
                                    std::uint32_t timeoutMs) {
    return hidUsb_.HidWrite(hid, report, length, timeoutMs);
}
HidTransfer LinuxPlatform::HidRead(Handle hid, std::uint8_t* report, std::size_t length,
                                   std::uint32_t timeoutMs) {
    return hidUsb_.HidRead(hid, report, length, timeoutMs);
}

std::vector<UsbHostController> LinuxPlatform::EnumerateUsbHostControllers() {
    return hidUsb_.EnumerateUsbHostControllers();
}
// An empty optional is passed on as it is, so the caller must test the result before reading a
// name out of it.
std::optional<std::string> LinuxPlatform::GetRootHubName(const std::string& controllerPath) {
    return hidUsb_.GetRootHubName(controllerPath);
}
Handle LinuxPlatform::OpenUsbHub(const std::string& hubName, std::uint32_t* error) {
    return hidUsb_.OpenUsbHub(hubName, error);
}
bool LinuxPlatform::GetUsbNodeInformation(Handle hub, UsbNodeInformation* out) {
    return hidUsb_.GetUsbNodeInformation(hub, out);
}
bool LinuxPlatform::GetUsbConnectionInformation(Handle hub, std::uint32_t port,
                                                UsbConnectionInformation* out) {
    return hidUsb_.GetUsbConnectionInformation(hub, port, out);
}
std::optional<std::string> LinuxPlatform::GetUsbExternalHubName(Handle hub, std::uint32_t port) {
    return hidUsb_.GetUsbExternalHubName(hub, port);
}
// An empty optional and an empty vector stay two different answers here; the caller owns the bytes
// it gets.
std::optional<std::vector<std::uint8_t>> LinuxPlatform::GetUsbDescriptorFromPort(
    Handle hub, std::uint32_t port, const UsbSetupPacket& setup) {
    return hidUsb_.GetUsbDescriptorFromPort(hub, port, setup);
}

}  // namespace platform::linux
