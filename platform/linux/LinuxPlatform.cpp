#include "platform/linux/LinuxPlatform.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace platform {

Handle LinuxPlatform::OpenVolume(char, std::uint32_t, std::uint32_t, std::uint32_t* error) {
    if (error) *error = kErrorFileNotFound;
    return kInvalidHandle;
}

bool LinuxPlatform::CloseHandle(Handle handle) {
    return mutexes_.Remove(handle) != nullptr || hidUsb_.Close(handle);
}
bool LinuxPlatform::LockVolume(Handle) {
    return false;
}
bool LinuxPlatform::UnlockVolume(Handle) {
    return false;
}
bool LinuxPlatform::DismountVolume(Handle) {
    return false;
}
std::uint32_t LinuxPlatform::ScsiPassThrough(Handle, ScsiPassThroughRequest&) {
    return kErrorInvalidHandle;
}
std::uint32_t LinuxPlatform::GetStorageDeviceNumber(Handle, StorageDeviceNumber*) {
    return kErrorInvalidHandle;
}

std::uint32_t LinuxPlatform::GetLogicalDrives() {
    return 0;
}
DriveType LinuxPlatform::GetDriveType(char) {
    return kDriveNoRootDir;
}
std::uint32_t LinuxPlatform::GetDiskFreeSpace(char, DiskFreeSpace*) {
    return kErrorFileNotFound;
}
std::optional<std::filesystem::path> LinuxPlatform::ResolveDrivePath(std::string_view) {
    return std::nullopt;
}
std::optional<char> LinuxPlatform::DriveLetterOfPath(const std::filesystem::path&) {
    return std::nullopt;
}

// The host is newer than every system the program distinguishes, so it reports
// the newest of them; the kernel release goes into the build number.
bool LinuxPlatform::GetVersionEx(OsVersion* out) {
    if (out == nullptr) return false;
    utsname name{};
    if (::uname(&name) != 0) return false;
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
    out->major = 10;
    out->minor = 0;
    out->build = major * 10000 + minor * 100 + patch % 100;
    out->productType = kProductWorkstation;
    return true;
}

Membership LinuxPlatform::IsAdministratorMember() {
    return ::geteuid() == 0 ? Membership::kMember : Membership::kNotMember;
}

Handle LinuxPlatform::CreateNamedMutex(const std::string& name) {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec) /
                     ("strongbox-mutex-" + std::to_string(::getuid()));
    std::filesystem::create_directories(dir, ec);
    auto mutex = std::make_shared<FileMutex>(dir / SanitisedObjectName(name));
    if (!mutex->Valid()) return kInvalidHandle;
    return mutexes_.Add(std::move(mutex));
}

WaitResult LinuxPlatform::WaitForMutex(Handle mutex, std::uint32_t timeoutMs) {
    auto m = mutexes_.Get(mutex);
    return m ? m->Wait(timeoutMs) : WaitResult::kFailed;
}

bool LinuxPlatform::ReleaseMutex(Handle mutex) {
    auto m = mutexes_.Get(mutex);
    return m && m->Release();
}

void LinuxPlatform::Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// No debugger listens on this system; the log already reaches standard output.
void LinuxPlatform::DebugOutput(std::u16string_view) {}

}  // namespace platform
