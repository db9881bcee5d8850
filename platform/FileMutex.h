// A named mutex shared by every process that uses the same lock file.
//
// Ownership belongs to a thread, as with the system's kernel mutexes: the owner
// may wait again (it then has to release as often), other threads of the same
// process wait like other processes do. The lock file carries a file lock held for
// as long as some thread of this process owns the mutex, so the system frees it
// when the owning process dies; a marker byte in the file tells the next owner
// that the previous one died holding it ("abandoned").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/Platform.h"

namespace platform {

class FileMutex {
public:
    // Every FileMutex of one process on the same file shares one owner state.
    explicit FileMutex(const std::filesystem::path& lockFile);
    ~FileMutex();
    FileMutex(const FileMutex&) = delete;
    FileMutex& operator=(const FileMutex&) = delete;

    bool Valid() const;
    // timeoutMs 0xFFFFFFFF waits without limit.
    WaitResult Wait(std::uint32_t timeoutMs);
    bool Release();
    // Threads of this process waiting for it now.
    int Waiting() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// A file name for a kernel object name: characters other than letters, digits,
// '-', '_' and '.' become '_', and a hash of the full name keeps distinct names
// apart after that.
std::string SanitisedObjectName(const std::string& name);

}  // namespace platform
