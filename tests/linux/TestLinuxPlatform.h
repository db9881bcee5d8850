// The Linux backend for tests on a umockdev testbed: the user is no
// administrator, so the SDK takes its HID path, and pauses and mutex waits take
// (almost) no time, as on the simulated machine at time scale 0. (Report time-outs stay
// real: they are poll() on the node.)
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/FileMutex.h"
#include "platform/FileMutexes.h"
#include "platform/linux/LinuxPlatform.h"

namespace linuxtest {

class TestLinuxPlatform : public platform::linux::LinuxPlatform {
public:
    platform::Membership IsAdministratorMember() override {
        return platform::Membership::kNotMember;
    }
    platform::Sync& sync() override { return testMutexes_; }

    // Long enough for another thread's exchange to end, as the simulated
    // machine keeps a floor under its scaled waits; tests where two sides
    // take turns for long raise it.
    std::uint32_t mutexWaitCapMs = 3000;

private:
    class NoPauses : public platform::FileMutexes {
    public:
        using FileMutexes::FileMutexes;
        void Sleep(std::uint32_t) override {}
    };

    // Node names repeat in every testbed (/dev/hidraw0): a mutex named after
    // one must not reach the tests that run beside in other processes. The
    // testbed's directory tells them apart and is the same in forked children.
    static std::filesystem::path LockFileOf(const std::string& safeName) {
        const char* dir = std::getenv("UMOCKDEV_DIR");
        const std::string bed =
            dir != nullptr ? std::filesystem::path(dir).filename().string() : "";
        const std::string prefix = bed.empty() ? "" : platform::SanitisedObjectName(bed) + "-";
        return platform::linux::MutexDirectory() / (prefix + safeName);
    }

    NoPauses testMutexes_{{.fileOf = &LockFileOf,
                           .sharedWithOtherUsers = true,
                           .waitOf = [this](std::uint32_t timeoutMs) {
                               return std::min(timeoutMs, mutexWaitCapMs);
                           }}};
};

}  // namespace linuxtest
