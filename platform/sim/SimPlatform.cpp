/*
 * Plays the operating system for a program on a simulated machine, answering calls about volumes,
 * storage interfaces, tools and windows from the machine's files. Commands to a drive meet in
 * RunCommand, which tries a read-only path on the cached state and otherwise works under the
 * machine lock, saving a changed state before it reports success. Volume handles remember the
 * drive's plug count, and calls that reach the drive compare it, so replugging makes them stale.
 * Mount ties a unit's boot sector to a host folder, on which path lookup, free space and the file
 * system tools build. Code that rewrites the machine's JSON files takes a Guard without the false
 * argument.
 */
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "hostio/HostFile.h"
#include "platform/DrivePath.h"
#include "platform/Text.h"
#include "platform/TimeScale.h"
#include "platform/sim/DeviceChangeWatch.h"
#include "platform/sim/FatBootSector.h"
#include "platform/sim/MachineJson.h"
#include "platform/sim/SimHidDevices.h"
#include "platform/sim/SimUsbBus.h"

namespace platform::sim {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::VolumeHandle;

// What a volume handle stands for. The fields up to deviceNumber are a snapshot taken by
// OpenVolume and stay fixed afterwards, so they are read without a lock. A plugCount that differs
// from the drive's current one means the drive was away since the open, and the handle no longer
// reaches it.
struct SimPlatform::Volume {
    std::string serial;
    int slot = 0;
    std::uint64_t plugCount = 0;
    bool io = true;  // opened with access rights (a handle without them only answers queries)
    emu::UnitKind kind = emu::UnitKind::kDisk;
    std::uint32_t deviceNumber = 0;

    // Guards lockFile, locked and dismounted, since threads can share one handle. LockVolume lets
    // go of the store's guard before it takes this mutex, so the two are not held together.
    std::mutex mutex;
    hostio::File lockFile;  // closed with the handle, which frees the volume lock
    bool locked = false;
    bool dismounted = false;
};

// A storage device interface opened by its path.
struct SimPlatform::OpenInterface {
    // Unlike a Volume this keeps no plug count: a query looks the serial up afresh, so the handle
    // answers again once the drive is back on the bus.
    std::string serial;
    int slot = 0;
};

// The result of Mount, held as copies so that callers can use it after Mount has released the
// machine.
struct SimPlatform::MountedVolume {
    std::string serial;
    std::string partition;
    FatVolume fat;
    fs::path folder;
};

namespace {

constexpr char kSystemLetter = 'C';
constexpr std::uint32_t kSectorSize = 512;

// Pads to four upper-case digits, as USB device ids are written: 0x1AB gives "01AB".
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Errors are ignored: a file that cannot be deleted stays, and the caller goes on with what is
// there. Removing the folder itself and making it again also covers the case that it did not
// exist.
void EmptyFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}

std::uint32_t InterfaceDeviceNumber(MachineStore& store, const SimPlatform::OpenInterface& opened,
                                    platform::StorageDeviceNumber* out) {
    if (out == nullptr) return platform::kErrorInvalidParameter;
    MachineStore::Guard guard(store, false);
    const DriveRecord* record = store.Drives().Find(opened.serial);
    if (record == nullptr || !record->plugged) return platform::kErrorDeviceNotConnected;
    // Stays an error unless the loop finds the slot, so a unit missing from the record is answered
    // like a missing drive and out is left untouched.
    std::uint32_t error = platform::kErrorDeviceNotConnected;
    for (const UnitRecord& unit : record->units) {
        if (unit.slot != opened.slot) continue;
        const bool cdrom = unit.kind == emu::UnitKind::kCdrom;
        out->deviceType = cdrom ? platform::kFileDeviceCdrom : platform::kFileDeviceDisk;
        out->deviceNumber = unit.deviceNumber;
        out->partitionNumber = 0;  // the interface is the whole device
        error = 0;
    }
    return error;
}

}  // namespace

bool IsMachineDirectory(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "machine.json", ec);
}

// The cast yields null when the active platform is not a simulated one, which callers can use as
// the test for it.
SimPlatform* Current() {
    return dynamic_cast<SimPlatform*>(&platform::Get());
}

// The lambdas and both device objects hold on to this object or its store, so it must stay at one
// address and outlive them. SimHidDevices receives *this as its DriveBus while construction is
// still under way, so its constructor must not run a command yet.
SimPlatform::SimPlatform(const fs::path& machineDir)
    : store_(machineDir),
      sync_({.fileOf = [this](const std::string& safeName) { return store_.MutexFile(safeName); },
             .waitOf = [this](std::uint32_t timeoutMs) { return ScaledTimeout(timeoutMs); }}),
      hid_(std::make_unique<SimHidDevices>(store_, *this)),
      usb_(std::make_unique<SimUsbBus>(store_)) {}

