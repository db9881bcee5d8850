// HID devices: the drive's HID interface, reached when pass-through is not
// allowed, and the reports exchanged with it.
//
// Contract:
//  - EnumerateHidInterfaces lists device paths to give OpenHid; OpenHid gives
//    back an invalid handle and sets *error (when not null) on failure.
//  - The Get and Set calls give back false when the device did not answer.
//  - Reports carry the report ID in their first byte; lengths include it.
//  - HidWrite and HidRead give back a platform error code and the bytes moved.
//    A transfer that times out is cancelled before the call returns, so the
//    caller's buffer is free again; it reports kErrorSemTimeout or
//    kErrorWaitTimeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Handle.h"

namespace platform {

using HidHandle = TypedHandle<struct HidTag>;

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};
struct HidCaps {
    std::uint16_t inputReportByteLength = 0;  // including the report ID byte
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
};
struct HidTransfer {
    std::uint32_t error = kErrorSuccess;
    std::size_t transferred = 0;
};

class Hid {
public:
    virtual ~Hid() = default;

    virtual std::vector<std::string> EnumerateHidInterfaces() = 0;
    virtual HidHandle OpenHid(const std::string& path, std::uint32_t* error) = 0;
    virtual bool CloseHid(HidHandle hid) = 0;

    virtual bool HidGetAttributes(HidHandle hid, HidAttributes* out) = 0;
    virtual bool HidGetSerialNumberString(HidHandle hid, std::u16string* out) = 0;
    virtual bool HidGetIndexedString(HidHandle hid, std::uint32_t index, std::u16string* out) = 0;
    virtual bool HidGetCaps(HidHandle hid, HidCaps* out) = 0;
    virtual bool HidSetNumInputBuffers(HidHandle hid, std::uint32_t count) = 0;

    virtual HidTransfer HidWrite(HidHandle hid, const std::uint8_t* report, std::size_t length,
                                 std::uint32_t timeoutMs) = 0;
    virtual HidTransfer HidRead(HidHandle hid, std::uint8_t* report, std::size_t length,
                                std::uint32_t timeoutMs) = 0;
};

}  // namespace platform
