#include "platform/linux/LinuxPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/DrivePath.h"
#include "platform/Text.h"
#include "platform/linux/DeviceMonitor.h"
#include "platform/linux/ScsiGeneric.h"
#include "platform/linux/SgErrors.h"
#include "platform/linux/StorageInterfacePath.h"

namespace platform::linux {

namespace fs = std::filesystem;

struct LinuxPlatform::Volume {
    Unit unit;
    bool io = false;       // opened with access rights: node is the unit's pass-through node
    bool storage = false;  // a storage device interface, not a volume
    std::shared_ptr<int> node;
    std::mutex mutex;
    int lockFd = -1;  // the disk node opened O_EXCL while locked
    bool dismounted = false;
    std::vector<std::string> unmounted;  // volume devices to mount again on unlock

    ~Volume() {
        if (lockFd >= 0) ::close(lockFd);
    }
};

namespace {

constexpr char kSystemLetter = LetterMap::kSystemLetter;
// How long a unit found by its letter is taken as still there without a look.
constexpr auto kRecheck = std::chrono::milliseconds(250);
constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint8_t kTestUnitReady = 0x00;
// How often and how far apart a partition udisks2 does not know yet is tried
// (15 s in all): in the kernel test bed's emulated machine udisks2 took from no
// time to over six seconds.
constexpr int kRemountAttempts = 75;
constexpr std::uint32_t kRemountPauseMs = 200;

// The letter of "E", "e:", "E:\" or "E:/".
std::optional<char> PlainLetter(const std::string& text) {
    if (text.empty() || text.size() > 3 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    if (text.size() >= 2 && text[1] != ':') return std::nullopt;
    if (text.size() == 3 && text[2] != '\\' && text[2] != '/') return std::nullopt;
    return Upper(text[0]);
}

// The disk's device number as one 32-bit value: major above minor.
std::uint32_t DeviceNumberOf(dev_t devnum) {
    return (major(devnum) << 20) | (minor(devnum) & 0xFFFFF);
}

}  // namespace

std::vector<AccessProblem> AccessProblems(const std::vector<Unit>& units,
                                          const std::function<int(const std::string&)>& canOpen) {
    auto tryOpen = [](const std::string& node) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    };
    std::vector<AccessProblem> out;
    for (const Unit& unit : units) {
        if (unit.sgNode.empty()) {
            out.push_back({unit.diskNode, unit.Key(),
                           "No SCSI generic node for " + unit.diskNode + " (drive " +
                               unit.usb.serial + ", unit " + std::to_string(unit.lun) +
                               "): load the sg module (modprobe sg)."});
            continue;
        }
        const int error = canOpen ? canOpen(unit.sgNode) : tryOpen(unit.sgNode);
        if (error == 0) continue;
        std::string message = "No access to " + unit.sgNode + " (drive " + unit.usb.serial +
                              ", unit " + std::to_string(unit.lun) + "): " + std::strerror(error) +
                              ".";
        if (error == EACCES || error == EPERM) {
            message +=
                " The udev rule of the strongbox package (70-strongbox.rules) grants it to the "
                "user at the seat; install the package, or reload the rules and plug the drive "
                "in again.";
        }
        out.push_back({unit.sgNode, unit.Key(), message});
    }
    return out;
}

LinuxPlatform* Current() {
    return dynamic_cast<LinuxPlatform*>(&platform::Get());
}

fs::path MutexDirectory() {
    std::error_code ec;
    const fs::path shared = "/run/lock/strongbox";
    if (fs::is_directory("/run/lock", ec) && ::access("/run/lock", W_OK) == 0) {
        if (fs::create_directory(shared, ec)) {
            // Every local user's process must see and create the same lock files.
            ::chmod(shared.c_str(), 01777);
        }
        if (fs::is_directory(shared, ec) && ::access(shared.c_str(), W_OK | X_OK) == 0)
            return shared;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / "strongbox";
    return fs::temp_directory_path(ec) / ("strongbox-mutex-" + std::to_string(::getuid()));
}

// Every local user's process must open the same lock files read-write; a wait
// lasts as long as asked.
LinuxPlatform::LinuxPlatform(std::unique_ptr<VolumeManager> volumes, fs::path letterFile)
    : volumes_(volumes ? std::move(volumes) : MakeUDisks2VolumeManager()),
      letters_(std::move(letterFile)),
      mutexes_({.fileOf = [](const std::string& safeName) { return MutexDirectory() / safeName; },
                .sharedWithOtherUsers = true,
                .waitOf = nullptr}) {}

LinuxPlatform::~LinuxPlatform() = default;

// ---------------------------------------------------------------- units and letters

std::vector<std::pair<char, Unit>> LinuxPlatform::Lettered() {
    std::vector<Unit> units = Topology().Units();
    std::vector<std::string> keys;
    for (const Unit& unit : units) keys.push_back(unit.Key());
    const auto letters = letters_.Assign(keys);
    std::vector<std::pair<char, Unit>> out;
    std::map<char, Unit> byLetter;
    for (Unit& unit : units) {
        const auto it = letters.find(unit.Key());
        if (it == letters.end()) continue;
        byLetter[it->second] = unit;
        out.emplace_back(it->second, std::move(unit));
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    unitsByLetter_ = std::move(byLetter);
    checkedAt_.clear();
    for (const auto& [letter, unit] : unitsByLetter_)
        checkedAt_[letter] = std::chrono::steady_clock::now();
    return out;
}

std::optional<Unit> LinuxPlatform::QuickUnitOfLetter(char letter) {
    letter = Upper(letter);
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        const auto it = unitsByLetter_.find(letter);
        if (it != unitsByLetter_.end()) {
            // A unit that left takes its SCSI device with it, and one that comes
            // back gets a new one. No drive leaves and another arrives in the
            // same place within the recheck interval; one that only left makes
            // its open node fail with "no device", as a fresh open would.
            const auto now = std::chrono::steady_clock::now();
            if (now - checkedAt_[letter] < kRecheck) return it->second;
            if (::access(it->second.scsiSyspath.c_str(), F_OK) == 0) {
                checkedAt_[letter] = now;
                return it->second;
            }
        }
    }
    return UnitOfLetter(letter);
}

std::shared_ptr<int> LinuxPlatform::PassThroughNode(const Unit& unit, std::uint32_t* error) {
    // The disk node carries standard commands only, and vendor ones for root.
    const std::string node = !unit.sgNode.empty() ? unit.sgNode : unit.diskNode;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    auto it = nodes_.find(node);
    if (it != nodes_.end() && it->second.first == unit.scsiSyspath) return it->second.second;
    const int fd = ScsiGeneric::Open(node, error);
    if (fd < 0) return nullptr;
    auto shared = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    nodes_[node] = {unit.scsiSyspath, shared};
    return shared;
}

void LinuxPlatform::CloseIdleNodes() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    std::erase_if(nodes_, [](const auto& entry) { return entry.second.second.use_count() == 1; });
}

void LinuxPlatform::ForgetNode(const std::string& node) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    nodes_.erase(node);
    checkedAt_.clear();  // look again before the next command
}