SimPlatform::~SimPlatform() {
    // The watch polls through a lambda that uses store_, so it is ended here, while the members
    // are still alive, and not left to the order of member destruction.
    std::lock_guard<std::mutex> lock(watchMutex_);
    watch_.reset();
}

platform::Hid& SimPlatform::hid() {
    return *hid_;
}

platform::UsbBus& SimPlatform::usb() {
    return *usb_;
}

// Counts the opens of this process alone, while counters.json adds up those of the whole machine.
// The three values are loaded one after another, so an open running at the same time may show in
// one of them and not yet in the next.
VolumeOpenCounters SimPlatform::OpenCounters() const {
    return {openAttempts_.load(), openFailures_.load(), opened_.load()};
}

void SimPlatform::ResetOpenCounters() {
    openAttempts_ = 0;
    openFailures_ = 0;
    opened_ = 0;
}

void SimPlatform::SetCommandObserver(CommandObserver observer) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(observer);
}

std::deque<std::u16string> SimPlatform::DebugLines() const {
    std::lock_guard<std::mutex> lock(debugMutex_);
    return debugLines_;
}

std::optional<std::string> SimPlatform::Problem() {
    MachineStore::Guard guard(store_, false);
    return store_.CheckAll();
}

// ---------------------------------------------------------------- commands

std::uint32_t SimPlatform::RunCommand(const std::string& serial, std::uint64_t plugCount, int slot,
                                      const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                                      std::uint32_t length, emu::Via via,
                                      emu::CommandResult* result) {
    CommandObserver observer;
    {
        // The observer is copied out and called without this mutex, so it may itself call
        // SetCommandObserver. A command already under way keeps the observer it started with.
        std::lock_guard<std::mutex> lock(observerMutex_);
        observer = observer_;
    }
    // The fast path answers only if RunReadOnly returns true. Otherwise its guard ends with this
    // block and the command starts over under the full guard, which also decides the error to
    // report.
    if (ReadOnlyCommand(cdb)) {
        MachineStore::Guard guard(store_, false);
        if (RunReadOnly(serial, plugCount, slot, cdb, direction, data, length, via, observer,
                        result)) {
            return result->platformError;
        }
    }
    MachineStore::Guard guard(store_);
    const DriveRecord* record = store_.Drives().Find(serial);
    // A drive unplugged and plugged in again since the handle was opened has a higher count and is
    // refused like an absent one, so that a stale handle cannot act on the newly powered drive.
    if (record == nullptr || !record->plugged || record->plugCount != plugCount) {
        return platform::kErrorDeviceNotConnected;
    }
    LoadedDrive* drive = store_.Drive(serial);
    if (drive == nullptr) return platform::kErrorIoDevice;

    // A drive that is already off the bus does not get the command. The flag is read again after
    // execution, because the command itself can make the drive leave.
    bool unplugged = drive->state.unplugged;
    if (!unplugged) {
        emu::EmulatedDrive emulated(drive->state, *drive->storage, TimeScale());
        if (observer) {
            emulated.SetObserver(
                [&observer, &serial](const emu::ReceivedCommand& c) { observer(serial, c); });
        }
        *result = emulated.Execute(slot, cdb, direction, data, length, via);
        unplugged = result->unplugged || drive->state.unplugged;
        // The command counter alone is a statistic, not worth a write per command.
        // A change the machine could not keep did not happen: the command fails and
        // the state on disk stays what the drive holds, so that what the host does
        // next (a format for a new layout) never disagrees with it.
        if (result->stateChanged && !store_.SaveDrive(serial)) {
            store_.ForgetDrive(serial);
            return platform::kErrorIoDevice;
        }
    }
    if (unplugged) {
        // The drive left the bus: its letters go with it.
        DriveTable table = store_.Drives();
        // Find cannot return null here: the same guard has been held since the serial was found
        // above.
        table.Find(serial)->plugged = false;
        ++table.generation;
        if (!store_.WriteDrives(table)) return platform::kErrorIoDevice;
        // The caller sees a lost device even if the command had run before the drive left, and the
        // raised generation lets subscribers of device changes notice it.
        return platform::kErrorDeviceNotConnected;
    }
    return result->platformError;
}

// Reads that leave the drive as it was (pages, identity, capacity, mode, data)
// while no fault, attention or unplug is pending.
bool SimPlatform::ReadOnlyCommand(const std::uint8_t cdb[12]) {
    // Opcode 0x06 carries a second code in byte 1, and only 0x05 there is a read; its other forms
    // fall to the locked path. So does an opcode not listed here, which keeps a new command
    // correct, if slower, until it is added.
    switch (cdb[0]) {
        case 0x06:
            return cdb[1] == 0x05;  // page read
        case 0x12:                  // INQUIRY
        case 0x25:                  // READ CAPACITY(10)
        case 0x28:                  // READ(10)
        case 0x5A:                  // MODE SENSE(10)
            return true;
        default:
            return false;
    }
}

