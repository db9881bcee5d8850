// The backend of a Linux host: our drives on the USB bus, through SCSI
// pass-through on their sg nodes.
//
// Each OS concern sits in a class of its own: Topology (sysfs through libudev),
// LetterMap (the per-user drive letters), ScsiGeneric and SgErrors (SG_IO and
// what its failures mean), VolumeManager (udisks2: unmount, mount, re-read,
// format) and DeviceMonitor (udev events). This class ties them to the
// platform's interfaces. It is itself the Volumes, Drives, Desktop and System,
// which all reach the units through one cache of letters and open pass-through
// nodes; HID and the USB bus are LinuxHidUsb's, named mutexes are lock files
// (FileMutexes). On this host:
//  - C: is the system disk; every unit of our drives present has its letter,
//    a unit without medium (a locked secure unit) included;
//  - a volume handle opened with access rights holds the unit's sg node; one
//    without only answers queries;
//  - lock = unmount every file system of the unit, then open the disk node
//    O_EXCL; unlock = close it, have the partition table re-read and mount
//    again what was mounted;
//  - "administrator" means pass-through works: the process can open an sg node
//    of our drives read-write (or is root);
//  - FormatNtfs formats the unit's volume with NTFS and the label through
//    udisks2 and mounts it again; no tool converts a volume in place here.
// What the layers above read in the Windows shape is synthesised in two files
// only: LinuxHidUsb (controllers, hub names and connection records of the USB
// hub walk) and StorageInterfacePath (storage device interface paths).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileMutexes.h"
#include "platform/HandleTable.h"
#include "platform/Platform.h"
#include "platform/linux/LetterMap.h"
#include "platform/linux/LinuxHidUsb.h"
#include "platform/linux/Topology.h"
#include "platform/linux/VolumeManager.h"

namespace platform::linux {

class DeviceMonitor;

// A unit of ours as `sva list` shows it.
struct UnitEntry {
    char letter = 0;
    Unit unit;
    std::string mountPoint;  // first mount point of its volume, if mounted
};

// What keeps this process from a unit's sg node, one line per unit.
struct AccessProblem {
    std::string node;
    std::string key;
    std::string message;
};
// `canOpen` answers 0 or the errno of opening a node read-write; the default
// tries it.
std::vector<AccessProblem> AccessProblems(
    const std::vector<Unit>& units,
    const std::function<int(const std::string&)>& canOpen = nullptr);

class LinuxPlatform : public Platform,
                      public Volumes,
                      public Drives,
                      public Desktop,
                      public System {
public:
    explicit LinuxPlatform(std::unique_ptr<VolumeManager> volumes = nullptr,
                           std::filesystem::path letterFile = LetterMap::DefaultFile());
    ~LinuxPlatform() override;

    // ---- for sva
    std::vector<UnitEntry> Units();
    LetterMap& Letters() { return letters_; }
    // Closes the pass-through nodes kept open that no handle uses now.
    void CloseIdleNodes();
    // The letter of a unit named by a device node (/dev/sdb, /dev/sdb1,
    // /dev/sg2), a mount point or any path on its volume, or "serial:S[/LUN]".
    std::optional<char> LetterOfName(const std::string& name);
    // The last HID or usbfs node this user could not open, and what grants access.
    std::string HidAccessProblem() { return hidUsb_.AccessProblem(); }

    // ---- Platform
    Volumes& volumes() override { return *this; }
    Drives& drives() override { return *this; }
    Hid& hid() override { return hidUsb_; }
    UsbBus& usb() override { return hidUsb_; }
    Sync& sync() override { return mutexes_; }
    Desktop& desktop() override { return *this; }
    System& system() override { return *this; }

    // ---- Volumes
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

    // ---- Drives
    std::uint32_t GetLogicalDrives() override;
    DriveType GetDriveType(char letter) override;
    std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;
    std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls) override;

    // ---- Desktop
    ToolRun FormatNtfs(char letter, std::string_view label) override;
    ToolRun ConvertToNtfs(char letter) override;
    void NotifyVolumeChanged(char letter) override;
    std::vector<TopLevelWindow> EnumerateTopLevelWindows() override;
    bool RequestCloseWindow(std::uint64_t id) override;
    int SubscribeDeviceChanges(DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;

    // ---- System
    std::optional<SystemFacts> Facts() override;
    Membership IsAdministratorMember() override;
    void DebugOutput(std::u16string_view text) override;

    struct Volume;

private:
    // The units present now with their letters (letters given to new ones).
    std::vector<std::pair<char, Unit>> Lettered();
    std::optional<Unit> UnitOfLetter(char letter);
    // The same, from the last answer while the unit's SCSI device is still in
    // sysfs: a pass-through command opens its volume by letter every time.
    std::optional<Unit> QuickUnitOfLetter(char letter);
    // The unit's pass-through node, open read-write; kept open while the unit
    // stays (an open per command would cost more than the command).
    std::shared_ptr<int> PassThroughNode(const Unit& unit, std::uint32_t* error);
    void ForgetNode(const std::string& node);
    // Has the disk driver check the unit's medium before a TEST UNIT READY
    // passed through sg can take a change notice from it.
    static void LetKernelLookFirst(const Unit& unit);
    // The block devices that may carry the unit's file systems: its partitions,
    // else the whole disk.
    static std::vector<std::string> VolumeDevices(const Unit& unit);
    std::optional<std::string> MountPointOf(const Unit& unit);
    void Release(Volume& volume);
    // Mounts a volume device unmounted by a lock, waiting a little for the disk
    // service to learn of a partition just read while the disk holds a medium.
    void MountAgain(const std::string& device, const std::string& diskNode);

    std::unique_ptr<VolumeManager> volumes_;
    LetterMap letters_;
    HandleTable<Volume, VolumeHandle> handles_;
    std::mutex cacheMutex_;
    std::map<char, Unit> unitsByLetter_;
    std::map<char, std::chrono::steady_clock::time_point> checkedAt_;
    std::map<std::string, std::pair<std::string, std::shared_ptr<int>>>
        nodes_;  // node → (scsi syspath, fd)
    std::mutex monitorMutex_;
    std::unique_ptr<DeviceMonitor> monitor_;
    LinuxHidUsb hidUsb_;
    FileMutexes mutexes_;
};

// The backend of this process when it is this one, else null.
LinuxPlatform* Current();

// Where named mutexes keep their lock files: shared by every local user
// (/run/lock/strongbox), else the user's runtime directory.
std::filesystem::path MutexDirectory();

}  // namespace platform::linux