std::optional<Unit> LinuxPlatform::UnitOfLetter(char letter) {
    letter = Upper(letter);
    for (auto& [l, unit] : Lettered())
        if (l == letter) return std::move(unit);
    return std::nullopt;
}

std::vector<std::string> LinuxPlatform::VolumeDevices(const Unit& unit) {
    if (!unit.partitions.empty()) return unit.partitions;
    if (!unit.diskNode.empty()) return {unit.diskNode};
    return {};
}

std::optional<std::string> LinuxPlatform::MountPointOf(const Unit& unit) {
    for (const std::string& device : VolumeDevices(unit)) {
        const auto points = volumes_->MountPoints(device);
        if (!points.empty()) return points.front();
    }
    return std::nullopt;
}

std::vector<UnitEntry> LinuxPlatform::Units() {
    std::vector<UnitEntry> out;
    for (auto& [letter, unit] : Lettered()) {
        UnitEntry entry{letter, unit, MountPointOf(unit).value_or("")};
        out.push_back(std::move(entry));
    }
    std::sort(out.begin(), out.end(),
              [](const UnitEntry& a, const UnitEntry& b) { return a.letter < b.letter; });
    return out;
}

std::optional<char> LinuxPlatform::LetterOfName(const std::string& name) {
    if (auto letter = PlainLetter(name)) return letter;
    const auto lettered = Lettered();
    auto letterOfKey = [&](const std::string& key) -> std::optional<char> {
        for (const auto& [letter, unit] : lettered)
            if (unit.Key() == key) return letter;
        return std::nullopt;
    };
    if (name.rfind("serial:", 0) == 0) {
        std::string rest = name.substr(7);
        if (rest.find('/') == std::string::npos) {
            // The drive's first unit in LUN order.
            for (const auto& [letter, unit] : lettered)
                if (unit.usb.serial == rest) return letter;
            return std::nullopt;
        }
        return letterOfKey(rest);
    }
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
        const bool block = S_ISBLK(st.st_mode);
        for (const auto& [letter, unit] : lettered) {
            if (block ? (unit.diskNode == name ||
                         std::count(unit.partitions.begin(), unit.partitions.end(), name))
                      : unit.sgNode == name)
                return letter;
        }
        if (auto unit = Topology().UnitOfDevice(st.st_rdev, block)) return letterOfKey(unit->Key());
        return std::nullopt;
    }
    const auto letter = DriveLetterOfPath(name);
    if (letter && *letter != kSystemLetter) return letter;
    return std::nullopt;
}

