// The backend of the host the program runs on.
//
// On this system no drive is reachable by volume pass-through yet, so the
// native backend reports no drives; version, privilege, named mutexes and
// sleeping are real.
#pragma once

#include "platform/FileMutex.h"
#include "platform/HandleTable.h"
#include "platform/Platform.h"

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

    Handle CreateNamedMutex(const std::string& name) override;
    WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(Handle mutex) override;

    void Sleep(std::uint32_t ms) override;
    void DebugOutput(std::u16string_view text) override;

private:
    HandleTable<FileMutex> mutexes_;
};

}  // namespace platform
