// The simulated machine as the program's platform.
//
// Drive letters, volumes and pass-through reach the emulated drives attached to
// the machine directory (see MachineStore.h for its layout); system facts and
// privilege come from the machine's settings; windows and system tools act on
// the machine's records. Several processes may run on one machine at once.
//
// SimPlatform itself is the volumes, drives, desktop and system of the machine,
// which share its store and the volumes mounted on its letters; the HID side
// (SimHidDevices), the USB bus (SimUsbBus) and the named mutexes (lock files
// beside the machine) are objects of their own.
//
// Storage device interfaces: one per unit, CD-ROM or disk class, path
// "\\?\usbstor#...#SERIAL&LUN#{class}" with the unit's slot as LUN, parent
// "USB\VID_xxxx&PID_yyyy\SERIAL" with the identity shown now; opened without
// rights they answer the storage device number of their unit (partition 0).
//
// What the simulated system tools do:
//  - FormatNtfs empties the files of the volume on X:, records that it now
//    carries NTFS and exits 0;
//  - ConvertToNtfs keeps the files (the real tool converts in place), records
//    the new file system and exits 0;
//  - either tool exits 1 when X: is not a mounted volume of an attached drive
//    (the system drive is never one).
// Every run is appended to the machine's tools record with the command line
// the system's own tool would have been given.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/EmulatedDrive.h"
#include "platform/FileMutexes.h"
#include "platform/HandleTable.h"
#include "platform/Platform.h"
#include "platform/sim/DriveBus.h"
#include "platform/sim/MachineStore.h"

namespace platform::sim {

class DeviceChangeWatch;
class SimHidDevices;
class SimUsbBus;

// Counts of this process's volume opens.
struct VolumeOpenCounters {
    std::uint64_t attempts = 0;
    std::uint64_t failures = 0;
    std::uint64_t opened = 0;
};

using CommandObserver = std::function<void(const std::string& serial, const emu::ReceivedCommand&)>;

bool IsMachineDirectory(const std::filesystem::path& dir);

class SimPlatform : public platform::Platform,
                    public platform::Volumes,
                    public platform::Drives,
                    public platform::Desktop,
                    public platform::System,
                    public DriveBus {
public:
    explicit SimPlatform(const std::filesystem::path& machineDir);
    ~SimPlatform() override;

    // ---- for tests
    VolumeOpenCounters OpenCounters() const;
    void ResetOpenCounters();
    // Sees every command a drive of this machine receives from this process.
    void SetCommandObserver(CommandObserver observer);
    std::deque<std::u16string> DebugLines() const;
    const std::filesystem::path& MachineDir() const { return store_.Dir(); }
    // The machine's files read again: the first that cannot be read, else the
    // last this process could not write.
    std::optional<std::string> Problem();
    // Scaled waits for a mutex last at least this long (250 ms unless set), or
    // the whole wait if that is shorter: long enough for another thread or
    // process to hand over. Sides that hold a mutex for long on a slow host
    // need more.
    void SetShortestScaledWaitMs(std::uint32_t ms) { shortestScaledWaitMs_ = ms; }

    // ---- platform::Platform
    platform::Volumes& volumes() override { return *this; }
    platform::Drives& drives() override { return *this; }
    platform::Hid& hid() override;
    platform::UsbBus& usb() override;
    platform::Sync& sync() override { return sync_; }
    platform::Desktop& desktop() override { return *this; }
    platform::System& system() override { return *this; }

    // ---- DriveBus
    std::uint32_t RunCommand(const std::string& serial, std::uint64_t plugCount, int slot,
                             const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                             std::uint32_t length, emu::Via via,
                             emu::CommandResult* result) override;
    // The machine's clock: scaled like every pause.
    void Sleep(std::uint32_t ms) override;

    // ---- platform::Volumes
    platform::VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                      std::uint32_t* error) override;
    platform::VolumeHandle OpenStorageInterface(const std::string& interfacePath,
                                                std::uint32_t* error) override;
    bool CloseVolume(platform::VolumeHandle volume) override;
    bool LockVolume(platform::VolumeHandle volume) override;
    bool UnlockVolume(platform::VolumeHandle volume) override;
    bool DismountVolume(platform::VolumeHandle volume) override;
    std::uint32_t ScsiPassThrough(platform::VolumeHandle volume,
                                  platform::ScsiPassThroughRequest& request) override;
    std::uint32_t GetStorageDeviceNumber(platform::VolumeHandle volume,
                                         platform::StorageDeviceNumber* out) override;

    // ---- platform::Drives
    std::uint32_t GetLogicalDrives() override;
    platform::DriveType GetDriveType(char letter) override;
    std::uint32_t GetDiskFreeSpace(char letter, platform::DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;
    std::vector<platform::StorageInterface> EnumerateStorageInterfaces(
        platform::StorageClass cls) override;

    // ---- platform::Desktop
    platform::ToolRun FormatNtfs(char letter, std::string_view label) override;
    platform::ToolRun ConvertToNtfs(char letter) override;
    void NotifyVolumeChanged(char letter) override;
    std::vector<platform::TopLevelWindow> EnumerateTopLevelWindows() override;
    bool RequestCloseWindow(std::uint64_t id) override;
    int SubscribeDeviceChanges(platform::DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;

    // ---- platform::System
    std::optional<platform::SystemFacts> Facts() override;
    platform::Membership IsAdministratorMember() override;
    void DebugOutput(std::u16string_view text) override;

    struct Volume;
    struct OpenInterface;
    struct MountedVolume;

private:
    // Serial and plug count of every drive on the bus.
    std::map<std::string, std::uint64_t> DrivesOnTheBus();
    static bool ReadOnlyCommand(const std::uint8_t cdb[12]);
    bool RunReadOnly(const std::string& serial, std::uint64_t plugCount, int slot,
                     const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                     std::uint32_t length, emu::Via via, const CommandObserver& observer,
                     emu::CommandResult* result);
    std::uint32_t Mount(char letter, MountedVolume* out);
    void CountFailedOpen();
    std::uint32_t ScaledTimeout(std::uint32_t timeoutMs) const;
    // Runs a simulated file-system tool on the volume of `letter` and records
    // the run under `commandLine`.
    platform::ToolRun RunFileSystemTool(bool format, char letter, const std::string& commandLine);

    MachineStore store_;
    platform::HandleTable<Volume, platform::VolumeHandle> volumes_;
    platform::HandleTable<OpenInterface, platform::VolumeHandle> interfaces_;

    std::atomic<std::uint64_t> openAttempts_{0}, openFailures_{0}, opened_{0};
    std::atomic<std::uint32_t> shortestScaledWaitMs_{250};
    mutable std::mutex observerMutex_;
    CommandObserver observer_;
    mutable std::mutex debugMutex_;
    std::deque<std::u16string> debugLines_;
    std::mutex watchMutex_;
    std::unique_ptr<DeviceChangeWatch> watch_;
    platform::FileMutexes sync_;
    std::unique_ptr<SimHidDevices> hid_;
    std::unique_ptr<SimUsbBus> usb_;
};

// The backend of this process when it is a simulated machine, else null.
SimPlatform* Current();

}  // namespace platform::sim