// ---------------------------------------------------------------- volumes

VolumeHandle LinuxPlatform::OpenVolume(char letter, std::uint32_t access, std::uint32_t,
                                       std::uint32_t* error) {
    auto fail = [error](std::uint32_t code) {
        if (error) *error = code;
        return VolumeHandle();
    };
    const auto unit = QuickUnitOfLetter(letter);
    if (!unit) return fail(kErrorFileNotFound);
    auto volume = std::make_shared<Volume>();
    volume->unit = *unit;
    if (access != 0) {
        std::uint32_t openError = 0;
        volume->node = PassThroughNode(*unit, &openError);
        if (!volume->node) return fail(openError);
        volume->io = true;
    }
    if (error) *error = 0;
    return handles_.Add(std::move(volume));
}

void LinuxPlatform::Release(Volume& volume) {
    std::lock_guard<std::mutex> lock(volume.mutex);
    if (volume.lockFd < 0) return;
    ::close(volume.lockFd);
    volume.lockFd = -1;
    volume.dismounted = false;
    // What was written may be a new partition table or file system: have it
    // read again before mounting.
    std::string ignored;
    if (!volume.unit.diskNode.empty()) volumes_->Rescan(volume.unit.diskNode, &ignored);
    for (const std::string& device : volume.unmounted) MountAgain(device, volume.unit.diskNode);
    volume.unmounted.clear();
}

// udisks2 learns of a partition the kernel has just read a moment later, and
// until then has no object for it, or still the old one that will not mount;
// and while the partition table is read again (udev does it too when the lock's
// exclusive open closes) the partition is briefly not there at all. So it is
// tried again for a few seconds while its disk holds a medium. A medium that
// went (as after a logout), or a disk that went, is not waited for.
void LinuxPlatform::MountAgain(const std::string& device, const std::string& diskNode) {
    const fs::path block = "/sys/class/block";
    const fs::path partition = block / fs::path(device).filename();
    const fs::path diskSize = block / fs::path(diskNode).filename() / "size";
    auto worthWaiting = [&] {
        if (::access(partition.c_str(), F_OK) == 0) return true;
        std::ifstream size(diskSize);
        std::uint64_t sectors = 0;
        return static_cast<bool>(size >> sectors) && sectors > 0;
    };
    std::string ignored;
    for (int attempt = 1;; ++attempt) {
        if (volumes_->Mount(device, &ignored)) return;
        if (attempt >= kRemountAttempts || !worthWaiting()) return;
        sync().Sleep(kRemountPauseMs);
    }
}

