// One open HID interface: the HID class driver's queries and report transfers
// in overlapped mode, each bounded by a time-out after which the transfer is
// cancelled, so that the caller's buffer is free again when the call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WinApi.h"

namespace platform::windows::win {

class HidInterface {
public:
    // Read and write access, shared, overlapped; null with the error when the
    // interface cannot be opened.
    static std::unique_ptr<HidInterface> Open(const std::string& path, std::uint32_t* error);

    bool Attributes(HidAttributes* out);
    bool SerialNumber(std::u16string* out);
    bool IndexedString(std::uint32_t index, std::u16string* out);
    bool Caps(HidCaps* out);
    bool SetNumInputBuffers(std::uint32_t count);
    HidTransfer Write(const std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs);
    HidTransfer Read(std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs);

private:
    HidInterface(OwnedHandle file, OwnedHandle event);
    HidTransfer Transfer(bool read, std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs);

    OwnedHandle file_;
    // A manual-reset event of this handle alone: a completion can never be
    // taken by a transfer on another device or in another process.
    OwnedHandle event_;
    std::mutex transfer_;  // one transfer at a time shares the event
};

// The present interfaces of the HID class.
std::vector<std::string> HidInterfacePaths();

}  // namespace platform::windows::win
