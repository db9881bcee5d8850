// The backend of the host the program runs on.
//
// On this system no drive is reachable by volume pass-through yet, so the
// native backend reports no drives; version, privilege, named mutexes and
// sleeping are real.
#pragma once

#include "platform/FileMutex.h"
#include "platform/HandleTable.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxHidUsb.h"

namespace platform {

class LinuxPlatform : public Platform {
public:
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

    // HID and USB: LinuxHidUsb (LinuxPlatformHid.cpp).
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
    // The last HID or usbfs node this user could not open, and what grants access.
    std::string HidAccessProblem() { return hidUsb_.AccessProblem(); }

    Handle CreateNamedMutex(const std::string& name) override;
    WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(Handle mutex) override;

    void Sleep(std::uint32_t ms) override;
    void DebugOutput(std::u16string_view text) override;

private:
    HandleTable<FileMutex> mutexes_;
    host::LinuxHidUsb hidUsb_;
};

}  // namespace platform
