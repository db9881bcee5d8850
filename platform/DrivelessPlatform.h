// The backend of a system whose own backend is not built in: no drives, no
// devices, no kernel objects. Every service answers as a system without that
// hardware would, so that the programs still run and say that no drive is there.
#pragma once

#include "platform/Platform.h"

namespace platform {

class DrivelessPlatform : public Platform {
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
    Handle CreateNamedMutex(const std::string& name) override;
    WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(Handle mutex) override;
    void Sleep(std::uint32_t ms) override;
    void DebugOutput(std::u16string_view text) override;
};

}  // namespace platform