// Runs a read-only command on the cached drive without the machine lock, when
// nothing on the machine changed since the cache was checked. Such a command
// takes the lock no more than a read of the drive's flash would: writers replace
// files whole, so the cache stays a consistent snapshot. False: take the
// locked path.
bool SimPlatform::RunReadOnly(const std::string& serial, std::uint64_t plugCount, int slot,
                              const std::uint8_t cdb[12], int direction, std::uint8_t* data,
                              std::uint32_t length, emu::Via via, const CommandObserver& observer,
                              emu::CommandResult* result) {
    // The checks of RunCommand are repeated on the unlocked view, but a mismatch returns false and
    // no error: the view may be out of date, and the locked path looks again.
    const DriveRecord* record = store_.Drives().Find(serial);
    if (record == nullptr || !record->plugged || record->plugCount != plugCount) return false;
    LoadedDrive* drive = store_.CurrentDrive(serial);
    if (drive == nullptr) return false;
    const emu::DriveState& state = drive->state;
    // A pending fault, attention or unplug is used up or acted on by the next command, which
    // changes the drive, so even a plain read must then go through the path that saves.
    if (state.unplugged || !state.faults.empty() || !state.pendingAttention.empty()) return false;

    emu::EmulatedDrive emulated(drive->state, *drive->storage, TimeScale());
    if (observer) {
        emulated.SetObserver(
            [&observer, &serial](const emu::ReceivedCommand& c) { observer(serial, c); });
    }
    *result = emulated.Execute(slot, cdb, direction, data, length, via);
    // Never expected; if the drive did change, what changed is not ours to keep.
    if (result->stateChanged) store_.ForgetDrive(serial);
    return true;
}

std::uint32_t SimPlatform::ScsiPassThrough(VolumeHandle handle,
                                           platform::ScsiPassThroughRequest& request) {
    // The shared pointer keeps the Volume alive for this call even if another thread closes the
    // handle meanwhile.
    auto volume = volumes_.Get(handle);
    if (!volume) return platform::kErrorInvalidHandle;
    if (!volume->io) return platform::kErrorAccessDenied;
    auto& sptd = request.sptd;
    // Lengths of 1 to 16 are accepted, but the drive takes 12 bytes: a 6-byte CDB arrives with six
    // zeros behind it, and of a 16-byte one the last four are dropped.
    if (sptd.DataIn > platform::kNoData || sptd.CdbLength == 0 || sptd.CdbLength > 16) {
        return platform::kErrorInvalidParameter;
    }
    // Without a data phase the caller's length is ignored, so a stale value there does not ask for
    // a buffer.
    const std::uint32_t length = sptd.DataIn == platform::kNoData ? 0 : sptd.DataTransferLength;
    if (length != 0 && sptd.DataBuffer == nullptr) return platform::kErrorInvalidParameter;
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, sptd.Cdb, std::min<std::size_t>(sptd.CdbLength, sizeof cdb));

    emu::CommandResult result;
    const std::uint32_t error = RunCommand(volume->serial, volume->plugCount, volume->slot, cdb,
                                           sptd.DataIn, static_cast<std::uint8_t*>(sptd.DataBuffer),
                                           length, emu::Via::kPassThrough, &result);
    if (error != 0) return error;
    // A command the drive rejects still returns 0 here: the transport worked, and the outcome is
    // in ScsiStatus. DataTransferLength is overwritten with the bytes that really moved.
    sptd.ScsiStatus = result.status;
    sptd.DataTransferLength = result.transferred;
    // Status 2 is CHECK CONDITION, the one for which sense data is handed over. The copy is cut to
    // the smallest of the length the caller asked for, the request's field and the drive's sense
    // data.
    if (result.status == 2) {
        const std::size_t n = std::min({static_cast<std::size_t>(sptd.SenseInfoLength),
                                        sizeof request.sense, result.sense.size()});
        std::memcpy(request.sense, result.sense.data(), n);
    }
    return 0;
}

// ---------------------------------------------------------------- volumes

void SimPlatform::CountFailedOpen() {
    // The file is shared by the processes on the machine, so reading, adding and writing happen
    // under one full guard; otherwise two failures at once could count as one.
    ++openFailures_;
    MachineStore::Guard guard(store_);
    json counters = store_.ReadJson("counters.json", json::object());
    if (!counters.is_object()) counters = json::object();
    counters["failedVolumeOpens"] = ValueOr(counters, "failedVolumeOpens", 0ull) + 1;
    store_.WriteJson("counters.json", counters);
}

