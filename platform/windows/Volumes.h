// Volumes by drive letter: the "\\.\X:" opens with their access and flag
// combinations, the volume controls, SCSI pass-through and the storage device
// number (WindowsVolumes), and what the letters themselves answer
// (WindowsDrives).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Drives.h"
#include "platform/HandleTable.h"
#include "platform/Volumes.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

namespace win {
// A device path (a volume, a storage interface, a hub) opened for sharing;
// the system's error in *error, 0 on success.
OwnedHandle OpenDevicePath(const std::string& path, DWORD access, DWORD flags,
                           std::uint32_t* error);
}  // namespace win

class WindowsVolumes : public platform::Volumes {
public:
    VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                            std::uint32_t* error) override;
    VolumeHandle OpenStorageInterface(const std::string& interfacePath,
                                      std::uint32_t* error) override;
    bool CloseVolume(VolumeHandle volume) override;

    bool LockVolume(VolumeHandle volume) override;
    bool UnlockVolume(VolumeHandle volume) override;
    bool DismountVolume(VolumeHandle volume) override;

    std::uint32_t ScsiPassThrough(VolumeHandle volume, ScsiPassThroughRequest& request) override;
    std::uint32_t GetStorageDeviceNumber(VolumeHandle volume, StorageDeviceNumber* out) override;

private:
    bool VolumeControl(VolumeHandle volume, DWORD code);

    // Volumes by letter take every control; storage interfaces, opened for
    // queries only, answer the device number alone.
    HandleTable<win::OwnedHandle, VolumeHandle> volumes_;
    HandleTable<win::OwnedHandle, VolumeHandle> storageInterfaces_;
};

class WindowsDrives : public platform::Drives {
public:
    std::uint32_t GetLogicalDrives() override;
    DriveType GetDriveType(char letter) override;
    std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;
    std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls) override;
};

}  // namespace platform::windows
