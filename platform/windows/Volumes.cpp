/*
 * Opens volumes and storage interfaces, sends them I/O controls, and answers questions about drive
 * letters and paths. WindowsVolumes keeps its two kinds of handle in separate tables: locking,
 * dismounting and SCSI pass-through look among the volumes alone, while closing and the device
 * number query try both. The WindowsDrives methods keep no handles and ask the system afresh on
 * each call. The assertions before them tie the portable request structures to the system's,
 * because the pass-through block is handed over without conversion.
 */
#include "platform/windows/Volumes.h"

#include <cctype>
#include <cstddef>
#include <cwctype>

#include "platform/DrivePath.h"
#include "platform/Text.h"
#include "platform/windows/DeviceInterfaces.h"

namespace platform::windows {

namespace fs = std::filesystem;

// The request block travels to the driver as it is: our structure must be the
// system's, field for field, on every target. On the 32-bit target these are
// the sizes the drive's tools have always sent (44, sense at 48, 80 in all).
static_assert(sizeof(ScsiPassThroughDirect) == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(alignof(ScsiPassThroughDirect) == alignof(SCSI_PASS_THROUGH_DIRECT));
// Checks offset and size together: two fields could start at the same place and still differ in
// width.
#define SAME_FIELD(f)                                                                            \
    static_assert(offsetof(ScsiPassThroughDirect, f) == offsetof(SCSI_PASS_THROUGH_DIRECT, f) && \
                  sizeof(ScsiPassThroughDirect::f) == sizeof(SCSI_PASS_THROUGH_DIRECT::f))
SAME_FIELD(Length);
SAME_FIELD(ScsiStatus);
SAME_FIELD(PathId);
SAME_FIELD(TargetId);
SAME_FIELD(Lun);
SAME_FIELD(CdbLength);
SAME_FIELD(SenseInfoLength);
SAME_FIELD(DataIn);
SAME_FIELD(DataTransferLength);
SAME_FIELD(TimeOutValue);
SAME_FIELD(DataBuffer);
SAME_FIELD(SenseInfoOffset);
SAME_FIELD(Cdb);
#undef SAME_FIELD
// One 32-bit filler separates the system's block from the sense bytes. On the 32-bit target that
// gives 44 + 4 = 48, and 32 bytes of sense bring the total to 80.
static_assert(offsetof(ScsiPassThroughRequest, sense) ==
              sizeof(SCSI_PASS_THROUGH_DIRECT) + sizeof(std::uint32_t));
#ifndef _WIN64
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(offsetof(ScsiPassThroughRequest, sense) == 48);
static_assert(sizeof(ScsiPassThroughRequest) == 80);
#endif
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == sizeof(StorageDeviceNumber));
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014 && FSCTL_LOCK_VOLUME == 0x90018 &&
              FSCTL_UNLOCK_VOLUME == 0x9001C && FSCTL_DISMOUNT_VOLUME == 0x90020 &&
              IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080);

namespace {

// Translates the portable access bits to the system's. Bits not listed here are dropped, and 0
// stays 0, which opens a device for queries without read or write access.
DWORD AccessRights(std::uint32_t access) {
    DWORD rights = 0;
    if (access & kAccessRead) rights |= GENERIC_READ;
    if (access & kAccessWrite) rights |= GENERIC_WRITE;
    if (access & kAccessExecute) rights |= GENERIC_EXECUTE;
    if (access & kAccessAll) rights |= GENERIC_ALL;
    if (access & kAccessMaximumAllowed) rights |= MAXIMUM_ALLOWED;
    return rights;
}

DWORD FlagsAndAttributes(std::uint32_t flags) {
    DWORD out = 0;
    if (flags & kAttributeNormal) out |= FILE_ATTRIBUTE_NORMAL;
    if (flags & kFlagNoBuffering) out |= FILE_FLAG_NO_BUFFERING;
    return out;
}

}  // namespace

// Both sharing modes are granted, so this handle does not keep others from opening the device for
// reading or writing. The error is set to 0 on success, which clears an older value in the
// caller's variable.
win::OwnedHandle win::OpenDevicePath(const std::string& path, DWORD access, DWORD flags,
                                     std::uint32_t* error) {
    HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (error) *error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return OwnedHandle(h);
}

// ---------------------------------------------------------------- volumes

VolumeHandle WindowsVolumes::OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                        std::uint32_t* error) {
    // Rejected before a path is built from it. The cast matters because isalpha is undefined for
    // negative char values.
    if (!std::isalpha(static_cast<unsigned char>(letter))) {
        if (error) *error = kErrorInvalidParameter;
        return {};
    }
    // The result has the form \\.\E: with no backslash at the end; one there would name the root
    // directory instead of the volume.
    const std::string path = std::string("\\\\.\\") + letter + ":";
    win::OwnedHandle volume =
        win::OpenDevicePath(path, AccessRights(access), FlagsAndAttributes(flags), error);
    if (!volume.Valid()) return {};
    return volumes_.Add(std::make_shared<win::OwnedHandle>(std::move(volume)));
}

// No access rights: the handle answers queries (the storage device number)
// and never keeps anyone else from the disk.
VolumeHandle WindowsVolumes::OpenStorageInterface(const std::string& interfacePath,
                                                  std::uint32_t* error) {
    win::OwnedHandle device = win::OpenDevicePath(interfacePath, 0, FILE_ATTRIBUTE_NORMAL, error);
    if (!device.Valid()) return {};
    return storageInterfaces_.Add(std::make_shared<win::OwnedHandle>(std::move(device)));
}