VolumeHandle SimPlatform::OpenVolume(char letter, std::uint32_t access, std::uint32_t,
                                     std::uint32_t* error) {
    ++openAttempts_;
    letter = Upper(letter);
    std::uint32_t failure = 0;
    auto volume = std::make_shared<Volume>();
    {
        MachineStore::Guard guard(store_, false);
        // The system letter C fails here with file not found, since AddDrive gives drives letters
        // from D to Z. Without administrator rights a handle opened with access 0 is still
        // granted, but it has io false and answers queries only.
        const auto settings = store_.Settings();
        const auto [record, unit] = store_.Drives().FindLetter(letter);
        if (!settings || record == nullptr) {
            failure = platform::kErrorFileNotFound;
        } else if (!settings->administrator && access != 0) {
            failure = platform::kErrorAccessDenied;  // pass-through needs administrator rights
        } else {
            volume->serial = record->serial;
            volume->slot = unit->slot;
            volume->plugCount = record->plugCount;
            volume->io = access != 0;
            volume->kind = unit->kind;
            volume->deviceNumber = unit->deviceNumber;
        }
    }
    // Handled after the block above, because CountFailedOpen takes a guard of its own, and a full
    // one.
    if (failure != 0) {
        CountFailedOpen();
        if (error) *error = failure;
        return {};
    }
    ++opened_;
    if (error) *error = 0;
    return volumes_.Add(std::move(volume));
}

bool SimPlatform::CloseVolume(VolumeHandle handle) {
    // Volumes and storage interfaces share one handle type, so a handle not found in the first
    // table is tried in the second. The lock file of a volume closes when the last user of the
    // Volume lets go, which can be a call still running in another thread.
    return volumes_.Remove(handle) != nullptr || interfaces_.Remove(handle) != nullptr;
}

bool SimPlatform::LockVolume(VolumeHandle handle) {
    auto volume = volumes_.Get(handle);
    if (!volume || !volume->io) return false;
    {
        MachineStore::Guard guard(store_, false);
        const DriveRecord* record = store_.Drives().Find(volume->serial);
        if (record == nullptr || !record->plugged || record->plugCount != volume->plugCount) {
            return false;
        }
        const LoadedDrive* drive = store_.Drive(volume->serial);
        // volumeLocksRefused in the drive's state makes locking fail on request, for playing a
        // volume that is in use.
        if (drive == nullptr || drive->state.volumeLocksRefused) return false;
    }
    std::lock_guard<std::mutex> lock(volume->mutex);
    // Locking twice through one handle succeeds without a second file lock, so a single
    // UnlockVolume releases it.
    if (volume->locked) return true;
    // The file is opened at the first lock and kept open across unlocks, so a later lock through
    // the same handle reuses it.
    if (!volume->lockFile.ok()) {
        const fs::path file = store_.VolumeLockFile(volume->serial, volume->slot);
        volume->lockFile = hostio::File(file, hostio::OpenMode::kCreate);
        if (!volume->lockFile.ok()) return false;
    }
    // Does not wait: if another handle or process holds the lock, the caller gets false and may
    // try again.
    if (!volume->lockFile.TryLock()) return false;
    volume->locked = true;
    return true;
}

bool SimPlatform::UnlockVolume(VolumeHandle handle) {
    auto volume = volumes_.Get(handle);
    if (!volume) return false;
    std::lock_guard<std::mutex> lock(volume->mutex);
    if (!volume->locked) return false;
    volume->lockFile.Unlock();
    volume->locked = false;
    // Releasing the lock ends the dismount too, so a handle that locks again must dismount again.
    volume->dismounted = false;
    return true;
}

bool SimPlatform::DismountVolume(VolumeHandle handle) {
    auto volume = volumes_.Get(handle);
    if (!volume) return false;
    std::lock_guard<std::mutex> lock(volume->mutex);
    // Dismounting needs the lock taken through this same handle. It sets a flag and leaves the
    // files in the volume's folder alone.
    if (!volume->locked) return false;
    volume->dismounted = true;
    return true;
}

std::uint32_t SimPlatform::GetStorageDeviceNumber(VolumeHandle handle,
                                                  platform::StorageDeviceNumber* out) {
    auto volume = volumes_.Get(handle);
    if (!volume) {
        const auto opened = interfaces_.Get(handle);  // a storage device interface?
        return opened ? InterfaceDeviceNumber(store_, *opened, out) : platform::kErrorInvalidHandle;
    }
    if (out == nullptr) return platform::kErrorInvalidParameter;
    {
        MachineStore::Guard guard(store_, false);
        const DriveRecord* record = store_.Drives().Find(volume->serial);
        if (record == nullptr || !record->plugged || record->plugCount != volume->plugCount) {
            return platform::kErrorDeviceNotConnected;
        }
    }
    const bool cdrom = volume->kind == emu::UnitKind::kCdrom;
    out->deviceType = cdrom ? platform::kFileDeviceCdrom : platform::kFileDeviceDisk;
    out->deviceNumber = volume->deviceNumber;
    out->partitionNumber = cdrom ? 0 : 1;  // the volume lies in the disk's first partition
    return 0;
}

