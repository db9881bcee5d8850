// The simulated machine as the program's platform.
//
// Drive letters, volumes and pass-through reach the emulated drives attached to
// the machine directory (see MachineStore.h for its layout); version and
// privilege come from the machine's settings; windows and system tools act on
// the machine's records. Several processes may run on one machine at once.
//
// What the simulated system tools do (RunHiddenAndWait):
//  - "format X: ..." empties the files of the volume on X:, records that it now
//    carries the file system named by "/FS:" and exits 0;
//  - "convert X: /FS:NTFS ..." keeps the files (the real tool converts in place),
//    records the new file system and exits 0;
//  - either tool exits 1 when X: is not a mounted volume of an attached drive;
//  - any other program is not found (kErrorFileNotFound).
// Every run is appended to the machine's tools record.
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
#include "platform/FileMutex.h"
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

class SimPlatform : public platform::Platform, public DriveBus {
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

    // ---- DriveBus
    std::uint32_t RunCommand(const std::string& serial, std::uint64_t plugCount, int slot,
                             const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                             std::uint32_t length, emu::Via via,
                             emu::CommandResult* result) override;

    // ---- platform::Platform
    platform::Handle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                std::uint32_t* error) override;
    bool CloseHandle(platform::Handle handle) override;
    bool LockVolume(platform::Handle volume) override;
    bool UnlockVolume(platform::Handle volume) override;
    bool DismountVolume(platform::Handle volume) override;
    std::uint32_t ScsiPassThrough(platform::Handle volume,
                                  platform::ScsiPassThroughRequest& request) override;
    std::uint32_t GetStorageDeviceNumber(platform::Handle volume,
                                         platform::StorageDeviceNumber* out) override;

    std::uint32_t GetLogicalDrives() override;
    platform::DriveType GetDriveType(char letter) override;
    std::uint32_t GetDiskFreeSpace(char letter, platform::DiskFreeSpace* out) override;
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) override;
    std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) override;

    bool GetVersionEx(platform::OsVersion* out) override;
    platform::Membership IsAdministratorMember() override;

    std::vector<std::string> EnumerateHidInterfaces() override;
    platform::Handle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool HidGetAttributes(platform::Handle hid, platform::HidAttributes* out) override;
    bool HidGetSerialNumberString(platform::Handle hid, std::u16string* out) override;
    bool HidGetIndexedString(platform::Handle hid, std::uint32_t index,
                             std::u16string* out) override;
    bool HidGetCaps(platform::Handle hid, platform::HidCaps* out) override;
    bool HidSetNumInputBuffers(platform::Handle hid, std::uint32_t count) override;
    platform::HidTransfer HidWrite(platform::Handle hid, const std::uint8_t* report,
                                   std::size_t length, std::uint32_t timeoutMs) override;
    platform::HidTransfer HidRead(platform::Handle hid, std::uint8_t* report, std::size_t length,
                                  std::uint32_t timeoutMs) override;

    std::vector<platform::UsbHostController> EnumerateUsbHostControllers() override;
    std::optional<std::string> GetRootHubName(const std::string& controllerPath) override;
    platform::Handle OpenUsbHub(const std::string& hubName, std::uint32_t* error) override;
    bool GetUsbNodeInformation(platform::Handle hub, platform::UsbNodeInformation* out) override;
    bool GetUsbConnectionInformation(platform::Handle hub, std::uint32_t port,
                                     platform::UsbConnectionInformation* out) override;
    std::optional<std::string> GetUsbExternalHubName(platform::Handle hub,
                                                     std::uint32_t port) override;
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        platform::Handle hub, std::uint32_t port, const platform::UsbSetupPacket& setup) override;
    std::vector<platform::StorageInterface> EnumerateStorageInterfaces(
        platform::StorageClass cls) override;
    platform::Handle OpenStorageInterface(const std::string& interfacePath,
                                          std::uint32_t* error) override;

    platform::Handle CreateNamedMutex(const std::string& name) override;
    platform::WaitResult WaitForMutex(platform::Handle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(platform::Handle mutex) override;
    platform::Handle CreateEvent(const std::string& name, bool manualReset,
                                 bool initialState) override;
    bool SetEvent(platform::Handle event) override;
    bool ResetEvent(platform::Handle event) override;
    platform::WaitResult WaitForEvent(platform::Handle event, std::uint32_t timeoutMs) override;
    // Scaled waits for a mutex or an event last at least this long (250 ms
    // unless set), or the whole wait if that is shorter: long enough for another
    // thread or process to hand over. Sides that hold a mutex for long on a slow
    // host need more.
    void SetShortestScaledWaitMs(std::uint32_t ms) { shortestScaledWaitMs_ = ms; }

    // Also the DriveBus clock.
    void Sleep(std::uint32_t ms) override;

    platform::ToolRun RunHiddenAndWait(const std::string& commandLine) override;
    std::vector<platform::TopLevelWindow> EnumerateTopLevelWindows() override;
    bool RequestCloseWindow(std::uint64_t id) override;

    int SubscribeDeviceChanges(DeviceChangeCallback callback) override;
    void UnsubscribeDeviceChanges(int token) override;

    void DebugOutput(std::u16string_view text) override;

    struct Volume;
    struct Event;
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

    MachineStore store_;
    platform::HandleTable<Volume> volumes_;
    platform::HandleTable<platform::FileMutex> mutexes_;
    platform::HandleTable<Event> events_;

    std::atomic<std::uint64_t> openAttempts_{0}, openFailures_{0}, opened_{0};
    std::atomic<std::uint32_t> shortestScaledWaitMs_{250};
    mutable std::mutex observerMutex_;
    CommandObserver observer_;
    mutable std::mutex debugMutex_;
    std::deque<std::u16string> debugLines_;
    std::mutex watchMutex_;
    std::unique_ptr<DeviceChangeWatch> watch_;
    std::unique_ptr<SimHidDevices> hid_;
    std::unique_ptr<SimUsbBus> usb_;
};

// The backend of this process when it is a simulated machine, else null.
SimPlatform* Current();

}  // namespace platform::sim