bool LinuxPlatform::CloseVolume(VolumeHandle handle) {
    auto volume = handles_.Remove(handle);
    if (!volume) return false;
    Release(*volume);
    return true;
}

bool LinuxPlatform::LockVolume(VolumeHandle handle) {
    auto volume = handles_.Get(handle);
    if (!volume || !volume->io || volume->storage) return false;
    std::lock_guard<std::mutex> lock(volume->mutex);
    if (volume->lockFd >= 0) return true;
    // The partitions as they are now, not as when the handle was opened.
    for (Unit& now : Topology().Units()) {
        if (now.Key() == volume->unit.Key() && now.scsiSyspath == volume->unit.scsiSyspath) {
            volume->unit = std::move(now);
            break;
        }
    }
    if (volume->unit.diskNode.empty()) return false;
    for (const std::string& device : VolumeDevices(volume->unit)) {
        if (volumes_->MountPoints(device).empty()) continue;
        std::string error;
        if (!volumes_->Unmount(device, &error)) return false;
        volume->unmounted.push_back(device);
    }
    // An exclusive open fails while anything still mounts the disk, and keeps
    // automounters out until it is closed.
    volume->lockFd = ::open(volume->unit.diskNode.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    return volume->lockFd >= 0;
}

bool LinuxPlatform::UnlockVolume(VolumeHandle handle) {
    auto volume = handles_.Get(handle);
    if (!volume) return false;
    {
        std::lock_guard<std::mutex> lock(volume->mutex);
        if (volume->lockFd < 0) return false;
    }
    Release(*volume);
    return true;
}

bool LinuxPlatform::DismountVolume(VolumeHandle handle) {
    auto volume = handles_.Get(handle);
    if (!volume) return false;
    std::lock_guard<std::mutex> lock(volume->mutex);
    if (volume->lockFd < 0) return false;
    volume->dismounted = true;  // the file systems went when the volume was locked
    return true;
}

std::uint32_t LinuxPlatform::ScsiPassThrough(VolumeHandle handle, ScsiPassThroughRequest& request) {
    auto volume = handles_.Get(handle);
    if (!volume || volume->storage) return kErrorInvalidHandle;
    if (!volume->io) return kErrorAccessDenied;
    if (request.sptd.CdbLength > 0 && request.sptd.Cdb[0] == kTestUnitReady)
        LetKernelLookFirst(volume->unit);
    const std::uint32_t error = ScsiGeneric::Execute(*volume->node, request);
    if (error == kErrorDeviceNotConnected) {
        // Gone: the next open asks for the node anew.
        ForgetNode(!volume->unit.sgNode.empty() ? volume->unit.sgNode : volume->unit.diskNode);
    }
    return error;
}

// A drive reports a medium change (a new size after a resize, the secure
// partition after a login) once, to the first TEST UNIT READY. The disk driver
// learns of it only from its own, and a command passed through sg takes the
// notice away from it: the kernel would keep the old size, and drop or cut the
// partitions read again. Opening a removable disk makes the driver check the
// medium at once and read the disk again if it changed; the caller's own TEST
// UNIT READY then finds the unit as it is. Callers cannot count on seeing the
// notice anyway: the system's media poll may take it first.
void LinuxPlatform::LetKernelLookFirst(const Unit& unit) {
    if (unit.sgNode.empty() || unit.diskNode.empty()) return;
    const int fd = ::open(unit.diskNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

std::uint32_t LinuxPlatform::GetStorageDeviceNumber(VolumeHandle handle, StorageDeviceNumber* out) {
    auto volume = handles_.Get(handle);
    if (!volume) return kErrorInvalidHandle;
    if (out == nullptr) return kErrorInvalidParameter;
    const Unit& unit = volume->unit;
    out->deviceType = unit.cdrom ? kFileDeviceCdrom : kFileDeviceDisk;
    out->deviceNumber = DeviceNumberOf(unit.diskDevnum);
    // A volume lies in the disk's first partition; the storage interface is the disk.
    out->partitionNumber = (unit.cdrom || volume->storage) ? 0 : 1;
    return 0;
}

std::uint32_t LinuxPlatform::GetLogicalDrives() {
    std::uint32_t mask = 1u << (kSystemLetter - 'A');
    for (const auto& [letter, unit] : Lettered()) mask |= 1u << (letter - 'A');
    return mask;
}

DriveType LinuxPlatform::GetDriveType(char letter) {
    letter = Upper(letter);
    if (letter == kSystemLetter) return kDriveFixed;
    const auto unit = UnitOfLetter(letter);
    if (!unit) return kDriveNoRootDir;
    if (unit->cdrom) return kDriveCdrom;
    return unit->removable ? kDriveRemovable : kDriveFixed;
}

std::uint32_t LinuxPlatform::GetDiskFreeSpace(char letter, DiskFreeSpace* out) {
    if (out == nullptr) return kErrorInvalidParameter;
    letter = Upper(letter);
    std::string point = "/";
    if (letter != kSystemLetter) {
        const auto unit = UnitOfLetter(letter);
        if (!unit) return kErrorFileNotFound;
        const auto mounted = MountPointOf(*unit);
        if (!mounted) return kErrorNotReady;
        point = *mounted;
    }
    struct statvfs st {};
    if (::statvfs(point.c_str(), &st) != 0) return kErrorNotReady;
    std::uint64_t perCluster = std::max<std::uint64_t>(1, st.f_frsize / kSectorSize);
    std::uint64_t total = st.f_blocks, free = st.f_bavail;
    // The counts are 32-bit: larger file systems report bigger clusters.
    while (total > 0xFFFFFFFFull) {
        perCluster *= 2;
        total /= 2;
        free /= 2;
    }
    out->bytesPerSector = kSectorSize;
    out->sectorsPerCluster = static_cast<std::uint32_t>(perCluster);
    out->totalClusters = static_cast<std::uint32_t>(total);
    out->freeClusters = static_cast<std::uint32_t>(free);
    return 0;
}

std::optional<fs::path> LinuxPlatform::ResolveDrivePath(std::string_view drivePath) {
    const auto parsed = ParseDrivePath(drivePath);
    if (!parsed) return std::nullopt;
    fs::path folder = "/";
    if (parsed->letter != kSystemLetter) {
        const auto unit = UnitOfLetter(parsed->letter);
        if (!unit) return std::nullopt;
        const auto mounted = MountPointOf(*unit);
        if (!mounted) return std::nullopt;
        folder = *mounted;
    }
    for (const auto& part : parsed->components) folder /= part;
    return folder;
}

std::optional<char> LinuxPlatform::DriveLetterOfPath(const fs::path& path) {
    const fs::path target = Normalised(path);
    const auto lettered = Lettered();
    // The device the file lives on, when the kernel says it is one of our units.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (auto unit = Topology().UnitOfDevice(st.st_dev, true)) {
            for (const auto& [letter, u] : lettered)
                if (u.Key() == unit->Key()) return letter;
        }
    }
    // Else the deepest mount point of one of our units that holds the path.
    std::optional<char> best;
    std::size_t depth = 0;
    for (const auto& [letter, unit] : lettered) {
        for (const std::string& device : VolumeDevices(unit)) {
            for (const std::string& point : volumes_->MountPoints(device)) {
                const fs::path folder = Normalised(point);
                const auto d =
                    static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
                if (Inside(target, folder) && d >= depth) {
                    best = letter;
                    depth = d;
                }
            }
        }
    }
    if (best) return best;
    struct stat root {};
    if (::stat("/", &root) == 0 && ::stat(target.c_str(), &st) == 0 && st.st_dev == root.st_dev)
        return kSystemLetter;
    return std::nullopt;
}

// ---------------------------------------------------------------- system

// Both facts name particular Windows releases (XP's format tool, Vista's
// filtered tokens); this host is neither whatever its kernel, so nothing needs
// asking and nothing can fail.
std::optional<SystemFacts> LinuxPlatform::Facts() {
    return SystemFacts{.convertsToNtfsInPlace = false, .membershipUnreliable = false};
}

Membership LinuxPlatform::IsAdministratorMember() {
    if (::geteuid() == 0) return Membership::kMember;
    const auto units = Topology().Units();
    const auto problems = AccessProblems(units);
    const bool anyOpen = units.size() > problems.size();
    return anyOpen ? Membership::kMember : Membership::kNotMember;
}

// ---------------------------------------------------------------- storage interfaces

namespace {

// The serial goes into the path escaped: see StorageInterfacePath.h.
StorageInterface InterfaceOf(const Unit& unit) {
    StorageUnitIdentity identity;
    identity.cdrom = unit.cdrom;
    identity.vendor = unit.vendor;
    identity.product = unit.model;
    identity.serial = unit.usb.serial;
    identity.lun = static_cast<unsigned>(unit.lun);
    identity.vendorId = unit.usb.vendorId;
    identity.productId = unit.usb.productId;
    return StorageInterfaceOf(identity);
}

}  // namespace

std::vector<StorageInterface> LinuxPlatform::EnumerateStorageInterfaces(StorageClass cls) {
    std::vector<StorageInterface> out;
    const bool cdrom = cls == StorageClass::kCdrom;
    for (const Unit& unit : Topology().Units()) {
        if (unit.cdrom != cdrom || unit.diskNode.empty()) continue;
        out.push_back(InterfaceOf(unit));
    }
    return out;
}

VolumeHandle LinuxPlatform::OpenStorageInterface(const std::string& interfacePath,
                                                 std::uint32_t* error) {
    for (const Unit& unit : Topology().Units()) {
        if (unit.diskNode.empty() || InterfaceOf(unit).interfacePath != interfacePath) continue;
        auto volume = std::make_shared<Volume>();
        volume->unit = unit;
        volume->storage = true;
        if (error) *error = 0;
        return handles_.Add(std::move(volume));
    }
    if (error) *error = kErrorFileNotFound;
    return {};
}

// ---------------------------------------------------------------- desktop

// The file system is made through udisks2 and mounted again: exit 0 when both
// worked, 1 otherwise (no such volume, no mkntfs, refused).
ToolRun LinuxPlatform::FormatNtfs(char letter, std::string_view label) {
    letter = Upper(letter);
    const auto unit = letter != kSystemLetter ? UnitOfLetter(letter) : std::nullopt;
    const auto devices = unit ? VolumeDevices(*unit) : std::vector<std::string>{};
    if (devices.empty()) return {0, 1};
    const std::string& device = devices.front();
    std::string error;
    if (!volumes_->MountPoints(device).empty() && !volumes_->Unmount(device, &error)) return {0, 1};
    if (!volumes_->Format(device, "ntfs", std::string(label), &error)) {
        DebugOutput(u"format failed");
        return {0, 1};
    }
    return {0, volumes_->Mount(device, &error) ? 0u : 1u};
}

// No tool converts a file system in place here; a format is all there is.
ToolRun LinuxPlatform::ConvertToNtfs(char) {
    return {kErrorFileNotFound, 0};
}

// File managers learn of a new file system from udisks2 themselves.
void LinuxPlatform::NotifyVolumeChanged(char) {}

// The program's windows are not tracked on this desktop.
std::vector<TopLevelWindow> LinuxPlatform::EnumerateTopLevelWindows() {
    return {};
}
bool LinuxPlatform::RequestCloseWindow(std::uint64_t) {
    return false;
}

// ---------------------------------------------------------------- device changes

int LinuxPlatform::SubscribeDeviceChanges(DeviceChangeCallback callback) {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    if (!monitor_) monitor_ = std::make_unique<DeviceMonitor>();
    return monitor_->Subscribe([callback = std::move(callback)](DeviceMonitor::Change change) {
        callback(change == DeviceMonitor::Change::kRemoval ? DeviceChange::kRemoval
                                                           : DeviceChange::kArrival);
    });
}

void LinuxPlatform::UnsubscribeDeviceChanges(int token) {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    if (monitor_) monitor_->Unsubscribe(token);
}

// No debugger listens on this system; the log already reaches standard output.
void LinuxPlatform::DebugOutput(std::u16string_view) {}

}  // namespace platform::linux
