#include "platform/Platform.h"

namespace platform {

// ---------------------------------------------------------------- defaults
// A backend without a service answers as a system without that hardware would.

std::vector<std::string> Platform::EnumerateHidInterfaces() {
    return {};
}
Handle Platform::OpenHid(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}
bool Platform::HidGetAttributes(Handle, HidAttributes*) {
    return false;
}
bool Platform::HidGetSerialNumberString(Handle, std::u16string*) {
    return false;
}
bool Platform::HidGetIndexedString(Handle, std::uint32_t, std::u16string*) {
    return false;
}
bool Platform::HidGetCaps(Handle, HidCaps*) {
    return false;
}
bool Platform::HidSetNumInputBuffers(Handle, std::uint32_t) {
    return false;
}
HidTransfer Platform::HidWrite(Handle, const std::uint8_t*, std::size_t, std::uint32_t) {
    return {kErrorNotSupported, 0};
}
HidTransfer Platform::HidRead(Handle, std::uint8_t*, std::size_t, std::uint32_t) {
    return {kErrorNotSupported, 0};
}

std::vector<UsbHostController> Platform::EnumerateUsbHostControllers() {
    return {};
}
std::optional<std::string> Platform::GetRootHubName(const std::string&) {
    return std::nullopt;
}
Handle Platform::OpenUsbHub(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}
bool Platform::GetUsbNodeInformation(Handle, UsbNodeInformation*) {
    return false;
}
bool Platform::GetUsbConnectionInformation(Handle, std::uint32_t, UsbConnectionInformation*) {
    return false;
}
std::optional<std::string> Platform::GetUsbExternalHubName(Handle, std::uint32_t) {
    return std::nullopt;
}
std::optional<std::vector<std::uint8_t>> Platform::GetUsbDescriptorFromPort(Handle, std::uint32_t,
                                                                            const UsbSetupPacket&) {
    return std::nullopt;
}

std::vector<StorageInterface> Platform::EnumerateStorageInterfaces(StorageClass) {
    return {};
}
Handle Platform::OpenStorageInterface(const std::string&, std::uint32_t* error) {
    if (error) *error = kErrorNotSupported;
    return kInvalidHandle;
}

Handle Platform::CreateEvent(const std::string&, bool, bool) {
    return kInvalidHandle;
}
bool Platform::SetEvent(Handle) {
    return false;
}
bool Platform::ResetEvent(Handle) {
    return false;
}
WaitResult Platform::WaitForEvent(Handle, std::uint32_t) {
    return WaitResult::kFailed;
}

void Platform::NotifyVolumeChanged(char) {}

ToolRun Platform::RunHiddenAndWait(const std::string&) {
    return {kErrorNotSupported, 0};
}

std::vector<TopLevelWindow> Platform::EnumerateTopLevelWindows() {
    return {};
}
bool Platform::RequestCloseWindow(std::uint64_t) {
    return false;
}

int Platform::SubscribeDeviceChanges(DeviceChangeCallback) {
    return 0;
}
void Platform::UnsubscribeDeviceChanges(int) {}

}  // namespace platform
