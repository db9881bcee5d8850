// A umockdev testbed that shows our drives to the native backend.
//
// It builds the sysfs tree a USB mass-storage drive has on Linux (USB device →
// interface → SCSI host/target/device → disk + partitions, sg node), answers
// SG_IO on the unit's sg and disk nodes with a command handler — normally the
// project's emulated drive on a simulated machine (MachineDrives) — and sends
// uevents. Every process that inherits LD_PRELOAD and UMOCKDEV_DIR sees the
// same devices, so `sva` run as a child talks to the drive of the test.
//
// Handlers run on the testbed's own thread; the test needs no main loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatedDrive.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace umockdev_harness {

// The preload library a child process needs in LD_PRELOAD.
inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// Answers one command on a unit: 0 and the result, or a platform error when the
// command never completed (1167: the drive left; 121: time-out; others: I/O
// error). `direction` 0 host to device, 1 device to host, 2 none.
using CommandHandler = std::function<std::uint32_t(
    const std::string& serial, int lun, const std::uint8_t cdb[12], int direction,
    std::uint8_t* data, std::uint32_t length, emu::CommandResult* result)>;

struct UnitSpec {
    int lun = 0;
    int partitions = 1;  // of a disk unit
    // Left empty: read from the unit's INQUIRY answer, as the kernel does.
    std::optional<bool> cdrom;
    std::optional<bool> removable;
    std::string vendor;
    std::string model;
};

struct DriveSpec {
    std::string serial;
    std::uint16_t vendorId = 0x1234;
    std::uint16_t productId = 0x5678;
    std::vector<UnitSpec> units;
    int port = 0;  // root-hub port; 0: the next free one
    // Elsewhere on the bus: the device's sysfs name ("1-3.2") and its parent's
    // syspath (an external hub); empty: port `port` of the root hub usb1.
    std::string usbName;
    std::string parentSyspath;
    int devnum = 0;  // 0: port + 1
};

// A drive of ours (VID 1234, PID 5678) with one disk unit per LUN given.
DriveSpec MakeSpec(const std::string& serial, const std::vector<int>& luns);

struct AddedUnit {
    int lun = 0;
    std::string scsiSyspath;
    std::string sgNode;
    std::string diskNode;
    std::vector<std::string> partitions;
};
struct AddedDrive {
    std::string serial;
    std::string usbSyspath;
    std::string interfaceSyspath;
    int busnum = 1;
    int devnum = 0;
    std::string usbfsNode;  // /dev/bus/usb/001/DDD
    std::vector<AddedUnit> units;
};

// What the next SG_IO on a node does instead of reaching the drive.
struct SgFailure {
    int error = 0;                 // errno of the ioctl itself
    std::uint16_t hostStatus = 0;  // or these in the completed header
    std::uint16_t driverStatus = 0;
    std::uint8_t status = 0;          // SCSI status
    std::vector<std::uint8_t> sense;  // written to the sense buffer
};

class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    UMockdevTestbed* Raw() const { return testbed_; }
    std::filesystem::path RootDir() const;

    void SetCommandHandler(CommandHandler handler);

    // Adds a drive with its units, answering SG_IO on their nodes.
    const AddedDrive& AddDrive(const DriveSpec& spec);
    // A USB stick that is not ours: one disk unit with this product identification,
    // in `port` of the root hub (0: the next free one).
    const AddedDrive& AddForeignStick(const std::string& serial, const std::string& model,
                                      int port = 0);
    // Sends "remove" for the drive and its children, then takes them away.
    void RemoveDrive(const std::string& serial);
    std::optional<AddedDrive> Drive(const std::string& serial) const;
    // The kernel's view of a disk unit's medium: its partitions taken away (as
    // during a re-read of the partition table) and its size in sectors (0: no
    // medium, as after a logout).
    void DropPartitions(const AddedUnit& unit, std::uint64_t sectors);

    void Uevent(const std::string& syspath, const std::string& action);
    // Device records in umockdev's text form (for devices this class does not build).
    void AddRecords(const std::string& records);
    // Answers ioctl/read/write on a node with a handler (the testbed keeps a reference).
    void Attach(const std::string& node, UMockdevIoctlBase* handler);

    void FailNextSgIo(const std::string& node, SgFailure failure);
    // SG_IO calls that reached the testbed, all nodes together.
    std::uint64_t SgIoCount() const;

private:
    struct Node {
        std::string serial;
        int lun = 0;
    };
    static int OnIoctl(UMockdevIoctlBase* base, void* client, void* self);
    int HandleSgIo(void* client);
    std::uint32_t Run(const std::string& serial, int lun, const std::uint8_t cdb[12], int direction,
                      std::uint8_t* data, std::uint32_t length, emu::CommandResult* result);
    const AddedDrive& Build(const DriveSpec& spec, bool askDrive);

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* sgHandler_ = nullptr;
    mutable std::mutex mutex_;
    CommandHandler handler_;
    std::map<std::string, Node> nodes_;  // sg and disk nodes
    std::map<std::string, SgFailure> failures_;
    std::map<std::string, std::unique_ptr<AddedDrive>> drives_;
    std::uint64_t sgIoCount_ = 0;
    int nextPort_ = 1;
    int nextSg_ = 1;
    int nextDisk_ = 0;
    int nextCdrom_ = 0;
};

// Writes the machine's letters of a drive's units into the user's letter map
// (LetterMap::DefaultFile()), as if the drive had been plugged in before.
void PresetLetters(const std::filesystem::path& machineDir, const std::string& serial);

// Command handling by the drives of a simulated machine, as the machine's own
// bus delivers them (state kept on the machine, faults and unplugs included).
class MachineDrives {
public:
    explicit MachineDrives(const std::filesystem::path& machineDir);
    ~MachineDrives();
    CommandHandler Handler();
    // The testbed description of every plugged drive of the machine: one unit per
    // unit of the drive, LUN = slot.
    std::vector<DriveSpec> Specs();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace umockdev_harness