bool WindowsVolumes::CloseVolume(VolumeHandle volume) {
    // Both tables use the same handle type, so the caller need not say which kind it closes. The
    // second is tried only when the first had no such entry.
    return volumes_.Remove(volume) != nullptr || storageInterfaces_.Remove(volume) != nullptr;
}

bool WindowsVolumes::VolumeControl(VolumeHandle volume, DWORD code) {
    // A handle from OpenStorageInterface is not found here, so locking, unlocking and dismounting
    // return false for it.
    const auto v = volumes_.Get(volume);
    return v && win::Control(v->Get(), code, nullptr, 0, nullptr, 0).error == ERROR_SUCCESS;
}

bool WindowsVolumes::LockVolume(VolumeHandle volume) {
    // The system ties the lock to the open handle: unlock through the same one, as closing it also
    // ends the lock. Locking fails while others have files open on the volume.
    return VolumeControl(volume, FSCTL_LOCK_VOLUME);
}

bool WindowsVolumes::UnlockVolume(VolumeHandle volume) {
    return VolumeControl(volume, FSCTL_UNLOCK_VOLUME);
}

bool WindowsVolumes::DismountVolume(VolumeHandle volume) {
    return VolumeControl(volume, FSCTL_DISMOUNT_VOLUME);
}

// The request block is input and output at once; 0 when it reached the device.
std::uint32_t WindowsVolumes::ScsiPassThrough(VolumeHandle volume,
                                              ScsiPassThroughRequest& request) {
    const auto v = volumes_.Get(volume);
    if (!v) return kErrorInvalidHandle;
    // A result of 0 does not mean that the command succeeded; the device's verdict is in
    // ScsiStatus and the sense bytes. The block holds a pointer to the data, so that buffer must
    // stay valid during the call.
    return win::Control(v->Get(), IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                        &request, sizeof request)
        .error;
}

std::uint32_t WindowsVolumes::GetStorageDeviceNumber(VolumeHandle volume,
                                                     StorageDeviceNumber* out) {
    auto device = volumes_.Get(volume);
    if (!device) device = storageInterfaces_.Get(volume);
    if (!device) return kErrorInvalidHandle;
    if (out == nullptr) return kErrorInvalidParameter;
    STORAGE_DEVICE_NUMBER number{};
    const win::IoResult r = win::Control(device->Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                         &number, sizeof number);
    if (r.error != ERROR_SUCCESS) return r.error;
    // A short answer would leave some fields at their initial zero, which could pass for a real
    // device number, so it counts as a failure.
    if (r.bytes < sizeof number) return kErrorGenFailure;
    out->deviceType = number.DeviceType;
    out->deviceNumber = number.DeviceNumber;
    out->partitionNumber = number.PartitionNumber;
    return 0;
}

// ---------------------------------------------------------------- drive letters

std::uint32_t WindowsDrives::GetLogicalDrives() {
    // Bit 0 stands for A, bit 1 for B and so on: 0x0C means that C and D exist.
    return ::GetLogicalDrives();
}

DriveType WindowsDrives::GetDriveType(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    // The cast is direct, so the values of DriveType must stay equal to the system's drive type
    // numbers.
    return static_cast<DriveType>(::GetDriveTypeA(root.c_str()));
}

std::uint32_t WindowsDrives::GetDiskFreeSpace(char letter, DiskFreeSpace* out) {
    if (out == nullptr) return kErrorInvalidParameter;
    const std::string root = std::string(1, letter) + ":\\";
    DWORD perCluster = 0, perSector = 0, free = 0, total = 0;
    if (!::GetDiskFreeSpaceA(root.c_str(), &perCluster, &perSector, &free, &total))
        return ::GetLastError();
    // Reached only on success, so a failed call leaves `out` as it was. Multiply in 64 bits: 8
    // sectors × 512 bytes × 2,000,000 clusters is 8,192,000,000 bytes, more than 32 bits hold.
    out->sectorsPerCluster = perCluster;
    out->bytesPerSector = perSector;
    out->freeClusters = free;
    out->totalClusters = total;
    return 0;
}

std::optional<fs::path> WindowsDrives::ResolveDrivePath(std::string_view drivePath) {
    const auto parsed = ParseDrivePath(drivePath);
    if (!parsed) return std::nullopt;
    // The backslash makes the path absolute. From "C:" alone, appending a name would give
    // "C:name", which is relative to the current directory of that drive.
    fs::path path = std::string(1, parsed->letter) + ":\\";
    for (const auto& part : parsed->components) path /= win::Wide(part);
    return path;
}

std::optional<char> WindowsDrives::DriveLetterOfPath(const fs::path& path) {
    std::error_code ec;
    // A relative path is resolved against the current directory first, so it yields the letter of
    // that drive. The error code overload reports failure without throwing.
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(absolute.c_str(), volume, MAX_PATH + 1)) return std::nullopt;
    // A volume mounted in a folder, or a network share, has no letter of its own.
    if (!std::iswalpha(volume[0]) || volume[1] != L':' || volume[2] != L'\\' || volume[3] != 0)
        return std::nullopt;
    return Upper(static_cast<char>(volume[0]));
}

std::vector<StorageInterface> WindowsDrives::EnumerateStorageInterfaces(StorageClass cls) {
    // Any class other than kCdrom is listed as disks.
    const GUID& guid =
        cls == StorageClass::kCdrom ? GUID_DEVINTERFACE_CDROM : GUID_DEVINTERFACE_DISK;
    std::vector<StorageInterface> out;
    for (auto& i : win::PresentInterfaces(guid, true)) {
        out.push_back({std::move(i.path), std::move(i.parentId)});
    }
    return out;
}

}  // namespace platform::windows
