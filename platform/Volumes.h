// Volumes and SCSI pass-through: how the transport reaches a drive's units.
//
// Contract:
//  - OpenVolume opens the volume of a drive letter with one combination of
//    access rights and flags (the transport tries several in turn). Opened
//    without access rights (0) the handle only answers queries
//    (GetStorageDeviceNumber). OpenStorageInterface opens a storage device
//    interface (Drives::EnumerateStorageInterfaces) the same way.
//  - Both give back an invalid handle and set *error (when not null) to a
//    platform error code on failure; CloseVolume closes either.
//  - Lock, Unlock and Dismount are the volume controls of a handle opened for
//    writing; false means the control failed (another program holds the
//    volume, or the handle is not one of ours).
//  - ScsiPassThrough gives back 0 when the request reached the device (the
//    device's own status is in the request block), else a platform error code
//    (kErrorInvalidHandle for a handle that is not open).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Errors.h"
#include "platform/Handle.h"

namespace platform {

using VolumeHandle = TypedHandle<struct VolumeTag>;

// Access rights of one open attempt.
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

class Volumes {
public:
    virtual ~Volumes() = default;

    // Opens "\\.\X:"; `access` and `flags` combine Access and OpenFlags values.
    virtual VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                    std::uint32_t* error) = 0;
    virtual VolumeHandle OpenStorageInterface(const std::string& interfacePath,
                                              std::uint32_t* error) = 0;
    virtual bool CloseVolume(VolumeHandle volume) = 0;

    virtual bool LockVolume(VolumeHandle volume) = 0;
    virtual bool UnlockVolume(VolumeHandle volume) = 0;
    virtual bool DismountVolume(VolumeHandle volume) = 0;

    virtual std::uint32_t ScsiPassThrough(VolumeHandle volume, ScsiPassThroughRequest& request) = 0;
    // 0 or a platform error code.
    virtual std::uint32_t GetStorageDeviceNumber(VolumeHandle volume, StorageDeviceNumber* out) = 0;
};

}  // namespace platform
