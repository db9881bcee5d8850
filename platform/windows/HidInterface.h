// HID devices through the HID class driver (WindowsHid). Each open interface
// (HidInterface) answers the class driver's queries and moves reports in
// overlapped mode, each transfer bounded by a time-out after which it is
// cancelled, so that the caller's buffer is free again when the call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "platform/Hid.h"
#include "platform/windows/WinApi.h"

namespace platform::windows {

namespace win {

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

}  // namespace win

class WindowsHid : public platform::Hid {
public:
    std::vector<std::string> EnumerateHidInterfaces() override;
    HidHandle OpenHid(const std::string& path, std::uint32_t* error) override;
    bool CloseHid(HidHandle hid) override;

    bool HidGetAttributes(HidHandle hid, HidAttributes* out) override;
    bool HidGetSerialNumberString(HidHandle hid, std::u16string* out) override;
    bool HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) override;
    bool HidGetCaps(HidHandle hid, HidCaps* out) override;
    bool HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) override;

    HidTransfer HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                         std::uint32_t timeoutMs) override;
    HidTransfer HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                        std::uint32_t timeoutMs) override;

private:
    HandleTable<win::HidInterface, HidHandle> devices_;
};

}  // namespace platform::windows
