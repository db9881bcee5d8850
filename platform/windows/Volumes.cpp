#include "platform/windows/Volumes.h"

#include <cctype>
#include <cstddef>

namespace platform::windows::win {

// The request block travels to the driver as it is: our structure must be the
// system's, field for field, on every target. On the 32-bit target these are
// the sizes the drive's tools have always sent (44, sense at 48, 80 in all).
static_assert(sizeof(ScsiPassThroughDirect) == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(alignof(ScsiPassThroughDirect) == alignof(SCSI_PASS_THROUGH_DIRECT));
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

OwnedHandle OpenDevicePath(const std::string& path, DWORD access, DWORD flags,
                           std::uint32_t* error) {
    HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (error) *error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return OwnedHandle(h);
}

OwnedHandle OpenVolumePath(char letter, std::uint32_t access, std::uint32_t flags,
                           std::uint32_t* error) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) {
        if (error) *error = kErrorInvalidParameter;
        return {};
    }
    const std::string path = std::string("\\\\.\\") + letter + ":";
    return OpenDevicePath(path, AccessRights(access), FlagsAndAttributes(flags), error);
}

bool VolumeControl(HANDLE volume, DWORD code) {
    return Control(volume, code, nullptr, 0, nullptr, 0).error == ERROR_SUCCESS;
}

std::uint32_t PassThrough(HANDLE volume, ScsiPassThroughRequest& request) {
    return Control(volume, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                   sizeof request)
        .error;
}

std::uint32_t StorageNumber(HANDLE device, StorageDeviceNumber* out) {
    if (out == nullptr) return kErrorInvalidParameter;
    STORAGE_DEVICE_NUMBER number{};
    const IoResult r =
        Control(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number);
    if (r.error != ERROR_SUCCESS) return r.error;
    if (r.bytes < sizeof number) return kErrorGenFailure;
    out->deviceType = number.DeviceType;
    out->deviceNumber = number.DeviceNumber;
    out->partitionNumber = number.PartitionNumber;
    return 0;
}

std::uint32_t FreeSpace(char letter, DiskFreeSpace* out) {
    if (out == nullptr) return kErrorInvalidParameter;
    const std::string root = std::string(1, letter) + ":\\";
    DWORD perCluster = 0, perSector = 0, free = 0, total = 0;
    if (!::GetDiskFreeSpaceA(root.c_str(), &perCluster, &perSector, &free, &total))
        return ::GetLastError();
    out->sectorsPerCluster = perCluster;
    out->bytesPerSector = perSector;
    out->freeClusters = free;
    out->totalClusters = total;
    return 0;
}

}  // namespace platform::windows::win
