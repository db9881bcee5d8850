/*
 * Answers the platform's services with fixed results: an empty drive mask, empty lists and
 * handles, and failures given as false or an error code. The open calls hand back a default handle
 * and write their error only if the caller passed a pointer for it; the calls that take a handle
 * then fail without looking at it. Other output parameters are left untouched, so callers must
 * check the result before they read them. Sleep is the exception that does real work. Nothing is
 * stored between calls, so no order of calls matters.
 */
#include "platform/DrivelessPlatform.h"

#include "platform/TimeScale.h"

namespace platform {

// ---------------------------------------------------------------- volumes

VolumeHandle DrivelessPlatform::OpenVolume(char, std::uint32_t, std::uint32_t,
                                           std::uint32_t* error) {
    // A drive letter is reported as not found, while a storage interface path gets
    // kErrorNotSupported from the next method.
    if (error != nullptr) *error = kErrorFileNotFound;
    return {};
}
VolumeHandle DrivelessPlatform::OpenStorageInterface(const std::string&, std::uint32_t* error) {
    if (error != nullptr) *error = kErrorNotSupported;
    return {};
}
bool DrivelessPlatform::CloseVolume(VolumeHandle) {
    // False means that nothing was closed; since no open call here hands out a real handle,
    // nothing is left open either.
    return false;
}
bool DrivelessPlatform::LockVolume(VolumeHandle) {
    return false;
}
bool DrivelessPlatform::UnlockVolume(VolumeHandle) {
    return false;
}
bool DrivelessPlatform::DismountVolume(VolumeHandle) {
    return false;
}
std::uint32_t DrivelessPlatform::ScsiPassThrough(VolumeHandle, ScsiPassThroughRequest&) {
    // The request is not written to, so the returned code is the caller's sole sign that no
    // command was sent.
    return kErrorInvalidHandle;
}
std::uint32_t DrivelessPlatform::GetStorageDeviceNumber(VolumeHandle, StorageDeviceNumber*) {
    return kErrorInvalidHandle;
}

// ---------------------------------------------------------------- drives

std::uint32_t DrivelessPlatform::GetLogicalDrives() {
    // With no bit set from 0 (A:) to 25 (Z:), a loop over the mask finds no letter to try.
    return 0;
}
DriveType DrivelessPlatform::GetDriveType(char) {
    // Agrees with the empty mask: the letter has no volume, which is a firmer answer than
    // kDriveUnknown.
    return kDriveNoRootDir;
}
std::uint32_t DrivelessPlatform::GetDiskFreeSpace(char, DiskFreeSpace*) {
    return kErrorFileNotFound;
}
std::optional<std::filesystem::path> DrivelessPlatform::ResolveDrivePath(std::string_view) {
    // Even a well-formed path such as "E:/dir" resolves to nothing, because no letter has a
    // volume.
    return std::nullopt;
}
std::optional<char> DrivelessPlatform::DriveLetterOfPath(const std::filesystem::path&) {
    return std::nullopt;
}
std::vector<StorageInterface> DrivelessPlatform::EnumerateStorageInterfaces(StorageClass) {
    return {};
}

// ---------------------------------------------------------------- HID

std::vector<std::string> DrivelessPlatform::EnumerateHidInterfaces() {
    return {};
}
HidHandle DrivelessPlatform::OpenHid(const std::string&, std::uint32_t* error) {
    if (error != nullptr) *error = kErrorNotSupported;
    return {};
}
bool DrivelessPlatform::CloseHid(HidHandle) {
    return false;
}
bool DrivelessPlatform::HidGetAttributes(HidHandle, HidAttributes*) {
    return false;
}
bool DrivelessPlatform::HidGetSerialNumberString(HidHandle, std::u16string*) {
    return false;
}
bool DrivelessPlatform::HidGetIndexedString(HidHandle, std::uint32_t, std::u16string*) {
    return false;
}
bool DrivelessPlatform::HidGetCaps(HidHandle, HidCaps*) {
    return false;
}
bool DrivelessPlatform::HidSetNumInputBuffers(HidHandle, std::uint32_t) {
    return false;
}
HidTransfer DrivelessPlatform::HidWrite(HidHandle, const std::uint8_t*, std::size_t,
                                        std::uint32_t) {
    // Fails at once instead of using up the timeout, so a caller that retries must pace itself.
    return {kErrorNotSupported, 0};
}
HidTransfer DrivelessPlatform::HidRead(HidHandle, std::uint8_t*, std::size_t, std::uint32_t) {
    // The report buffer keeps whatever it held before the call.
    return {kErrorNotSupported, 0};
}

// ---------------------------------------------------------------- USB

std::vector<UsbHostController> DrivelessPlatform::EnumerateUsbHostControllers() {
    // A walk of the USB tree starts from this list, so it ends here before a hub is opened.
    return {};
}
std::optional<std::string> DrivelessPlatform::GetRootHubName(const std::string&) {
    return std::nullopt;
}
HubHandle DrivelessPlatform::OpenUsbHub(const std::string&, std::uint32_t* error) {
    if (error != nullptr) *error = kErrorNotSupported;
    return {};
}
bool DrivelessPlatform::CloseUsbHub(HubHandle) {
    return false;
}
bool DrivelessPlatform::GetUsbNodeInformation(HubHandle, UsbNodeInformation*) {
    return false;
}
bool DrivelessPlatform::GetUsbConnectionInformation(HubHandle, std::uint32_t,
                                                    UsbConnectionInformation*) {
    return false;
}
std::optional<std::string> DrivelessPlatform::GetUsbExternalHubName(HubHandle, std::uint32_t) {
    return std::nullopt;
}
std::optional<std::vector<std::uint8_t>> DrivelessPlatform::GetUsbDescriptorFromPort(
    HubHandle, std::uint32_t, const UsbSetupPacket&) {
    return std::nullopt;
}

// ---------------------------------------------------------------- sync

MutexHandle DrivelessPlatform::CreateNamedMutex(const std::string&) {
    // There is no exclusion between processes on this backend: the handle is empty and waiting on
    // it fails.
    return {};
}
WaitResult DrivelessPlatform::WaitForMutex(MutexHandle, std::uint32_t) {
    // kFailed rather than kTimeout, because no wait took place; the caller does not own the mutex
    // afterwards.
    return WaitResult::kFailed;
}
bool DrivelessPlatform::ReleaseMutex(MutexHandle) {
    return false;
}
bool DrivelessPlatform::CloseMutex(MutexHandle) {
    return false;
}
void DrivelessPlatform::Sleep(std::uint32_t ms) {
    // Really waits, so that loops which poll with Sleep do not spin.
    ScaledSleep(ms);
}

// ---------------------------------------------------------------- desktop

ToolRun DrivelessPlatform::FormatNtfs(char, std::string_view) {
    // The exit code is 0 although no tool ran, and 0 alone would mean success, so callers must
    // look at the error first.
    return {kErrorNotSupported, 0};
}
ToolRun DrivelessPlatform::ConvertToNtfs(char) {
    return {kErrorNotSupported, 0};
}
void DrivelessPlatform::NotifyVolumeChanged(char) {}
std::vector<TopLevelWindow> DrivelessPlatform::EnumerateTopLevelWindows() {
    return {};
}
bool DrivelessPlatform::RequestCloseWindow(std::uint64_t) {
    return false;
}
int DrivelessPlatform::SubscribeDeviceChanges(DeviceChangeCallback) {
    // Token 0 means that no subscription was made; the callback is dropped and never runs.
    return 0;
}
void DrivelessPlatform::UnsubscribeDeviceChanges(int) {}

// ---------------------------------------------------------------- system

std::optional<SystemFacts> DrivelessPlatform::Facts() {
    // No facts at all, so a caller cannot mistake default values for a description of the system.
    return std::nullopt;
}
Membership DrivelessPlatform::IsAdministratorMember() {
    // Neither yes nor no: callers have to handle the undecided case.
    return Membership::kUnknown;
}
void DrivelessPlatform::DebugOutput(std::u16string_view) {}

}  // namespace platform
