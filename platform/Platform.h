// The operating-system services the program uses, behind one interface.
//
// Nothing outside platform/ includes an OS header: the SDK, the transport and the
// windows call these services instead. A backend is chosen once at start
// (see Get()): the simulated machine when SVA_SIM names a machine directory,
// otherwise the native backend of the host.
//
// Conventions shared by every call:
//  - Handles are opaque; kInvalidHandle is never a valid one. Close every handle
//    an Open/Create call returned with CloseHandle().
//  - Calls that can fail report a platform error code (the Error values below,
//    numbered as on the system the program first ran on, because these numbers
//    reach the user as SDK result codes). 0 means success.
//  - Drive letters are single characters; case does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// Platform error codes.
enum Error : std::uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotReady = 21,
    kErrorCrc = 23,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,
    kErrorNotSupported = 50,
    kErrorInvalidParameter = 87,
    kErrorSemTimeout = 121,
    kErrorBusy = 170,
    kErrorWaitTimeout = 258,
    kErrorNoMoreItems = 259,
    kErrorOperationAborted = 995,
    kErrorIoPending = 997,
    kErrorIoDevice = 1117,
    kErrorDeviceNotConnected = 1167,
};

// ---------------------------------------------------------------- volumes

// Access rights of one open attempt (OpenVolume tries several combinations).
enum Access : std::uint32_t {
    kAccessRead = 1u << 0,
    kAccessWrite = 1u << 1,
    kAccessExecute = 1u << 2,
    kAccessAll = 1u << 3,
    kAccessMaximumAllowed = 1u << 4,
};
// Attributes and flags of an open attempt. Sharing is always read and write,
// the disposition always "open existing".
enum OpenFlags : std::uint32_t {
    kAttributeNormal = 1u << 0,
    kFlagNoBuffering = 1u << 1,
};

// Direction of a pass-through data phase (the DataIn field).
enum Direction : std::uint8_t {
    kDataOut = 0,  // host to device
    kDataIn = 1,   // device to host
    kNoData = 2,
};

// The pass-through request the transport hands to ScsiPassThrough(): the
// direct pass-through structure, a filler and a 32-byte sense area, used as
// input and output at once. The field values are the transport's; the backend
// carries the CDB to the device and fills ScsiStatus, DataTransferLength (bytes
// moved) and, on CHECK CONDITION, the sense area.
struct ScsiPassThroughDirect {
    std::uint16_t Length = 0;
    std::uint8_t ScsiStatus = 0;
    std::uint8_t PathId = 0;
    std::uint8_t TargetId = 0;
    std::uint8_t Lun = 0;
    std::uint8_t CdbLength = 0;
    std::uint8_t SenseInfoLength = 0;
    std::uint8_t DataIn = 0;
    std::uint32_t DataTransferLength = 0;
    std::uint32_t TimeOutValue = 0;
    void* DataBuffer = nullptr;
    std::uint32_t SenseInfoOffset = 0;
    std::uint8_t Cdb[16] = {};
};
struct ScsiPassThroughRequest {
    ScsiPassThroughDirect sptd;
    std::uint32_t filler = 0;
    std::uint8_t sense[32] = {};
};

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

// Device type numbers of StorageDeviceNumber::deviceType.
enum StorageDeviceType : std::uint32_t {
    kFileDeviceCdrom = 0x02,
    kFileDeviceDisk = 0x07,
};
struct StorageDeviceNumber {
    std::uint32_t deviceType = 0;
    std::uint32_t deviceNumber = 0;
    std::uint32_t partitionNumber = 0;
};

// ---------------------------------------------------------------- version

enum ProductType : std::uint8_t {
    kProductWorkstation = 1,
    kProductDomainController = 2,
    kProductServer = 3,
};
struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    ProductType productType = kProductWorkstation;
};
// Result of asking whether the user belongs to the administrators group.
enum class Membership {
    kMember,
    kNotMember,
    kUnknown,  // the question could not be asked (library, function or call failed)
};

// ---------------------------------------------------------------- HID

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};
struct HidCaps {
    std::uint16_t inputReportByteLength = 0;  // including the report ID byte
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
};
// One HID report transfer. A transfer that times out is cancelled by the
// backend before the call returns, so the caller's buffer is free again.
struct HidTransfer {
    std::uint32_t error = kErrorSuccess;  // kErrorSemTimeout / kErrorWaitTimeout on time-out
    std::size_t transferred = 0;
};

