// Volumes by drive letter: the "\\.\X:" opens with their access and flag
// combinations, the volume controls, SCSI pass-through and the storage device
// number, and the letter queries.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

// "\\.\X:" opened with one of the combinations OpenVolume tries; access 0
// opens it for queries only.
OwnedHandle OpenVolumePath(char letter, std::uint32_t access, std::uint32_t flags,
                           std::uint32_t* error);
// Any other device path (a storage interface, a hub) the same way.
OwnedHandle OpenDevicePath(const std::string& path, DWORD access, DWORD flags,
                           std::uint32_t* error);

// FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME, FSCTL_DISMOUNT_VOLUME: no buffers.
bool VolumeControl(HANDLE volume, DWORD code);

// IOCTL_SCSI_PASS_THROUGH_DIRECT with the request block as input and output;
// 0 when the request reached the device, else the platform error.
std::uint32_t PassThrough(HANDLE volume, ScsiPassThroughRequest& request);

std::uint32_t StorageNumber(HANDLE device, StorageDeviceNumber* out);

std::uint32_t FreeSpace(char letter, DiskFreeSpace* out);

}  // namespace platform::windows::win
