// A platform backend for transport and command-layer tests: volumes that open or
// refuse on request, a pass-through that records every request and answers
// through a test-supplied responder, and a log of handles still open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

class FakePlatform : public platform::Platform {
public:
    struct OpenAttempt {
        char letter;
        std::uint32_t access;
        std::uint32_t flags;
    };
    // What arrived at the pass-through, copied while the request was live.
    struct PassThrough {
        platform::Handle handle;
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
    std::set<platform::Handle> openHandles;
    std::vector<platform::Handle> closed;
    std::vector<PassThrough> passThroughs;
    std::uint32_t sleptMs = 0;
    std::u16string debugOutput;
    bool volumeControlsSucceed = true;
    std::vector<std::string> volumeControls;
    // Default: GOOD, every byte moved, data-in bytes left as they were.
    Responder respond = [](platform::ScsiPassThroughRequest&) { return 0u; };

    platform::Handle OpenVolume(char letter, std::uint32_t access, std::uint32_t flags,
                                std::uint32_t* error) override {
        opens.push_back({letter, access, flags});
        if (failOpens < 0 || static_cast<int>(opens.size()) <= failOpens) {
            if (error) *error = platform::kErrorAccessDenied;
            return platform::kInvalidHandle;
        }
        platform::Handle h = nextHandle_++;
        openHandles.insert(h);
        if (error) *error = 0;
        return h;
    }
    bool CloseHandle(platform::Handle handle) override {
        closed.push_back(handle);
        return openHandles.erase(handle) == 1;
    }
    bool LockVolume(platform::Handle) override { return Control("lock"); }
    bool UnlockVolume(platform::Handle) override { return Control("unlock"); }
    bool DismountVolume(platform::Handle) override { return Control("dismount"); }
    std::uint32_t ScsiPassThrough(platform::Handle volume,
                                  platform::ScsiPassThroughRequest& request) override {
        PassThrough seen{volume, request.sptd, request.filler, {}};
        if (request.sptd.DataIn == platform::kDataOut && request.sptd.DataBuffer != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(request.sptd.DataBuffer);
            seen.dataOut.assign(p, p + request.sptd.DataTransferLength);
        }
        passThroughs.push_back(seen);
        return respond(request);
    }
    std::uint32_t GetStorageDeviceNumber(platform::Handle,
                                         platform::StorageDeviceNumber*) override {
        return platform::kErrorNotSupported;
    }
    std::uint32_t GetLogicalDrives() override { return 0; }
    platform::DriveType GetDriveType(char) override { return platform::kDriveNoRootDir; }
    std::uint32_t GetDiskFreeSpace(char, platform::DiskFreeSpace*) override {
        return platform::kErrorNotReady;
    }
    std::optional<std::filesystem::path> ResolveDrivePath(std::string_view) override {
        return std::nullopt;
    }
    std::optional<char> DriveLetterOfPath(const std::filesystem::path&) override {
        return std::nullopt;
    }
    bool GetVersionEx(platform::OsVersion*) override { return false; }
    platform::Membership IsAdministratorMember() override { return platform::Membership::kMember; }
    platform::Handle CreateNamedMutex(const std::string&) override { return nextHandle_++; }
    platform::WaitResult WaitForMutex(platform::Handle, std::uint32_t) override {
        return platform::WaitResult::kSignaled;
    }
    bool ReleaseMutex(platform::Handle) override { return true; }
    void Sleep(std::uint32_t ms) override { sleptMs += ms; }
    void DebugOutput(std::u16string_view text) override { debugOutput = text; }

private:
    bool Control(const char* name) {
        volumeControls.push_back(name);
        return volumeControlsSucceed;
    }
    platform::Handle nextHandle_ = 100;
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
