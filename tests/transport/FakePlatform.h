// A platform backend for transport and command-layer tests: volumes that open or
// refuse on request, a pass-through that records every request and answers
// through a test-supplied responder, and a log of handles still open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DrivelessPlatform.h"
#include "platform/Platform.h"

// Every concern in one object, as test doubles may be; what the fake does not
// answer itself it answers as a system without drives or devices.
class FakePlatform : public platform::DrivelessPlatform {
public:
    struct OpenAttempt {
        char letter;
        std::uint32_t access;
        std::uint32_t flags;
    };
    // What arrived at the pass-through, copied while the request was live.
    struct PassThrough {
        platform::VolumeHandle handle;
        platform::ScsiPassThroughDirect sptd;
        std::uint32_t filler;
        std::vector<std::uint8_t> dataOut;  // the data bytes for host-to-device commands
    };
    using Responder = std::function<std::uint32_t(platform::ScsiPassThroughRequest&)>;

    // Installs a fresh fake as the process's backend and returns it (the
    // platform keeps it alive).
    static FakePlatform& InstallNew() {
        auto fake = std::make_unique<FakePlatform>();
        FakePlatform& ref = *fake;
        platform::Install(std::move(fake));
        return ref;
    }

    // Opens of this many attempts fail before one succeeds; -1: all fail.
    int failOpens = 0;
    std::vector<OpenAttempt> opens;
    std::set<platform::VolumeHandle> openHandles;
    std::vector<platform::VolumeHandle> closed;
    std::vector<PassThrough> passThroughs;
    std::uint32_t sleptMs = 0;
    std::u16string debugOutput;
    bool volumeControlsSucceed = true;
    std::vector<std::string> volumeControls;
    // Default: GOOD, every byte moved, data-in bytes left as they were.
    Responder respond = [](platform::ScsiPassThroughRequest&) { return 0u; };

    // ------------------------------------------------------------ volumes

    platform::VolumeHandle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                      std::uint32_t* error) override {
        opens.push_back({letter, access, flags});
        if (failOpens < 0 || static_cast<int>(opens.size()) <= failOpens) {
            if (error) *error = platform::kErrorAccessDenied;
            return {};
        }
        const platform::VolumeHandle h(nextHandle_++);
        openHandles.insert(h);
        if (error) *error = 0;
        return h;
    }
    bool CloseVolume(platform::VolumeHandle volume) override {
        closed.push_back(volume);
        return openHandles.erase(volume) == 1;
    }
    bool LockVolume(platform::VolumeHandle) override { return Control("lock"); }
    bool UnlockVolume(platform::VolumeHandle) override { return Control("unlock"); }
    bool DismountVolume(platform::VolumeHandle) override { return Control("dismount"); }
    std::uint32_t ScsiPassThrough(platform::VolumeHandle volume,
                                  platform::ScsiPassThroughRequest& request) override {
        PassThrough seen{volume, request.sptd, request.filler, {}};
        if (request.sptd.DataIn == platform::kDataOut && request.sptd.DataBuffer != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(request.sptd.DataBuffer);
            seen.dataOut.assign(p, p + request.sptd.DataTransferLength);
        }
        passThroughs.push_back(seen);
        return respond(request);
    }
    std::uint32_t GetStorageDeviceNumber(platform::VolumeHandle,
                                         platform::StorageDeviceNumber*) override {
        return platform::kErrorNotSupported;
    }

    // ------------------------------------------------------------ drives

    std::uint32_t GetLogicalDrives() override { return 0; }
    platform::DriveType GetDriveType(char) override { return platform::kDriveNoRootDir; }
    std::uint32_t GetDiskFreeSpace(char, platform::DiskFreeSpace*) override {
        return platform::kErrorNotReady;
    }

    // ------------------------------------------------------------ sync

    platform::MutexHandle CreateNamedMutex(const std::string&) override {
        return platform::MutexHandle(nextHandle_++);
    }
    platform::WaitResult WaitForMutex(platform::MutexHandle, std::uint32_t) override {
        return platform::WaitResult::kSignaled;
    }
    bool ReleaseMutex(platform::MutexHandle) override { return true; }
    bool CloseMutex(platform::MutexHandle) override { return true; }
    void Sleep(std::uint32_t ms) override { sleptMs += ms; }

    // ------------------------------------------------------------ system

    // The system cannot be asked for its facts: the SDK stays with pass-through.
    std::optional<platform::SystemFacts> Facts() override { return std::nullopt; }
    platform::Membership IsAdministratorMember() override { return platform::Membership::kMember; }
    void DebugOutput(std::u16string_view text) override { debugOutput = text; }

private:
    bool Control(const char* name) {
        volumeControls.push_back(name);
        return volumeControlsSucceed;
    }
    // One numbering for volumes and mutexes alike.
    std::intptr_t nextHandle_ = 100;
};

// Answers a data-in command with `answer` (at most the requested length).
inline FakePlatform::Responder AnswerWith(std::vector<std::uint8_t> answer,
                                          std::uint8_t status = 0) {
    return [answer, status](platform::ScsiPassThroughRequest& r) {
        const std::uint32_t n = std::min<std::uint32_t>(r.sptd.DataTransferLength, answer.size());
        if (r.sptd.DataBuffer != nullptr && n != 0)
            std::memcpy(r.sptd.DataBuffer, answer.data(), n);
        r.sptd.DataTransferLength = n;
        r.sptd.ScsiStatus = status;
        return 0u;
    };
}
