// One open hidraw node, with the framing the platform interface promises.
//
// Through the platform every report carries its report-ID byte, 0 when the
// device numbers no reports. hidraw hands unnumbered input reports over
// without it, so reads put it back; writes already start with the report
// number, which the kernel drops for unnumbered reports itself.
//
// Reads wait with poll() and then read without blocking, so a time-out leaves
// no read pending. hidraw keeps a queue of input reports per open file: a
// report the device sends after the host gave up waiting stays in it and would
// pass for the answer to the next command. The device therefore drains that
// queue after a time-out, before the next write. (A new open starts with an
// empty queue of its own.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Hid.h"
#include "platform/linux/ReportDescriptor.h"

namespace platform::linux {

class HidrawDevice {
public:
    // Opens the node for reading and writing; errors as platform codes
    // (kErrorAccessDenied when the node exists but this user may not open it).
    static std::unique_ptr<HidrawDevice> Open(const std::string& node, std::uint32_t* error);
    ~HidrawDevice();
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // Report lengths from the report descriptor (HIDIOCGRDESC).
    bool Caps(HidCaps* out);
    // One report, written whole or not at all.
    HidTransfer Write(const std::uint8_t* report, std::size_t length);
    // Waits up to `timeoutMs` for the first report, then takes every report
    // already queued while another whole report of the longest kind still fits
    // and at most `maxReports` in all.
    HidTransfer Read(std::uint8_t* buffer, std::size_t length, std::uint32_t timeoutMs,
                     std::uint32_t maxReports);
    // Throws away queued input reports; the number dropped.
    std::size_t Drain();

    // A read timed out since the last write: a report may still come late,
    // and is drained before the next write.
    bool LateReportsPossible() const { return timedOut_; }

private:
    explicit HidrawDevice(int fd) : fd_(fd) {}
    bool LoadDescriptor();
    // One report from the queue without waiting: bytes with the ID byte, 0
    // when none is queued, or -1 with `error` set.
    long ReadOne(std::uint8_t* into, std::size_t room, std::uint32_t* error);

    int fd_ = -1;
    bool described_ = false;
    ReportLengths lengths_;
    bool timedOut_ = false;
};

}  // namespace platform::linux
