// Named mutexes as lock files (FileMutex), with scaled pauses: the Sync of
// every backend whose system has no named kernel mutexes of its own to offer
// (Linux) or that only simulates them (the simulated machine).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/FileMutex.h"
#include "platform/HandleTable.h"
#include "platform/Sync.h"

namespace platform {

class FileMutexes : public Sync {
public:
    struct Options {
        // The lock file of a mutex, from its name made safe for a file name
        // (SanitisedObjectName). Its folder is made on first use.
        std::function<std::filesystem::path(const std::string& safeName)> fileOf;
        // Lock files other users' processes must open too (made read-write for all).
        bool sharedWithOtherUsers = false;
        // The time a wait really lasts, from the time asked for; null: as asked.
        std::function<std::uint32_t(std::uint32_t timeoutMs)> waitOf;
    };
    explicit FileMutexes(Options options);

    MutexHandle CreateNamedMutex(const std::string& name) override;
    WaitResult WaitForMutex(MutexHandle mutex, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(MutexHandle mutex) override;
    bool CloseMutex(MutexHandle mutex) override;
    void Sleep(std::uint32_t ms) override;

private:
    Options options_;
    HandleTable<FileMutex, MutexHandle> mutexes_;
};

}  // namespace platform