// ---------------------------------------------------------------- USB

struct UsbHostController {
    std::string devicePath;  // path to open the controller with
    std::string driverKey;
    bool byHcdNumber = false;  // found by its "HCDn" name rather than its device interface
};
struct UsbNodeInformation {
    std::uint8_t numberOfPorts = 0;
    bool busPowered = false;
};
enum UsbSpeed : std::uint8_t { kUsbLowSpeed = 0, kUsbFullSpeed = 1, kUsbHighSpeed = 2 };
struct UsbPipe {
    std::uint8_t endpointAddress = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};
struct UsbConnectionInformation {
    std::uint32_t connectionIndex = 0;
    std::uint8_t deviceDescriptor[18] = {};
    std::uint8_t currentConfigurationValue = 0;
    UsbSpeed speed = kUsbFullSpeed;
    bool deviceIsHub = false;
    std::uint16_t deviceAddress = 0;
    bool connected = false;
    std::vector<UsbPipe> pipes;
};
// The setup packet of a descriptor request sent through a hub port.
struct UsbSetupPacket {
    std::uint8_t bmRequest = 0x80;
    std::uint8_t bRequest = 6;  // GET_DESCRIPTOR
    std::uint16_t wValue = 0;   // descriptor type << 8 | index
    std::uint16_t wIndex = 0;   // language
    std::uint16_t wLength = 0;
};

// ---------------------------------------------------------------- storage interfaces

enum class StorageClass { kCdrom, kDisk };
struct StorageInterface {
    std::string interfacePath;   // its third '#'-separated part reads "SERIAL&LUN"
    std::string parentDeviceId;  // the parent USB device, "...VID_xxxx&PID_yyyy..."
};

// ---------------------------------------------------------------- windows and tools

struct TopLevelWindow {
    std::uint64_t id = 0;
    std::string title;
};
struct ToolRun {
    std::uint32_t error = kErrorSuccess;  // 0 when the tool ran
    std::uint32_t exitCode = 0;
};

enum class WaitResult { kSignaled, kAbandoned, kTimeout, kFailed };
// A time-out that never runs out (WaitForMutex, WaitForEvent).
inline constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;

// ---------------------------------------------------------------- the interface

class Platform {
public:
    virtual ~Platform() = default;

