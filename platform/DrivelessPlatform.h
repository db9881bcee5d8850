// The backend of a system whose own backend is not built in: no drives, no
// devices, no kernel objects. Every service answers as a system without that
// hardware would, so that the programs still run and say that no drive is
// there. Having no state to keep apart, the one object is every concern.
#pragma once

#include "platform/Platform.h"

namespace platform {

// ChooseBackend creates this class on Windows builds without STRONGBOX_WINDOWS_BACKEND, when no
// simulated machine is chosen. It inherits every service interface directly, so a pure virtual
// method added to one of them needs an override here too, or the class becomes abstract and that
// build fails. Other builds do not instantiate it through HostBackend and may not show the gap.
class DrivelessPlatform : public Platform,
                          public Volumes,
                          public Drives,
                          public Hid,
                          public UsbBus,
                          public Sync,
                          public Desktop,
                          public System {
public:
    // Each accessor converts this same object to one of its bases. The reference is not owned by
    // the caller and lasts as long as the backend, which Backends.cpp keeps until the process
    // ends.
    Volumes& volumes() override { return *this; }
    Drives& drives() override { return *this; }
    Hid& hid() override { return *this; }
    UsbBus& usb() override { return *this; }
    Sync& sync() override { return *this; }
    Desktop& desktop() override { return *this; }
    System& system() override { return *this; }

    // Letter, access and flags have no influence on the result; error may be null.
    VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                            std::uint32_t* error) override;
    VolumeHandle OpenStorageInterface(const std::string& interfacePath,
                                      std::uint32_t* error) override;
    bool CloseVolume(VolumeHandle volume) override;
    bool LockVolume(VolumeHandle volume) override;
    bool UnlockVolume(VolumeHandle volume) override;
    bool DismountVolume(VolumeHandle volume) override;
    // This call and the next report failure through a platform error code, where 0 would mean
    // success, unlike the bool methods above, where false is the failure.
    std::uint32_t ScsiPassThrough(VolumeHandle volume, ScsiPassThroughRequest& request) override;
    std::uint32_t GetStorageDeviceNumber(VolumeHandle volume, StorageDeviceNumber* out) override;

    std::uint32_t GetLogicalDrives() override;
    DriveType GetDriveType(char letter) override;
    // Gives back an error code and leaves out as it was, so a zeroed structure must not be read as
    // a full disk.
    std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;
    // Empty for both kCdrom and kDisk, so a search by class never gets a path to pass to
    // OpenStorageInterface.
    std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls) override;

    // Empty as well; a caller that tries OpenHid with a path from elsewhere gets an empty handle
    // and kErrorNotSupported.
    std::vector<std::string> EnumerateHidInterfaces() override;
    HidHandle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool CloseHid(HidHandle hid) override;
    bool HidGetAttributes(HidHandle hid, HidAttributes* out) override;
    bool HidGetSerialNumberString(HidHandle hid, std::u16string* out) override;
    bool HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) override;
    bool HidGetCaps(HidHandle hid, HidCaps* out) override;
    bool HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) override;
    // The outcome of both transfers is in the returned HidTransfer, whose error is set here;
    // neither call touches the report.
    HidTransfer HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs) override;
    HidTransfer HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                        std::uint32_t timeoutMs) override;

    std::vector<UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    HubHandle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool CloseUsbHub(HubHandle hub) override;
    bool GetUsbNodeInformation(HubHandle hub, UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(HubHandle hub, std::uint32_t port,
                                     UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(HubHandle hub, std::uint32_t port) override;
    // Gives nullopt rather than an empty vector, which keeps a failed request distinct from a
    // descriptor without bytes.
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        HubHandle hub, std::uint32_t port, const UsbSetupPacket& setup) override;

    MutexHandle CreateNamedMutex(const std::string& name) override;
    // The timeout is ignored, so even an endless wait returns at once with a failure.
    WaitResult WaitForMutex(MutexHandle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(MutexHandle mutex) override;
    bool CloseMutex(MutexHandle mutex) override;
    void Sleep(std::uint32_t ms) override;

    ToolRun FormatNtfs(char letter, std::string_view label) override;
    ToolRun ConvertToNtfs(char letter) override;
    void NotifyVolumeChanged(char letter) override;
    std::vector<TopLevelWindow> EnumerateTopLevelWindows() override;
    bool RequestCloseWindow(std::uint64_t id) override;
    // Returns 0, which UnsubscribeDeviceChanges accepts and ignores, so callers can cancel without
    // a special case.
    int SubscribeDeviceChanges(DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;

    std::optional<SystemFacts> Facts() override;
    Membership IsAdministratorMember() override;
    void DebugOutput(std::u16string_view text) override;
};

}  // namespace platform
