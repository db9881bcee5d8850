// Drive letters and the paths on them.
//
// Contract:
//  - Drive letters are single characters; case does not matter.
//  - GetLogicalDrives: bit 0 is A:, bit 25 is Z:.
//  - GetDiskFreeSpace gives back 0 or a platform error code.
//  - ResolveDrivePath and DriveLetterOfPath give nothing when the letter or the
//    path belongs to no volume; a drive path never leaves its volume ("..").
//  - EnumerateStorageInterfaces lists the storage device interfaces of a class
//    with the USB device each belongs to; open one with
//    Volumes::OpenStorageInterface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum DriveType : std::uint32_t {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

struct DiskFreeSpace {
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t freeClusters = 0;
    std::uint32_t totalClusters = 0;
};

enum class StorageClass { kCdrom, kDisk };
struct StorageInterface {
    std::string interfacePath;   // its third '#'-separated part reads "SERIAL&LUN"
    std::string parentDeviceId;  // the parent USB device, "...VID_xxxx&PID_yyyy..."
};

class Drives {
public:
    virtual ~Drives() = default;

    virtual std::uint32_t GetLogicalDrives() = 0;
    virtual DriveType GetDriveType(char letter) = 0;
    // Free space of the volume "X:\".
    virtual std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) = 0;
    // "E:/dir/file" (or "E:\dir\file") to the path where that file really lives.
    virtual std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) = 0;
    // The drive letter whose volume holds this real path, if any.
    virtual std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) = 0;
    virtual std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls) = 0;
};

}  // namespace platform
