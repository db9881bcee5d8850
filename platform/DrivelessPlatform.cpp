#include "platform/DrivelessPlatform.h"

#include <chrono>
#include <thread>

namespace platform {

Handle DrivelessPlatform::OpenVolume(char, std::uint32_t, std::uint32_t, std::uint32_t* error) {
    if (error != nullptr) *error = kErrorFileNotFound;
    return kInvalidHandle;
}

bool DrivelessPlatform::CloseHandle(Handle) {
    return false;
}

bool DrivelessPlatform::LockVolume(Handle) {
    return false;
}

bool DrivelessPlatform::UnlockVolume(Handle) {
    return false;
}

bool DrivelessPlatform::DismountVolume(Handle) {
    return false;
}

std::uint32_t DrivelessPlatform::ScsiPassThrough(Handle, ScsiPassThroughRequest&) {
    return kErrorInvalidHandle;
}

std::uint32_t DrivelessPlatform::GetStorageDeviceNumber(Handle, StorageDeviceNumber*) {
    return kErrorInvalidHandle;
}

std::uint32_t DrivelessPlatform::GetLogicalDrives() {
    return 0;
}

DriveType DrivelessPlatform::GetDriveType(char) {
    return kDriveNoRootDir;
}

std::uint32_t DrivelessPlatform::GetDiskFreeSpace(char, DiskFreeSpace*) {
    return kErrorFileNotFound;
}

std::optional<std::filesystem::path> DrivelessPlatform::ResolveDrivePath(std::string_view) {
    return std::nullopt;
}

std::optional<char> DrivelessPlatform::DriveLetterOfPath(const std::filesystem::path&) {
    return std::nullopt;
}

bool DrivelessPlatform::GetVersionEx(OsVersion*) {
    return false;
}

Membership DrivelessPlatform::IsAdministratorMember() {
    return Membership::kUnknown;
}

Handle DrivelessPlatform::CreateNamedMutex(const std::string&) {
    return kInvalidHandle;
}

WaitResult DrivelessPlatform::WaitForMutex(Handle, std::uint32_t) {
    return WaitResult::kFailed;
}

bool DrivelessPlatform::ReleaseMutex(Handle) {
    return false;
}

void DrivelessPlatform::Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DrivelessPlatform::DebugOutput(std::u16string_view) {}

}  // namespace platform