std::uint32_t SimPlatform::GetLogicalDrives() {
    MachineStore::Guard guard(store_, false);
    if (!store_.Settings()) return 0;
    // Bit 0 stands for A, so C alone gives 4, and a plugged unit on E adds 16 for a mask of 20.
    // Units of unplugged drives keep their letters in the table but set no bit.
    std::uint32_t mask = 1u << (kSystemLetter - 'A');
    for (const auto& drive : store_.Drives().drives) {
        if (!drive.plugged) continue;
        for (const auto& unit : drive.units)
            if (unit.letter >= 'A' && unit.letter <= 'Z') mask |= 1u << (unit.letter - 'A');
    }
    return mask;
}

platform::DriveType SimPlatform::GetDriveType(char letter) {
    letter = Upper(letter);
    MachineStore::Guard guard(store_, false);
    if (!store_.Settings()) return platform::kDriveNoRootDir;
    if (letter == kSystemLetter) return platform::kDriveFixed;
    const auto [record, unit] = store_.Drives().FindLetter(letter);
    if (unit == nullptr) return platform::kDriveNoRootDir;
    return unit->kind == emu::UnitKind::kCdrom ? platform::kDriveCdrom : platform::kDriveRemovable;
}

// What the system sees when it mounts the volume on a letter: the FAT file
// system of the unit's partition (or of the first partition of a partition table
// there). A boot sector with another volume identity than the one mounted last
// time means the unit was reformatted, so the folder of its files starts empty.
std::uint32_t SimPlatform::Mount(char letter, MountedVolume* out) {
    // A full guard, because mounting can empty the folder and rewrite its record, and two
    // processes mounting at once must not both do so.
    MachineStore::Guard guard(store_);
    const auto [record, unit] = store_.Drives().FindLetter(letter);
    if (unit == nullptr) return platform::kErrorFileNotFound;
    const std::string serial = record->serial;
    const int slot = unit->slot;
    LoadedDrive* drive = store_.Drive(serial);
    if (drive == nullptr || drive->state.unplugged) return platform::kErrorNotReady;
    emu::EmulatedDrive emulated(drive->state, *drive->storage, TimeScale());
    const auto views = emulated.Units();
    auto view = std::find_if(views.begin(), views.end(),
                             [slot](const emu::UnitView& v) { return v.slot == slot; });
    // Covers a unit the drive does not show at present as well as one that is shown without being
    // ready.
    if (view == views.end() || !view->ready) return platform::kErrorNotReady;

    std::uint8_t sector[kSectorSize];
    if (!drive->storage->Read(view->firstSector, 1, sector)) return platform::kErrorNotReady;
    auto fat = ParseFatBootSector(sector);
    if (!fat) {
        // No FAT boot sector at the start of the unit, so sector 0 is tried as a partition table.
        // The start it gives counts from the unit: with the unit at sector 1000 of the flash and a
        // start of 63, sector 1063 is read. A start beyond the unit is refused, as it would reach
        // into another area of the flash.
        const auto start = FirstPartitionStart(sector);
        if (!start || *start >= view->sectorCount ||
            !drive->storage->Read(view->firstSector + *start, 1, sector)) {
            return platform::kErrorNotReady;
        }
        fat = ParseFatBootSector(sector);
    }
    if (!fat) return platform::kErrorNotReady;

    out->serial = serial;
    out->partition = view->partition;
    out->fat = *fat;
    out->folder = store_.VolumeFolder(serial, view->partition);
    std::ostringstream identity;
    // Volume id in hex, sector count and FAT width in decimal: id 0x1234ABCD with 1000000 sectors
    // and FAT32 gives "1234abcd:1000000:32". A format that changes one of the three is taken for a
    // new volume.
    identity << std::hex << fat->volumeId << ':' << std::dec << fat->totalSectors << ':'
             << fat->fatBits;
    fs::path recordFile = out->folder;
    // Appends to the name, so the record lies beside the folder, as in secure and secure.json, and
    // outlives EmptyFolder.
    recordFile += ".json";
    json mounted = store_.ReadJson(recordFile, json::object());
    std::error_code ec;
    if (!mounted.is_object() || ValueOr(mounted, "identity", std::string()) != identity.str()) {
        EmptyFolder(out->folder);
        mounted = {{"identity", identity.str()},
                   {"fileSystem", "FAT" + std::to_string(fat->fatBits)}};
        store_.WriteJson(recordFile, mounted);
    } else if (!fs::is_directory(out->folder, ec)) {
        // The same volume as before, with its folder gone: the folder is made again and the record
        // kept, so a file system noted there by a tool is not lost.
        fs::create_directories(out->folder, ec);
    }
    return 0;
}

