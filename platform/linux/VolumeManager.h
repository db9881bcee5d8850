// Mounting, unmounting, re-reading and formatting a unit's file systems.
//
// A desktop user may unmount their own mounts, mount, format a removable unit
// and have its partition table re-read only through the system's disk service
// (udisks2), so the backend asks it through this small interface; tests use a
// fake. Devices are named by their node (/dev/sdb1).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

class VolumeManager {
public:
    virtual ~VolumeManager() = default;
    // Where the file system on `device` is mounted now (empty: not mounted, or
    // the service does not know the device).
    virtual std::vector<std::string> MountPoints(const std::string& device) = 0;
    virtual bool Unmount(const std::string& device, std::string* error) = 0;
    // The mount point, or nothing and the reason.
    virtual std::optional<std::string> Mount(const std::string& device, std::string* error) = 0;
    // Re-reads the partition table of a whole disk.
    virtual bool Rescan(const std::string& disk, std::string* error) = 0;
    // Makes a new file system of `type` ("ntfs", "vfat") labelled `label`.
    virtual bool Format(const std::string& device, const std::string& type,
                        const std::string& label, std::string* error) = 0;
};

// udisks2 on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
std::unique_ptr<VolumeManager> MakeUDisks2VolumeManager();

}  // namespace platform::linux
