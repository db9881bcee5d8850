// The backend of a Windows host: the system's own services, as the program
// has always used them. Each OS concern sits in a file of its own: Volumes
// (volume opens and controls, pass-through, device numbers), DeviceInterfaces
// (the setup API), HidInterface (the HID class driver, overlapped transfers),
// UsbHubs (host controllers and hubs), KernelObjects (named mutexes and
// events), SystemInfo (version, administrators, hidden tool runs, the shell),
// DesktopWindows and DeviceNotifier. This class hands out their objects
// behind the platform's opaque handles.
//
// No Win32 header is included here: whoever includes this file keeps the
// platform interface's method names as they are (see WinApi.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Platform.h"

namespace platform::windows {

namespace win {
class DeviceNotifier;
}

class WindowsPlatform : public Platform {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;

    Handle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                      std::uint32_t* error) override;
    bool CloseHandle(Handle handle) override;
    bool LockVolume(Handle volume) override;
    bool UnlockVolume(Handle volume) override;
    bool DismountVolume(Handle volume) override;
    std::uint32_t ScsiPassThrough(Handle volume, ScsiPassThroughRequest& request) override;
    std::uint32_t GetStorageDeviceNumber(Handle volume, StorageDeviceNumber* out) override;

    std::uint32_t GetLogicalDrives() override;
    DriveType GetDriveType(char letter) override;
    std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;

    bool GetVersionEx(OsVersion* out) override;
    Membership IsAdministratorMember() override;

    std::vector<std::string> EnumerateHidInterfaces() override;
    Handle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool HidGetAttributes(Handle hid, HidAttributes* out) override;
    bool HidGetSerialNumberString(Handle hid, std::u16string* out) override;
    bool HidGetIndexedString(Handle hid, std::uint32_t index, std::u16string* out) override;
    bool HidGetCaps(Handle hid, HidCaps* out) override;
    bool HidSetNumInputBuffers(Handle hid, std::uint32_t count) override;
    HidTransfer HidWrite(Handle hid, const std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs) override;
    HidTransfer HidRead(Handle hid, std::uint8_t* report, std::size_t length,
                        std::uint32_t timeoutMs) override;

    std::vector<UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    Handle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool GetUsbNodeInformation(Handle hub, UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(Handle hub, std::uint32_t port,
                                     UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(Handle hub, std::uint32_t port) override;
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        Handle hub, std::uint32_t port, const UsbSetupPacket& setup) override;

    std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls) override;
    Handle OpenStorageInterface(const std::string& interfacePath, std::uint32_t* error) override;

    Handle CreateNamedMutex(const std::string& name) override;
    WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(Handle mutex) override;
    Handle CreateEvent(const std::string& name, bool manualReset, bool initialState) override;
    bool SetEvent(Handle event) override;
    bool ResetEvent(Handle event) override;
    WaitResult WaitForEvent(Handle event, std::uint32_t timeoutMs) override;

    void Sleep(std::uint32_t ms) override;
    ToolRun RunHiddenAndWait(const std::string& commandLine) override;
    void NotifyVolumeChanged(char letter) override;
    std::vector<TopLevelWindow> EnumerateTopLevelWindows() override;
    bool RequestCloseWindow(std::uint64_t id) override;

    int SubscribeDeviceChanges(DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;
    // The message-only window that receives the device notices once a
    // subscription made it, else 0.
    std::uintptr_t DeviceChangeWindow();

    void DebugOutput(std::u16string_view text) override;

    struct Object;

private:
    enum class Kind { kVolume, kStorage, kHid, kHub, kMutex, kEvent };
    std::shared_ptr<Object> Find(Handle handle, Kind kind) const;

    HandleTable<Object> objects_;
    std::mutex notifierMutex_;
    std::unique_ptr<win::DeviceNotifier> notifier_;
};

}  // namespace platform::windows