std::uint32_t SimPlatform::GetDiskFreeSpace(char letter, platform::DiskFreeSpace* out) {
    if (out == nullptr) return platform::kErrorInvalidParameter;
    letter = Upper(letter);
    if (letter == kSystemLetter) {
        // The figures below multiply out as 8 * 512 = 4096 bytes per cluster, times 26214400
        // clusters in total, which is 100 GiB.
        if (!IsMachineDirectory(store_.Dir())) return platform::kErrorFileNotFound;
        *out = {8, kSectorSize, 13107200, 26214400};  // a 100 GiB system disk, half free
        return 0;
    }
    MountedVolume volume;
    // Mounting has an effect of its own: asking for the free space of a reformatted unit empties
    // its folder.
    if (const auto error = Mount(letter, &volume); error != 0) return error;
    out->bytesPerSector = volume.fat.bytesPerSector;
    out->sectorsPerCluster = volume.fat.sectorsPerCluster;
    out->totalClusters = volume.fat.totalClusters;
    // The simulated file system does not track allocation: it reports every cluster free.
    out->freeClusters = volume.fat.totalClusters;
    return 0;
}

// Turns a drive path into the host path that stands for it. The result is empty for a path that
// does not parse or a letter that does not mount; whether the file itself exists is not checked.
std::optional<fs::path> SimPlatform::ResolveDrivePath(std::string_view drivePath) {
    const auto parsed = ParseDrivePath(drivePath);
    if (!parsed) return std::nullopt;
    fs::path folder;
    if (parsed->letter == kSystemLetter) {
        if (!IsMachineDirectory(store_.Dir())) return std::nullopt;
        folder = store_.SystemVolumeFolder();
        std::error_code ec;
        fs::create_directories(folder, ec);
    } else {
        MountedVolume volume;
        if (Mount(parsed->letter, &volume) != 0) return std::nullopt;
        folder = volume.folder;
    }
    for (const auto& part : parsed->components) folder /= part;
    return folder;
}

