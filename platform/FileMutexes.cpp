/*
 * Serves named mutexes from lock files: a name becomes a path, the FileMutex on that path goes
 * into a handle table, and the other calls find it there by handle. A handle that is not open
 * gives kFailed or false.
 */
#include "platform/FileMutexes.h"

#include <system_error>

#include "hostio/HostFile.h"
#include "platform/TimeScale.h"

namespace fs = std::filesystem;

namespace platform {

FileMutexes::FileMutexes(Options options) : options_(std::move(options)) {}

MutexHandle FileMutexes::CreateNamedMutex(const std::string& name) {
    const fs::path file = options_.fileOf(SanitisedObjectName(name));
    std::error_code ec;
    // An error here is dropped on purpose of the next check: without a usable folder, Valid()
    // decides whether a handle is given.
    fs::create_directories(file.parent_path(), ec);
    auto mutex = std::make_shared<FileMutex>(file);
    if (!mutex->Valid()) return {};
    if (options_.sharedWithOtherUsers) hostio::ShareWithEveryone(file);
    return mutexes_.Add(std::move(mutex));
}

WaitResult FileMutexes::WaitForMutex(MutexHandle handle, std::uint32_t timeoutMs) {
    auto mutex = mutexes_.Get(handle);
    if (!mutex) return WaitResult::kFailed;
    // The shared pointer keeps the mutex alive through the wait, even if another thread closes the
    // handle meanwhile.
    return mutex->Wait(options_.waitOf ? options_.waitOf(timeoutMs) : timeoutMs);
}

bool FileMutexes::ReleaseMutex(MutexHandle handle) {
    auto mutex = mutexes_.Get(handle);
    return mutex && mutex->Release();
}

bool FileMutexes::CloseMutex(MutexHandle handle) {
    return mutexes_.Remove(handle) != nullptr;
}

void FileMutexes::Sleep(std::uint32_t ms) {
    ScaledSleep(ms);
}

}  // namespace platform