    // Volumes. OpenVolume opens "\\.\X:" with one access/flags combination.
    virtual Handle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                              std::uint32_t* error) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    virtual bool LockVolume(Handle volume) = 0;
    virtual bool UnlockVolume(Handle volume) = 0;
    virtual bool DismountVolume(Handle volume) = 0;
    // Returns 0 when the request reached the device (its status is in the block),
    // else the platform error code.
    virtual std::uint32_t ScsiPassThrough(Handle volume, ScsiPassThroughRequest& request) = 0;
    virtual std::uint32_t GetStorageDeviceNumber(Handle volume, StorageDeviceNumber* out) = 0;

    // Logical drives: bit 0 is A:, bit 25 is Z:.
    virtual std::uint32_t GetLogicalDrives() = 0;
    virtual DriveType GetDriveType(char letter) = 0;
    // Free space of the volume "X:\"; 0 or an error code.
    virtual std::uint32_t GetDiskFreeSpace(char letter, DiskFreeSpace* out) = 0;
    // "E:/dir/file" (or "E:\dir\file") to the path where that file really lives.
    virtual std::optional<std::filesystem::path> ResolveDrivePath(std::string_view drivePath) = 0;
    // The drive letter whose volume holds this real path, if any.
    virtual std::optional<char> DriveLetterOfPath(const std::filesystem::path& path) = 0;

    // Version and privilege.
    virtual bool GetVersionEx(OsVersion* out) = 0;
    virtual Membership IsAdministratorMember() = 0;

    // HID devices.
    virtual std::vector<std::string> EnumerateHidInterfaces();
    virtual Handle OpenHid(const std::string& path, std::uint32_t* error);
    virtual bool HidGetAttributes(Handle hid, HidAttributes* out);
    virtual bool HidGetSerialNumberString(Handle hid, std::u16string* out);
    virtual bool HidGetIndexedString(Handle hid, std::uint32_t index, std::u16string* out);
    virtual bool HidGetCaps(Handle hid, HidCaps* out);
    virtual bool HidSetNumInputBuffers(Handle hid, std::uint32_t count);
    virtual HidTransfer HidWrite(Handle hid, const std::uint8_t* report, std::size_t length,
                                 std::uint32_t timeoutMs);
    virtual HidTransfer HidRead(Handle hid, std::uint8_t* report, std::size_t length,
                                std::uint32_t timeoutMs);

    // USB host controllers, hubs and ports.
    virtual std::vector<UsbHostController> EnumerateUsbHostControllers();
    virtual std::optional<std::string> GetRootHubName(const std::string& controllerPath);
    virtual Handle OpenUsbHub(const std::string& hubName, std::uint32_t* error);
    virtual bool GetUsbNodeInformation(Handle hub, UsbNodeInformation* out);
    virtual bool GetUsbConnectionInformation(Handle hub, std::uint32_t port,
                                             UsbConnectionInformation* out);
    virtual std::optional<std::string> GetUsbExternalHubName(Handle hub, std::uint32_t port);
    // Sends the setup packet to the device on the port; returns the bytes received.
    virtual std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        Handle hub, std::uint32_t port, const UsbSetupPacket& setup);

    // Storage device interfaces of a class, with their parent USB identities.
    virtual std::vector<StorageInterface> EnumerateStorageInterfaces(StorageClass cls);
    virtual Handle OpenStorageInterface(const std::string& interfacePath, std::uint32_t* error);

    // Named kernel objects, shared across processes.
    virtual Handle CreateNamedMutex(const std::string& name) = 0;
    virtual WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) = 0;
    virtual bool ReleaseMutex(Handle mutex) = 0;
    virtual Handle CreateEvent(const std::string& name, bool manualReset, bool initialState);
    virtual bool SetEvent(Handle event);
    virtual bool ResetEvent(Handle event);
    virtual WaitResult WaitForEvent(Handle event, std::uint32_t timeoutMs);

    // Blocks the calling thread for the full time (scaled on the simulated machine).
    virtual void Sleep(std::uint32_t ms) = 0;

    // Runs a system tool with its window hidden and waits for it to end.
    virtual ToolRun RunHiddenAndWait(const std::string& commandLine);

    // Tells the desktop's file views that the volume of `letter` changed (directory
    // and every other event), so that they show a reformatted volume anew. A desktop
    // without such views ignores it.
    virtual void NotifyVolumeChanged(char letter);

    // Top-level windows of the desktop, and the request to close one.
    virtual std::vector<TopLevelWindow> EnumerateTopLevelWindows();
    virtual bool RequestCloseWindow(std::uint64_t id);

    // Device arrivals and removals. The callback runs on a platform thread;
    // the token given back cancels the subscription. A notice that covers both
    // (a device left and another came) counts as a removal.
    enum class DeviceChange { kArrival, kRemoval };
    using DeviceChangeCallback = std::function<void(DeviceChange)>;
    virtual int SubscribeDeviceChanges(DeviceChangeCallback callback);
    virtual void UnsubscribeDeviceChanges(int token);

    // The debugger output channel.
    virtual void DebugOutput(std::u16string_view text) = 0;
};

// The backend of this process, chosen at the first call: the simulated machine
// when the environment variable SVA_SIM names a machine directory, otherwise the
// native backend. Defined in Backends.cpp, the one file that knows the backends.
Platform& Get();

// What keeps the simulated machine SVA_SIM names from being used as it is (no
// machine there, a machine file that cannot be read, its lock that cannot be
// opened), or nothing; nothing too when SVA_SIM is not set. Programs say it on
// standard error, where the drives would otherwise just seem to be missing.
std::optional<std::string> BackendProblem();

// Gives /dev/null to each of descriptors 0 to 2 that is closed, so that no file
// the program opens later becomes its standard input, output or error (a lock
// file read as a password, an error written into machine state). Every program
// calls it first in main().
void OpenClosedStandardStreams();

// Tests: make the simulated machine in `machineDir` (or any backend) the one
// Get() returns from now on.
void UseSimulatedMachine(const std::filesystem::path& machineDir);
void Install(std::unique_ptr<Platform> backend);

}  // namespace platform