// The reverse of ResolveDrivePath. It does not call Mount, so it empties no folder, and it goes by
// the partitions the units show now: a path inside the folder of a partition not currently shown
// has no letter.
std::optional<char> SimPlatform::DriveLetterOfPath(const fs::path& path) {
    const fs::path target = Normalised(path);
    if (Inside(target, Normalised(store_.SystemVolumeFolder()))) return kSystemLetter;
    MachineStore::Guard guard(store_, false);
    for (const auto& record : store_.Drives().drives) {
        if (!record.plugged) continue;
        LoadedDrive* drive = store_.Drive(record.serial);
        if (drive == nullptr) continue;
        emu::EmulatedDrive emulated(drive->state, *drive->storage, TimeScale());
        for (const auto& view : emulated.Units()) {
            for (const auto& unit : record.units) {
                if (unit.slot != view.slot) continue;
                if (Inside(target, Normalised(store_.VolumeFolder(record.serial, view.partition))))
                    return unit.letter;
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- storage interfaces

std::vector<platform::StorageInterface> SimPlatform::EnumerateStorageInterfaces(
    platform::StorageClass cls) {
    std::vector<platform::StorageInterface> out;
    const bool cdrom = cls == platform::StorageClass::kCdrom;
    MachineStore::Guard guard(store_, false);
    if (!store_.IsMachine()) return out;
    for (const DriveRecord& record : store_.Drives().drives) {
        if (!record.plugged) continue;
        const LoadedDrive* drive = store_.Drive(record.serial);
        if (drive == nullptr || drive->state.unplugged) continue;
        const auto& c = drive->state.config;
        const bool hidIdentity = drive->state.hidIdentity;
        // A drive showing its HID identity is on the bus under other ids, and the parent id built
        // below has to carry the ones in force.
        const std::uint16_t vid = hidIdentity ? emu::HidVendorId(c) : c.vendorId;
        const std::uint16_t pid = hidIdentity ? emu::HidProductId(c) : c.productId;
        for (const UnitRecord& unit : record.units) {
            if ((unit.kind == emu::UnitKind::kCdrom) != cdrom) continue;
            platform::StorageInterface i;
            // Serial and slot form the third '#'-separated part, for example "ABC-1&2" for slot 2.
            // OpenStorageInterface takes it apart again, so both must change together.
            i.interfacePath = std::string("\\\\?\\usbstor#") + (cdrom ? "cdrom" : "disk") +
                              "&ven_strongbx&prod_secure_drive#" + record.serial + "&" +
                              std::to_string(unit.slot) + "#" +
                              (cdrom ? "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"
                                     : "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
            i.parentDeviceId = "USB\\VID_" + Hex4(vid) + "&PID_" + Hex4(pid) + "\\" + record.serial;
            out.push_back(std::move(i));
        }
    }
    return out;
}

VolumeHandle SimPlatform::OpenStorageInterface(const std::string& path, std::uint32_t* error) {
    // A path is accepted only if it equals one listed at this moment, so an unplugged drive cannot
    // be opened and the parsing below meets just strings built by EnumerateStorageInterfaces.
    for (const auto cls : {platform::StorageClass::kCdrom, platform::StorageClass::kDisk}) {
        for (const auto& i : EnumerateStorageInterfaces(cls)) {
            if (i.interfacePath != path) continue;
            // Despite its name this is the position of the second '#'; the part wanted lies
            // between it and the next one. From "ABC-1&2" the last '&' splits off serial ABC-1 and
            // slot 2.
            const auto third = path.find('#', path.find('#') + 1);
            const std::string part = path.substr(third + 1, path.find('#', third + 1) - third - 1);
            const auto amp = part.rfind('&');
            auto opened = std::make_shared<OpenInterface>();
            opened->serial = part.substr(0, amp);
            opened->slot = std::stoi(part.substr(amp + 1));
            if (error) *error = 0;
            return interfaces_.Add(std::move(opened));
        }
    }
    if (error) *error = platform::kErrorFileNotFound;
    return {};
}

// ---------------------------------------------------------------- system

// The machine runs a workstation edition of XP (5.1), 7 (6.1) or 10 (10.0).
// XP's format tool cannot make NTFS on removable volumes; on every workstation
// of major version 6, 7 as well as Vista, group membership says nothing about
// the rights of the process.
std::optional<platform::SystemFacts> SimPlatform::Facts() {
    MachineStore::Guard guard(store_, false);
    const auto settings = store_.Settings();
    if (!settings) return std::nullopt;
    platform::SystemFacts facts;
    switch (settings->os) {
        case Os::kXp:
            facts.convertsToNtfsInPlace = true;
            break;
        case Os::kWin7:
            facts.membershipUnreliable = true;
            break;
        case Os::kWin10:
            break;
    }
    return facts;
}

platform::Membership SimPlatform::IsAdministratorMember() {
    MachineStore::Guard guard(store_, false);
    const auto settings = store_.Settings();
    // Settings that cannot be read give no answer either way, which differs from a plain no.
    if (!settings) return platform::Membership::kUnknown;
    return settings->administrator ? platform::Membership::kMember
                                   : platform::Membership::kNotMember;
}

// The log already reaches standard output; the channel keeps its last lines
// for tests that want to see it.
void SimPlatform::DebugOutput(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(debugMutex_);
    debugLines_.emplace_back(text);
    while (debugLines_.size() > 256) debugLines_.pop_front();
}

// ---------------------------------------------------------------- waits and pauses

// Waits on the simulated machine are scaled like pauses, but not below the
// shortest wait that lets another side hand over.
std::uint32_t SimPlatform::ScaledTimeout(std::uint32_t timeoutMs) const {
    if (timeoutMs == platform::kInfiniteWait) return timeoutMs;
    // Scaled counts in microseconds, hence the division. Suppose times shrink to a hundredth and
    // the shortest wait is 50 ms: 10000 ms becomes 100, 1000 ms would become 10 and is raised to
    // 50, and 20 ms stays 20, since the floor does not exceed what was asked.
    const auto scaled = static_cast<std::uint32_t>(Scaled(timeoutMs).count() / 1000);
    return std::max(scaled, std::min<std::uint32_t>(timeoutMs, shortestScaledWaitMs_));
}

void SimPlatform::Sleep(std::uint32_t ms) {
    platform::ScaledSleep(ms);
}

// ---------------------------------------------------------------- tools and windows

// The command lines are those the system's own tools take, so that the tools
// record reads as what would have run.
platform::ToolRun SimPlatform::FormatNtfs(char letter, std::string_view label) {
    return RunFileSystemTool(true, letter,
                             "format " + std::string(1, letter) + ": /v:" + std::string(label) +
                                 " /X /Q /A:64K /FS:NTFS /backup");
}

platform::ToolRun SimPlatform::ConvertToNtfs(char letter) {
    // Passing false keeps the files in the volume's folder, as an in-place conversion does;
    // FormatNtfs passes true and has them deleted.
    return RunFileSystemTool(false, letter, "convert " + std::string(1, letter) + ": /X /FS:NTFS");
}

platform::ToolRun SimPlatform::RunFileSystemTool(bool format, char letter,
                                                 const std::string& commandLine) {
    platform::ToolRun run;
    std::string effect;
    MountedVolume volume;
    letter = Upper(letter);
    // Mount takes and releases its own guard before the one below is taken. A letter that does not
    // mount is still entered in tools.json, with exit code 1.
    if (letter == kSystemLetter || Mount(letter, &volume) != 0) {
        run.exitCode = 1;
        effect = "no mounted volume";
    } else {
        MachineStore::Guard guard(store_);
        if (format) EmptyFolder(volume.folder);
        fs::path recordFile = volume.folder;
        recordFile += ".json";
        json mounted = store_.ReadJson(recordFile, json::object());
        if (!mounted.is_object()) mounted = json::object();
        // Only the record changes; the boot sector in the flash keeps its FAT identity. The stored
        // identity therefore still matches at the next Mount, which leaves the folder and this
        // entry as they are.
        mounted["fileSystem"] = "NTFS";
        store_.WriteJson(recordFile, mounted);
        effect = (format ? "formatted " : "converted ") + volume.serial + " " + volume.partition +
                 " to NTFS";
    }

    MachineStore::Guard guard(store_);
    json tools = store_.ReadJson("tools.json", json::object());
    if (!tools.is_object() || !tools.contains("runs")) tools = {{"runs", json::array()}};
    tools["runs"].push_back({{"commandLine", commandLine},
                             {"error", run.error},
                             {"exitCode", run.exitCode},
                             {"effect", effect}});
    store_.WriteJson("tools.json", tools);
    return run;
}

// The simulated desktop has no file views to tell.
void SimPlatform::NotifyVolumeChanged(char) {}

std::vector<platform::TopLevelWindow> SimPlatform::EnumerateTopLevelWindows() {
    MachineStore::Guard guard(store_, false);
    const json windows = store_.ReadJson("windows.json", json::object());
    std::vector<platform::TopLevelWindow> out;
    if (!windows.is_object() || !windows.contains("windows")) return out;
    for (const auto& w : windows["windows"]) {
        out.push_back({ValueOr(w, "id", 0ull), ValueOr(w, "title", std::string())});
    }
    return out;
}

// Simulated windows do not react: the request is recorded and the window stays.
bool SimPlatform::RequestCloseWindow(std::uint64_t id) {
    MachineStore::Guard guard(store_);
    json windows = store_.ReadJson("windows.json", json::object());
    if (!windows.is_object() || !windows.contains("windows")) return false;
    for (auto& w : windows["windows"]) {
        // An id that is not in the list falls through to false, and so does a request that could
        // not be written.
        if (ValueOr(w, "id", 0ull) != id) continue;
        w["closeRequests"] = ValueOr(w, "closeRequests", 0) + 1;
        return store_.WriteJson("windows.json", windows);
    }
    return false;
}

int SimPlatform::SubscribeDeviceChanges(DeviceChangeCallback callback) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    if (!watch_) {
        // Polls every 200 ms, scaled like other times, but no faster than every 5 ms, so that a
        // strong scale does not keep the thread busy reading the table.
        const auto interval = std::max(Scaled(200), std::chrono::microseconds(5000));
        watch_ = std::make_unique<DeviceChangeWatch>(
            [this] {
                MachineStore::Guard guard(store_, false);
                return store_.Drives().generation;
            },
            interval);
    }
    // Each subscriber compares the drives on the bus with those it saw last: a
    // drive gone, or plugged in again since, was removed.
    auto seen = std::make_shared<std::map<std::string, std::uint64_t>>(DrivesOnTheBus());
    // The snapshot is taken before subscribing, so a change in between shows up as a difference at
    // the next callback. It is shared so that it lasts from one call to the next.
    return watch_->Subscribe([this, seen, callback = std::move(callback)] {
        auto now = DrivesOnTheBus();
        bool removed = false;
        // With A:1 and B:1 seen before, A:2 and B:1 means A was away and is told as a removal,
        // while A:1, B:1 and C:1 is an arrival. A removal wins when both happen between two polls,
        // and a table change that leaves this map equal is told as an arrival.
        for (const auto& [serial, plugCount] : *seen) {
            const auto it = now.find(serial);
            if (it == now.end() || it->second != plugCount) removed = true;
        }
        *seen = std::move(now);
        callback(removed ? DeviceChange::kRemoval : DeviceChange::kArrival);
    });
}

std::map<std::string, std::uint64_t> SimPlatform::DrivesOnTheBus() {
    MachineStore::Guard guard(store_, false);
    std::map<std::string, std::uint64_t> drives;
    for (const DriveRecord& drive : store_.Drives().drives) {
        if (drive.plugged) drives[drive.serial] = drive.plugCount;
    }
    return drives;
}

void SimPlatform::UnsubscribeDeviceChanges(int token) {
    DeviceChangeWatch* watch = nullptr;
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        // The mutex covers just the lookup: a callback that subscribes needs it too, and
        // Unsubscribe is called without holding it. With no watch there has been no subscription,
        // and there is nothing to undo.
        watch = watch_.get();  // lives as long as this backend
    }
    if (watch) watch->Unsubscribe(token);
}

}  // namespace platform::sim
