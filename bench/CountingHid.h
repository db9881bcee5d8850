// A backend seen through a count of what crosses its HID interface: the
// reports written, the reads issued and the whole reports they brought. Every
// other concern is the backend's own, untouched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

// Wraps a platform and presents itself as that platform's HID interface, so code that asks hid()
// for access is counted without knowing it. The wrapper owns the backend, which must not be null
// because construction already asks it for its HID interface.
class CountingHid : public platform::Platform, public platform::Hid {
public:
    // `reportLength` includes the report ID byte.
    CountingHid(std::unique_ptr<platform::Platform> backend, std::size_t reportLength)
        : backend_(std::move(backend)), inner_(backend_->hid()), reportLength_(reportLength) {}

    // Atomic, so transfers on several threads lose no counts.
    std::atomic<std::uint64_t> writes{0}, reads{0}, reportsRead{0};
    // Clears the counters one after another, not as a single step, so call it while no transfer is
    // running.
    void Reset() { writes = reads = reportsRead = 0; }

    platform::Volumes& volumes() override { return backend_->volumes(); }
    platform::Drives& drives() override { return backend_->drives(); }
    // The one accessor that does not forward; returning the backend's interface here would bypass
    // the counting.
    platform::Hid& hid() override { return *this; }
    platform::UsbBus& usb() override { return backend_->usb(); }
    platform::Sync& sync() override { return backend_->sync(); }
    platform::Desktop& desktop() override { return backend_->desktop(); }
    platform::System& system() override { return backend_->system(); }

    platform::HidTransfer HidWrite(platform::HidHandle hid, const std::uint8_t* report,
                                   std::size_t length, std::uint32_t timeoutMs) override {
        // Counted before the call, so a failed or timed out write is included.
        ++writes;
        return inner_.HidWrite(hid, report, length, timeoutMs);
    }
    platform::HidTransfer HidRead(platform::HidHandle hid, std::uint8_t* report, std::size_t length,
                                  std::uint32_t timeoutMs) override {
        // Likewise counts reads that bring nothing.
        ++reads;
        const platform::HidTransfer t = inner_.HidRead(hid, report, length, timeoutMs);
        // Integer division keeps whole reports only: with a length of 65, 130 bytes add 2 and 64
        // add none.
        reportsRead += t.transferred / reportLength_;
        return t;
    }

    std::vector<std::string> EnumerateHidInterfaces() override {
        return inner_.EnumerateHidInterfaces();
    }
    platform::HidHandle OpenHid(const std::string& path, std::uint32_t* error) override {
        return inner_.OpenHid(path, error);
    }
    bool CloseHid(platform::HidHandle hid) override { return inner_.CloseHid(hid); }
    bool HidGetAttributes(platform::HidHandle hid, platform::HidAttributes* out) override {
        return inner_.HidGetAttributes(hid, out);
    }
    bool HidGetSerialNumberString(platform::HidHandle hid, std::u16string* out) override {
        return inner_.HidGetSerialNumberString(hid, out);
    }
    bool HidGetIndexedString(platform::HidHandle hid, std::uint32_t index,
                             std::u16string* out) override {
        return inner_.HidGetIndexedString(hid, index, out);
    }
    bool HidGetCaps(platform::HidHandle hid, platform::HidCaps* out) override {
        return inner_.HidGetCaps(hid, out);
    }
    bool HidSetNumInputBuffers(platform::HidHandle hid, std::uint32_t count) override {
        return inner_.HidSetNumInputBuffers(hid, count);
    }

private:
    // Declared before inner_, because members are initialized in this order and inner_ is obtained
    // through backend_.
    std::unique_ptr<platform::Platform> backend_;
    platform::Hid& inner_;
    // Divides each read's byte count, so it must not be zero.
    std::size_t reportLength_;
};
